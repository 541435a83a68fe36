/*
 * Shows the model's state as a card that is thrown away and rebuilt on each refresh. The model's
 * changed signal, an appearance change, a show event and a flipped switch ask for a refresh
 * through scheduleRefresh. Account, mobile-number and app-activation events go to the model
 * instead, whose changed signal follows if something differs. refresh() deletes the old card and
 * calls buildCard when consent is offered. The outcome of a flipped switch is not kept here: setOn
 * gets the wish, and the next build reads the result from the model.
 */
#include "settings/SuggestionTextsCard.h"

#include "account/MobileVerificationView.h"
#include "agent/SafeURLOpener.h"
#include "config/Configuration.h"
#include "foundation/notify/NotificationBus.h"
#include "platform/gui/MessageComposer.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsSwitch.h"
#include "settings/SuggestionTexts.h"
#include "uikit/AppAppearance.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"
#include "uikit/OVSpinner.h"

#include <QGuiApplication>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

QString SuggestionTextsCard::consentText(const std::optional<QString>& phone)
{
    return QStringLiteral("By turning this on, you agree that Nembry may send automated texts to ")
           + phone.value_or(QStringLiteral("your verified mobile number")) + QStringLiteral(": ")
           + QStringLiteral(
               "ideas to buy, for you or for people you know, and reminders before occasions. Up to 3 texts "
               "a day. ")
           + QStringLiteral("Reply STOP to end, HELP for help. Message and data rates may apply. ")
           + QStringLiteral("You don't have to agree to use Nembry or to buy anything.");
}

// The first match wins, so a missing phone hides the rest, and a STOP reply outranks both the
// request to text first and the "On" line. For example, with a phone and with opted_out and
// consented both true, the user is told only to text START; with consented false, also to turn the
// switch on. When nothing matches, the result has kind none and adds no line to the card.
SuggestionTextsStateLine SuggestionTextsCard::stateLine(const TextConsentStatus& status, bool canOpenMessages)
{
    using Kind = SuggestionTextsStateLine::Kind;
    const QString line = status.line.value_or(QStringLiteral("our number"));
    if (!status.phone)
        return {Kind::status, QStringLiteral("Verify your mobile number first."), true};
    if (status.opted_out && status.consented)
        return {Kind::status,
                QStringLiteral("This number replied STOP. Text START to ") + line
                    + QStringLiteral(" to get texts again."),
                true};
    if (status.opted_out)
        return {Kind::status,
                QStringLiteral("This number replied STOP. To get suggestion texts again, text START to ") + line
                    + QStringLiteral(" and turn this on."),
                true};
    if (canOpenMessages)
        return {Kind::textUsOnce,
                QStringLiteral("Nembry can text you only after you text it from ") + *status.phone
                    + QStringLiteral("."),
                false};
    if (status.active)
        return {Kind::status, QStringLiteral("On. Up to 3 texts a day. Reply STOP to end."), false};
    return {};
}

SuggestionTextsCard::SuggestionTextsCard(SuggestionTexts* texts, NotificationBus* bus, QWidget* parent)
    : QWidget(parent)
    , m_texts(texts)
{
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    NotificationBus& notifications = bus ? *bus : NotificationBus::defaultBus();
    // The host owns the model and may delete it first, so m_texts is a QPointer and the handlers
    // check it.
    notifications.observe(QString::fromLatin1(kAuthStateChangedNotification), this, [this](const QVariantMap&) {
        if (m_texts)
            m_texts->reloadIfAccountChanged();
    });
    notifications.observe(QString::fromLatin1(mobileNumberChanged), this, [this](const QVariantMap&) {
        // Loads even when the account is the same, since the phone in the status may have changed.
        if (m_texts)
            m_texts->load();
    });
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && m_texts)
                m_texts->refreshAfterReturn();
        });
    }
    if (m_texts)
        connect(m_texts, &SuggestionTexts::changed, this, &SuggestionTextsCard::scheduleRefresh);
    // The links take the accent colour of the appearance in use.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this,
            &SuggestionTextsCard::scheduleRefresh);
    refresh();
}

void SuggestionTextsCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && m_texts)
        m_texts->load();
    // A texting app set up meanwhile is offered even when the status stays the same.
    scheduleRefresh();
}

void SuggestionTextsCard::scheduleRefresh()
{
    // A handler must not call refresh() directly: it deletes the card, and with it the switch
    // whose toggled signal may still be running.
    m_refreshTurn.request();
}

void SuggestionTextsCard::refresh()
{
    // Rebuilt whole: the parts shown differ from state to state.
    delete m_card;
    // These pointed into the deleted card, so they are cleared together; the accessors then return
    // null for parts the new card lacks.
    m_card = nullptr;
    m_switchRow = nullptr;
    m_switch = nullptr;
    m_spinner = nullptr;
    m_links = nullptr;
    m_stateStatus = nullptr;
    m_textUsOnceRow = nullptr;
    m_openMessages = nullptr;
    m_errorStatus = nullptr;
    // buildCard dereferences the model and its status without checking, so both are tested here.
    if (m_texts && m_texts->isOffered() && m_texts->status())
        buildCard();
    // The holders' layouts keep this widget's old size until told.
    updateGeometry();
}

void SuggestionTextsCard::buildCard()
{
    const SuggestionTexts& texts = *m_texts;
    const TextConsentStatus& status = *texts.status();
    const bool on = texts.isOn();

    m_card = new SettingsCard(QStringLiteral("Suggestion texts"));

    QWidget* control = nullptr;
    // While a save is out the spinner takes the switch's place, so a second change cannot be
    // started from the card.
    if (texts.busy()) {
        m_spinner = new OVSpinner(OVSpinner::kSmallSize);
        control = m_spinner;
    } else {
        m_switch = new SettingsSwitch(on);
        // Without a phone the switch is disabled, to match the "Verify your mobile number first."
        // line from stateLine.
        m_switch->setEnabled(status.phone.has_value());
        connect(m_switch, &SettingsSwitch::toggled, this, [this](bool wanted) {
            if (m_texts)
                m_texts->setOn(wanted);
            // A refused change puts the switch back.
            scheduleRefresh();
        });
        control = m_switch;
    }
    // The consent sentence shows only while texts are off, before the user agrees; once they are
    // on, the row has no detail.
    m_switchRow = new OVSettingRow(QStringLiteral("Text me ideas to buy"),
                                   on ? std::nullopt : std::optional<QString>(consentText(status.phone)), control);
    m_card->addContent(m_switchRow);

    if (!on) {
        m_links = new OVLabel(MobileVerificationView::smsLinksHtml(makerWebSiteURL(), OVPalette::accent().color()),
                              OVFonts::sans(12), OVPalette::inkSecondary());
        m_links->setTextFormat(Qt::RichText);
        m_links->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        m_links->setContentsMargins(0, 0, 0, 10);
        connect(m_links, &QLabel::linkActivated, this, [](const QString& link) { SafeURLOpener::open(link); });
        m_card->addContent(m_links);
    }

    // canOpenMessages() is true only with consent, a line not yet texted and a number that passes
    // isTextableLine, so the textUsOnce row has a number to name.
    const SuggestionTextsStateLine line = stateLine(status, texts.canOpenMessages());
    switch (line.kind) {
    case SuggestionTextsStateLine::Kind::status:
        m_stateStatus = new SettingsInlineStatus(line.text, line.isError);
        m_card->addContent(m_stateStatus);
        break;
    case SuggestionTextsStateLine::Kind::textUsOnce: {
        m_card->addContent(new HairlineDivider(OVPalette::rule()));
        // A draft opens only where a texting app takes it; otherwise the row says to text from the phone.
        QString detail = line.text;
        // m_openMessages stays null when no texting app takes the draft, and the row is then built
        // without a button.
        if (texts.textingAppHere()) {
            m_openMessages = new OVButton(QStringLiteral("Open ") + draftAppName(DraftApp::texting),
                                          OVOutlineButtonStyle(true));
            connect(m_openMessages, &OVButton::clicked, this, [this] {
                if (m_texts)
                    m_texts->openMessages();
            });
        } else {
            detail += QStringLiteral(" Send “Hi” to ") + status.line.value_or(QString())
                      + QStringLiteral(" from that phone.");
        }
        m_textUsOnceRow = new OVSettingRow(QStringLiteral("Text us once to start"), detail, m_openMessages);
        m_card->addContent(m_textUsOnceRow);
        break;
    }
    case SuggestionTextsStateLine::Kind::none:
        break;
    }

    // The error shows below the other parts until a later load, an accepted change or a new draft
    // attempt clears it.
    if (texts.error()) {
        m_errorStatus = new SettingsInlineStatus(*texts.error(), true);
        m_card->addContent(m_errorStatus);
    }
    // The card has no parent until this call; addWidget hands it to this widget.
    m_stack->addWidget(m_card);
    // A card built while the stack is on screen shows at once.
    m_card->setVisible(true);
}

} // namespace orvane
