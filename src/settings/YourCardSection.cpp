/*
 * Draws the contact card from its model and turns clicks into calls on that model. The widgets
 * hold no state of their own: a model change requests a refresh, and the refresh throws the rows
 * away and builds them again from what the model says. The removal alert and the verification
 * sheet hang on separate model signals, delivered through the event queue, and report back to the
 * model when they close. Loading starts when the section is shown, not when it is constructed.
 */
#include "settings/YourCardSection.h"

#include "account/MobileVerification.h"
#include "platform/gui/AlertPresenter.h"
#include "settings/MobileVerificationSheet.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsQuietRow.h"
#include "settings/SettingsSwitch.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"
#include "uikit/SymbolButton.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr qreal kEmailSymbolSize = 12;

// Primary wins over the verification state, so an unverified primary address still reads
// "Primary".
QString emailDetail(const ContactCardEmail& email)
{
    if (email.isPrimary)
        return QStringLiteral("Primary");
    return email.verified ? QStringLiteral("Verified") : QStringLiteral("Unverified");
}

} // namespace

YourCardSection::YourCardSection(EngineClient& engine, QWidget* parent)
    : YourCardSection(YourCardSectionModel::Deps::live(engine), parent)
{
}

YourCardSection::YourCardSection(YourCardSectionModel::Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_model(new YourCardSectionModel(std::move(deps), this))
    , m_refresh(this, [this] { rebuild(); })
{
    setObjectName(QStringLiteral("orvane.settings.yourCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new SettingsCard(QStringLiteral("Your card"), this);
    layout->addWidget(m_card);
    auto* body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    m_card->addContent(body);

    // One user action can emit several changes; going through m_refresh also keeps a rebuild from
    // running inside the click handler of a button it is about to discard.
    connect(m_model, &YourCardSectionModel::changed, this, [this] { m_refresh.request(); });
    // Both open modal windows: never from inside a button's click or a model change.
    connect(m_model, &YourCardSectionModel::pendingPhoneRemovalChanged, this,
            &YourCardSection::presentPhoneRemovalAlert, Qt::QueuedConnection);
    connect(m_model, &YourCardSectionModel::addingMobileChanged, this, &YourCardSection::syncSheet,
            Qt::QueuedConnection);
    rebuild();
}

MobileVerificationSheet* YourCardSection::sheet() const
{
    return m_sheet.data();
}

void YourCardSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimized window is
    // restored; they don't reload the card.
    if (!event->spontaneous())
        m_model->loadCard();
}

void YourCardSection::refreshNow()
{
    rebuild();
}

// Empties the body and fills it for one state: loading first, then the card, then the load error.
// With none of these the body stays empty.
void YourCardSection::rebuild()
{
    // Deleting the layout item doesn't delete its widget, so the two are released separately. Only
    // widgets are looked for, so a nested layout must be wrapped in a widget, as the error line
    // below is. deleteLater() lets a widget that is still handling an event finish first.
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The old pointers refer to widgets waiting for deletion, so they are dropped before any new
    // row is recorded.
    m_shown = {};
    const YourCardSectionModel& model = *m_model;
    if (model.isLoading()) {
        m_shown.loading = new SettingsQuietRow(QStringLiteral("Loading…"), true);
        m_body->addWidget(m_shown.loading);
    } else if (model.card()) {
        addCardRows(*model.card());
    } else if (model.errorMessage()) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 10, 0, 10);
        row->setSpacing(8);
        row->addWidget(new SettingsInlineStatus(*model.errorMessage(), true), 0, Qt::AlignBaseline);
        row->addStretch(1);
        m_shown.retry = new OVButton(QStringLiteral("Retry"), OVTextButtonStyle(OVPalette::inkSecondary()));
        connect(m_shown.retry, &QAbstractButton::clicked, m_model, &YourCardSectionModel::loadCard);
        row->addWidget(m_shown.retry, 0, Qt::AlignBaseline);
        m_shown.loadError = line;
        m_body->addWidget(line);
    }
}

void YourCardSection::addCardRows(const ContactCard& card)
{
    const YourCardSectionModel& model = *m_model;
    // A number that is present but unverified is treated like no number: the row offers to add
    // one.
    if (card.phone && card.phone->verified) {
        const QString number = card.phone->identifier;
        m_shown.mobileButton = new OVButton(model.removingPhone() ? QStringLiteral("Removing…")
                                                                  : QStringLiteral("Remove"),
                                            OVTextButtonStyle(OVPalette::inkSecondary()));
        m_shown.mobileButton->setEnabled(!model.removingPhone());
        // The click only records the number as pending; the alert follows from the model's signal,
        // and nothing is removed until it is answered. The number is captured by value because a
        // reload discards the card it came from.
        connect(m_shown.mobileButton, &QAbstractButton::clicked, m_model,
                [this, number] { m_model->askToRemovePhone(number); });
        m_shown.mobileRow = new OVSettingRow(QStringLiteral("Phone"), number + QStringLiteral(" · verified"),
                                             m_shown.mobileButton);
    } else {
        m_shown.mobileButton = new OVButton(QStringLiteral("Add mobile number"), OVOutlineButtonStyle(true));
        connect(m_shown.mobileButton, &QAbstractButton::clicked, m_model, &YourCardSectionModel::startAddingMobile);
        m_shown.mobileRow = new OVSettingRow(
            QStringLiteral("Mobile number"),
            QStringLiteral("Verify your number with an SMS code to match your contact details."), m_shown.mobileButton);
    }
    m_body->addWidget(m_shown.mobileRow);
    m_body->addWidget(new HairlineDivider(OVPalette::rule()));

    for (const ContactCardEmail& email : card.emails) {
        SymbolButton* button = nullptr;
        if (!email.isPrimary) {
            // Compared as it was sent, so that an address the server keeps with blanks around it still waits.
            const bool removing = model.removingEmail() == email.identifier.trimmed().toLower();
            button = new SymbolButton(removing ? QStringLiteral("hourglass") : QStringLiteral("trash"),
                                      OVPalette::inkSecondary(), kEmailSymbolSize, QStringLiteral("Remove email"));
            // One removal runs at a time: while any address is being removed every trash button is
            // disabled, though only the address concerned shows the hourglass.
            button->setEnabled(!model.removingEmail());
            connect(button, &QAbstractButton::clicked, m_model, [this, email] { m_model->removeEmail(email); });
        }
        auto* row = new OVSettingRow(email.identifier, emailDetail(email), button);
        m_shown.emailRows.append(row);
        // Appended even when null, so that emailButtons and emailRows keep matching positions.
        m_shown.emailButtons.append(button);
        m_body->addWidget(row);
        m_body->addWidget(new HairlineDivider(OVPalette::rule()));
    }

    if (model.removeEmailError()) {
        m_shown.removeEmailError = new SettingsInlineStatus(*model.removeEmailError(), true);
        m_body->addWidget(m_shown.removeEmailError);
    }
    if (model.phoneError()) {
        m_shown.phoneError = new SettingsInlineStatus(*model.phoneError(), true);
        m_body->addWidget(m_shown.phoneError);
    }
    addDiscoverableRows();
}

void YourCardSection::addDiscoverableRows()
{
    const DiscoverabilityToggle& toggle = m_model->discoverability();
    // A value not known yet is drawn as off; whether the switch can be used is decided separately
    // by canFlip().
    m_shown.discoverableSwitch = new SettingsSwitch(toggle.value.value_or(false));
    m_shown.discoverableSwitch->setAccessibleName(QStringLiteral("Discoverable"));
    m_shown.discoverableSwitch->setEnabled(toggle.canFlip());
    connect(m_shown.discoverableSwitch, &QAbstractButton::clicked, m_model, [this](bool on) {
        m_model->setDiscoverable(on);
        // A refused flip puts the switch back where the record says.
        m_refresh.request();
    });
    m_shown.discoverableRow = new OVSettingRow(
        QStringLiteral("Discoverable"),
        QStringLiteral("Friends with your phone or email in their contacts can find you on Nembry."),
        m_shown.discoverableSwitch);
    m_body->addWidget(m_shown.discoverableRow);
    // A save still waiting for confirmation hides an earlier error, so at most one status line
    // appears.
    if (toggle.unconfirmed)
        m_shown.discoverableStatus = new SettingsQuietRow(QStringLiteral("Checking whether that saved…"), true);
    else if (toggle.error)
        m_shown.discoverableStatus = new SettingsInlineStatus(*toggle.error, true);
    if (m_shown.discoverableStatus)
        m_body->addWidget(m_shown.discoverableStatus);
}

// Runs for each change of the pending number, including its clearing, so it returns when nothing
// is pending. The answer goes back to the model, which holds the number; if an account change
// cleared it while the alert was up, "Remove" finds no number and does nothing.
void YourCardSection::presentPhoneRemovalAlert()
{
    if (m_alertOpen || !m_model->pendingPhoneRemoval())
        return;
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = QString::fromUtf8(kRemovePhoneTitle);
    alert.informativeText = QString::fromUtf8(kRemovePhoneMessage);
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Remove")};
    alert.cancelButton = 0;
    alert.destructiveButton = 1;
    alert.parentWindow = window();
    // The modal alert can process events while it is open, and a queued signal delivered then
    // would otherwise open a second alert on top.
    m_alertOpen = true;
    const int answer = AlertPresenter::current()->runModal(alert);
    // Compared with the position of "Remove" in the button list above; reordering the buttons
    // means changing this index and the two set on the alert.
    m_alertOpen = false;
    // Closed without a button (-1) counts as "Cancel".
    m_model->answerPhoneRemoval(answer == 1);
}

// Brings the sheet in line with the model's flag. It reads the flag afresh because the call is
// queued: if adding was switched on and off again before delivery, no sheet opens.
void YourCardSection::syncSheet()
{
    const bool adding = m_model->addingMobile();
    if (!adding) {
        if (m_sheet)
            m_sheet->reject();
        return;
    }
    if (m_sheet)
        return;
    const auto& make = m_model->deps().makeVerification;
    MobileVerification* verification = make ? make(nullptr) : nullptr;
    if (!verification) {
        // Without a verification there is no sheet to finish, so the flag is cleared by hand; left
        // set, the next click on "Add mobile number" would change nothing and emit nothing.
        m_model->mobileSheetClosed();
        return;
    }
    m_sheet = new MobileVerificationSheet(verification, m_model->deps().bus, window());
    // Button, Escape and the window's close all end in `finished`; one reload and one post each time.
    connect(
        m_sheet, &QDialog::finished, this,
        [this, sheet = m_sheet] {
            // Forgotten before the model is told, so that the queued call back into this method
            // finds no sheet to reject.
            if (m_sheet == sheet)
                m_sheet.clear();
            if (sheet)
                sheet->deleteLater();
            m_model->mobileSheetClosed();
        },
        Qt::SingleShotConnection);
    // open() returns at once, unlike the alert's runModal(); the outcome arrives through
    // `finished`.
    m_sheet->open();
}

} // namespace orvane
