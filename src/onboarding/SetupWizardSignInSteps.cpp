/*
 * Builds the e-mail and Full Disk Access steps of the setup wizard and keeps them in line with the
 * model. emailStep and diskAccessStep create the widgets, store them in m_email and m_disk and
 * connect user input directly to the model. The refresh methods copy model state back into those
 * widgets without checking the pointers, so a step must be built before it is refreshed. A
 * one-second timer repeats the countdown part by itself, since the time left changes without any
 * change in the model.
 */
#include "onboarding/SetupWizardView.h"

#include "onboarding/OVFieldStyle.h"
#include "platform/gui/PermissionsManager.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/ControlStates.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSpinner.h"
#include "uikit/OVStatusDot.h"
#include "uikit/PlainTextField.h"
#include "uikit/SymbolImage.h"
#include "uikit/SymbolLabel.h"
#include "uikit/WrappingLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr qreal kStepDisabledOpacity = 0.4;
constexpr int kCodeFieldWidth = 160;
constexpr int kInstructionBadgeSize = 26;
constexpr qreal kStatusSymbolSize = 14;
constexpr int kAppIconSize = 36;

// The values serve directly as page numbers of the stack, so their order must match the order in
// which emailStep adds its pages: codeScreen is 2, the third page.
enum EmailScreen { addressScreen, sendingScreen, codeScreen, verifyingScreen, signedInScreen };

EmailScreen screenFor(const SetupWizardModel::AuthStatus& status)
{
    using Case = SetupWizardModel::AuthStatus::Case;
    switch (status.value) {
    case Case::sending:
        return sendingScreen;
    case Case::magicLinkSent:
        return codeScreen;
    case Case::verifying:
        return verifyingScreen;
    case Case::authenticated:
        return signedInScreen;
    // A failed send returns to the address screen, whose error slot shows the message. A refused
    // code doesn't come this way: the model reports it as magicLinkSent with a code error, which
    // keeps the code screen open.
    case Case::error:
    case Case::notStarted:
        break;
    }
    return addressScreen;
}

QWidget* progressRow(const QString& text)
{
    auto* row = new QWidget;
    auto* layout = bareLayout(new QHBoxLayout(row), int(OVMetrics::space10));
    layout->addWidget(new OVSpinner(OVSpinner::kSmallSize), 0, Qt::AlignVCenter);
    layout->addWidget(new OVLabel(text, OVFonts::body(), OVPalette::inkSecondary()), 0, Qt::AlignVCenter);
    // Takes up the spare width, so the spinner and its text stay together at the leading edge.
    layout->addStretch(1);
    return row;
}

void setEnabledDrawn(QWidget* widget, bool enabled)
{
    widget->setEnabled(enabled);
    setDisabledOpacity(widget, kStepDisabledOpacity);
}

// An empty place for one error row. showErrorIn relies on the layout set here, and a hidden slot
// takes no room or spacing in the column around it.
QWidget* errorSlot()
{
    auto* slot = new QWidget;
    bareLayout(new QVBoxLayout(slot), 0);
    slot->hide();
    return slot;
}

// The application's icon, or a drawn stand-in mark when it has none.
QPixmap appIcon(int size, qreal dpr)
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(QSize(size, size), dpr);
    // The pixmap is sized in device pixels but painted in logical ones: size 36 at ratio 2 makes
    // 72 by 72 pixels, still addressed as 0 to 36. The ratio has to be set before the painter
    // opens.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new QPixmap holds undefined pixels, and the corners outside the rounded square are not
    // painted over.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    painter.fillPath(path, OVPalette::inkFill().color());
    QFont font = OVFonts::sans(size * 0.5, FontWeight::semibold);
    painter.setFont(font);
    painter.setPen(OVPalette::onInkFill().color());
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("N"));
    return pixmap;
}

// A small drawing of the system settings' Full Disk Access list with this app's row switched on.
class DiskAccessIllustration : public QWidget {
public:
    explicit DiskAccessIllustration(SetupWizardModel& model)
        : m_model(model)
    {
        // 30 + 38 + 62 makes a height of 130. paintEvent stacks its rows from the same three
        // constants, so a changed row height moves everything below it as well.
        setFixedHeight(kTitleBar + kHeaderRow + kAppRow);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // One element for assistive technology; the drawing's parts are not widgets.
        setAccessibleName(QString::fromUtf8(SetupWizardModel::kIllustrationLabel));
        // Colours are looked up on every paint, so a repaint is all a change of appearance needs.
        // qOverload picks the update() without arguments from its overloads.
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Read afresh on each paint and not stored, so the drawing follows the model as soon as
        // update() is called.
        const SetupWizardModel::DiskAccessFace face = m_model.diskAccessFace();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen of width 1 is centred on its path. Moving the edge in by half a unit puts the
        // whole line inside the widget, where it would otherwise be cut in half.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        outline.addRoundedRect(card, OVMetrics::radius12, OVMetrics::radius12);
        painter.fillPath(outline, OVPalette::panel().color());
        painter.setPen(QPen(OVPalette::rule().color(), 1));
        painter.drawPath(outline);

        const qreal dpr = devicePixelRatioF();
        const qreal inset = OVMetrics::space14;
        // Title bar: three dots and the window's title.
        const QColor dots[] = {QColor(0xFF5F57), QColor(0xFEBC2E), QColor(0x28C840)};
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            painter.setBrush(dots[i]);
            // Dots 6 wide at steps of 10 leave gaps of 4. In the 30 high bar they run from 12 to
            // 18, which centres them.
            painter.drawEllipse(QRectF(inset + i * 10, kTitleBar / 2.0 - 3, 6, 6));
        }
        painter.setFont(OVFonts::caption());
        painter.setPen(OVPalette::inkSecondary().color());
        painter.drawText(QRectF(0, 0, width(), kTitleBar), Qt::AlignCenter, QStringLiteral("Settings"));
        painter.setPen(QPen(OVPalette::rule().color(), 1));
        // The half unit makes the line fill one row, 30 to 31, and the ends stop 1 short so it
        // doesn't cross the card's outline.
        painter.drawLine(QPointF(1, kTitleBar + 0.5), QPointF(width() - 1, kTitleBar + 0.5));

        // Header row: the pane's symbol and name.
        const qreal headerMid = kTitleBar + kHeaderRow / 2.0;
        painter.drawPixmap(QPointF(inset, headerMid - 8),
                           symbolPixmap(QStringLiteral("lock.shield"), OVPalette::ink().color(), 16, dpr));
        painter.setFont(OVFonts::bodyMedium());
        painter.setPen(OVPalette::ink().color());
        // Starts 24 in, for the 16 wide symbol and a gap of 8. The box runs past the right edge,
        // which doesn't matter for left-aligned text.
        painter.drawText(QRectF(inset + 24, kTitleBar, width(), kHeaderRow), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("Full Disk Access"));

        // App row: icon, name, status, switch.
        const qreal rowTop = kTitleBar + kHeaderRow;
        // The row spans 68 to 130, so rowMid is 99. The tile below covers just 70 to 122, with its
        // centre at 96, which is why the icon, the name and the switch are placed around rowMid -
        // 4, at 95.
        const qreal rowMid = rowTop + kAppRow / 2.0;
        QPainterPath rowPath;
        // Reaches 6 beyond the inset on both sides, so the icon and the switch, which sit on the
        // inset, get a margin inside the tile.
        rowPath.addRoundedRect(QRectF(inset - 6, rowTop + 2, width() - 2 * inset + 12, kAppRow - 10),
                               OVMetrics::radius8, OVMetrics::radius8);
        painter.fillPath(rowPath, OVPalette::tile().color());
        painter.drawPixmap(QPointF(inset, rowMid - 4 - kAppIconSize / 2.0), appIcon(kAppIconSize, dpr));
        const qreal textLeft = inset + kAppIconSize + 12;
        painter.setFont(OVFonts::bodyMedium());
        painter.setPen(OVPalette::ink().color());
        // The name's box ends at 95, where the status box begins, so the two lines meet there. The
        // name hangs from the bottom of its box to stay close to its status.
        painter.drawText(QRectF(textLeft, rowMid - 4 - 18, width(), 18), Qt::AlignBottom | Qt::AlignLeft,
                         QStringLiteral("Nembry"));
        const QColor statusColor = face.statusAllowed ? OVPalette::live().color() : OVPalette::inkSecondary().color();
        // The 12 high symbol runs from 97 to 109 and the status box from 95 to 111, so both are
        // centred on 103.
        painter.drawPixmap(QPointF(textLeft, rowMid - 2), symbolPixmap(face.appStatusSymbol, statusColor, 12, dpr));
        painter.setFont(OVFonts::caption());
        painter.setPen(statusColor);
        painter.drawText(QRectF(textLeft + 16, rowMid - 4, width(), 16), Qt::AlignVCenter | Qt::AlignLeft,
                         face.appStatus);

        // The switch, drawn on: a green capsule with its knob at the trailing end.
        const QRectF capsule(width() - inset - 34, rowMid - 4 - 10, 34, 20);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OVPalette::live().color());
        painter.drawRoundedRect(capsule, 10, 10);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(capsule.right() - 2 - 16, capsule.top() + 2, 16, 16));
    }

private:
    static constexpr int kTitleBar = 30;
    static constexpr int kHeaderRow = 38;
    static constexpr int kAppRow = 62;
    // Held by reference, so the model has to outlive this widget.
    SetupWizardModel& m_model;
};

} // namespace

// Puts the message in the slot, or hides the slot when there is none. `shown` remembers what the
// slot holds now, so a refresh with the same message keeps its row instead of building it again.
// Each slot needs a `shown` of its own, or one slot's message would pass for the other's.
void SetupWizardView::showErrorIn(QWidget* slot, std::optional<QString>& shown, const std::optional<QString>& message)
{
    if (message != shown) {
        shown = message;
        QLayout* layout = slot->layout();
        // takeAt hands over the layout item, and deleting an item doesn't delete its widget, so
        // both have to go. Deleting the widget first is fine because the item is not asked for it
        // again.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (shown)
            layout->addWidget(errorRow(*shown));
    }
    slot->setVisible(shown.has_value());
}

QString SetupWizardView::codePromptText(const QString& rawEmail, bool sent)
{
    return (sent ? QStringLiteral("Enter the code sent to <b>") : QStringLiteral("Enter the code for <b>"))
           + rawEmail.toHtmlEscaped() + QStringLiteral("</b> to sign in on this computer.");
}

// MARK: e-mail step

QWidget* SetupWizardView::emailStep()
{
    SetupWizardModel* model = m_model.get();
    // Created without a parent, like the step built by diskAccessStep, so the caller has to put it
    // into a layout or give it an owner.
    m_email.screens = new QStackedWidget;

    // Address entry.
    m_email.addressEntry = new QWidget;
    auto* address = bareLayout(new QVBoxLayout(m_email.addressEntry), int(OVMetrics::space12));
    m_email.addressField = new QLineEdit;
    m_email.addressField->setPlaceholderText(QStringLiteral("ada@example.com"));
    m_email.addressField->setAccessibleName(QStringLiteral("Email"));
    OVFieldStyle{false}.apply(m_email.addressField);
    // textEdited reports typing but not setText, so the text that refreshEmailStep writes into the
    // field doesn't come back to the model as an edit.
    connect(m_email.addressField, &QLineEdit::textEdited, model, &SetupWizardModel::setEmail);
    // Return works while the send button is disabled, so sendCode repeats the checks on the
    // address and the wait itself.
    connect(m_email.addressField, &QLineEdit::returnPressed, model, &SetupWizardModel::sendCode);
    address->addWidget(m_email.addressField);
    auto* sendRow = bareLayout(new QHBoxLayout, int(OVMetrics::space16));
    m_email.sendButton = new OVButton(SetupWizardModel::sendButtonLabel(std::nullopt), OVPrimaryButtonStyle());
    m_email.haveCodeButton = new OVButton(QStringLiteral("I already have a code"),
                                          OVTextButtonStyle(OVPalette::inkSecondary()));
    connect(m_email.sendButton, &OVButton::clicked, model, &SetupWizardModel::sendCode);
    connect(m_email.haveCodeButton, &OVButton::clicked, model, &SetupWizardModel::enterExistingCode);
    sendRow->addWidget(m_email.sendButton);
    sendRow->addWidget(m_email.haveCodeButton);
    sendRow->addStretch(1);
    address->addLayout(sendRow);
    m_email.addressErrorSlot = errorSlot();
    address->addWidget(m_email.addressErrorSlot);

    m_email.sendingRow = progressRow(QStringLiteral("Sending code\u2026"));

    // Code entry.
    m_email.codeEntry = new QWidget;
    auto* code = bareLayout(new QVBoxLayout(m_email.codeEntry), int(OVMetrics::space12));
    m_email.codePrompt = wrappingLabel(QString(), OVFonts::body(), OVPalette::inkSecondary());
    // Set explicitly so that the bold tags of codePromptText are always read as markup, in keeping
    // with the escaping done there.
    m_email.codePrompt->setTextFormat(Qt::RichText);
    code->addWidget(m_email.codePrompt);
    m_email.localCodeNote = wrappingLabel(QString(), OVFonts::callout(), OVPalette::inkSecondary());
    // Lets the user copy the file path out of the note.
    m_email.localCodeNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code->addWidget(m_email.localCodeNote);
    auto* codeRow = bareLayout(new QHBoxLayout, int(OVMetrics::space8));
    m_email.codeField = new QLineEdit;
    m_email.codeField->setPlaceholderText(QStringLiteral("Email code"));
    m_email.codeField->setAccessibleName(QStringLiteral("Email code"));
    OVFieldStyle{true}.apply(m_email.codeField);
    m_email.codeField->setFixedWidth(kCodeFieldWidth);
    // A long paste stays whole, so the sentence below says how long it is.
    keepWholeText(*m_email.codeField);
    connect(m_email.codeField, &QLineEdit::textEdited, model, &SetupWizardModel::setVerificationCode);
    // Return reaches verifyCode even with Verify disabled. For an unfinished code that is the way
    // to set m_codeAsked, which codeProblem takes into account in its answer.
    connect(m_email.codeField, &QLineEdit::returnPressed, model, &SetupWizardModel::verifyCode);
    m_email.verifyButton = new OVButton(QStringLiteral("Verify"), OVPrimaryButtonStyle());
    connect(m_email.verifyButton, &OVButton::clicked, model, &SetupWizardModel::verifyCode);
    codeRow->addWidget(m_email.codeField);
    codeRow->addWidget(m_email.verifyButton);
    codeRow->addStretch(1);
    code->addLayout(codeRow);
    m_email.codeErrorSlot = errorSlot();
    code->addWidget(m_email.codeErrorSlot);
    auto* resendRow = bareLayout(new QHBoxLayout, int(OVMetrics::space16));
    m_email.resendButton = new OVButton(SetupWizardModel::resendButtonLabel(std::nullopt),
                                        OVTextButtonStyle(OVPalette::ink()));
    m_email.differentEmailButton = new OVButton(QStringLiteral("Use a different email"),
                                                OVTextButtonStyle(OVPalette::inkSecondary()));
    // The same slot as on the address screen, so a resend obeys the same wait, passes through the
    // sending screen and comes back here once it succeeds.
    connect(m_email.resendButton, &OVButton::clicked, model, &SetupWizardModel::sendCode);
    connect(m_email.differentEmailButton, &OVButton::clicked, model, &SetupWizardModel::useDifferentEmail);
    resendRow->addWidget(m_email.resendButton);
    resendRow->addWidget(m_email.differentEmailButton);
    resendRow->addStretch(1);
    code->addLayout(resendRow);

    m_email.verifyingRow = progressRow(QStringLiteral("Verifying\u2026"));

    // Signed in.
    auto* line = new QWidget;
    auto* lineLayout = bareLayout(new QHBoxLayout(line), int(OVMetrics::space8));
    m_email.signedInDot = new OVStatusDot(true, 6);
    m_email.signedInLabel = new OVLabel(QString(), OVFonts::body(), OVPalette::ink());
    lineLayout->addWidget(m_email.signedInDot, 0, Qt::AlignVCenter);
    lineLayout->addWidget(m_email.signedInLabel, 1);
    m_email.signedIn = new OVCard(OVMetrics::space12, OVPalette::panel(), OVMetrics::radius8, line);

    // This order gives the pages their numbers and has to stay that of EmailScreen. A screen put
    // in elsewhere would make screenFor open the wrong page.
    for (QWidget* screen :
         {m_email.addressEntry, m_email.sendingRow, m_email.codeEntry, m_email.verifyingRow, m_email.signedIn}) {
        // Each screen keeps its own height; the stack does not stretch the short ones.
        auto* page = new QWidget;
        auto* pageLayout = bareLayout(new QVBoxLayout(page), 0);
        pageLayout->addWidget(screen);
        pageLayout->addStretch(1);
        m_email.screens->addWidget(page);
    }

    // Owned by the stack, so it stops when the step is destroyed. It starts after the buttons
    // exist because refreshCountdown uses them, and it ticks on every screen, so a label is up to
    // date when its screen comes back.
    m_email.countdown = new QTimer(m_email.screens);
    m_email.countdown->setInterval(1000);
    connect(m_email.countdown, &QTimer::timeout, this, &SetupWizardView::refreshCountdown);
    m_email.countdown->start();
    return m_email.screens;
}

void SetupWizardView::refreshEmailStep()
{
    const SetupWizardModel& model = *m_model;
    const AuthStatus& status = model.authStatus();
    m_email.screens->setCurrentIndex(screenFor(status));

    // setText moves the cursor to the end and drops the undo history, so a field that already
    // agrees with the model is left alone. Without the test, typing in the middle of an address
    // would throw the cursor to the end.
    if (m_email.addressField->text() != model.email())
        m_email.addressField->setText(model.email());
    // Here the two differ when the model changes the code itself, as after a refusal, which
    // empties the field.
    if (m_email.codeField->text() != model.verificationCode())
        m_email.codeField->setText(model.verificationCode());
    // The message counts just while the status is error, so moving on to sending clears the slot
    // at the next refresh.
    showErrorIn(m_email.addressErrorSlot, m_shownAddressError,
                status.is(AuthStatus::Case::error) ? std::optional<QString>(status.message) : std::nullopt);
    // What is wrong with the code being typed comes before what the server said of the last one.
    const std::optional<QString> codeProblem = model.codeProblem();
    showErrorIn(m_email.codeErrorSlot, m_shownCodeError, codeProblem ? codeProblem : model.codeError());
    const std::optional<QString> localNote = model.localCodeNote(SetupWizardModel::CodeKind::email);
    // With a local note the prompt says "Enter the code for" instead of "sent to", or it would
    // contradict the note under it.
    m_email.codePrompt->setText(codePromptText(model.email(), !localNote));
    m_email.localCodeNote->setText(localNote.value_or(QString()));
    m_email.localCodeNote->setVisible(localNote.has_value());
    setEnabledDrawn(m_email.verifyButton, model.isCodeValid());
    // An existing code still needs an address, because verifyCode sends the two together.
    setEnabledDrawn(m_email.haveCodeButton, model.emailLooksValid());
    m_email.signedInLabel->setText(QStringLiteral("Signed in as ") + model.email());
    // The wait and the button depend on the address, so they are brought up to date now and not at
    // the next tick.
    refreshCountdown();
}

void SetupWizardView::refreshCountdown()
{
    const SetupWizardModel& model = *m_model;
    // Looked up for the address as it stands, so editing it can end or begin a wait. With 29
    // seconds left the button reads "Send again in 29s" and is disabled; with none it reads
    // "Continue with email" again.
    const std::optional<int> left = model.resendSecondsLeft();
    m_email.sendButton->setText(SetupWizardModel::sendButtonLabel(left));
    setEnabledDrawn(m_email.sendButton, !left && model.emailLooksValid());
    m_email.resendButton->setText(SetupWizardModel::resendButtonLabel(left));
    // Looks at the wait alone; sendCode still checks the address when the button is clicked.
    setEnabledDrawn(m_email.resendButton, !left);
}

// MARK: Full Disk Access step

QWidget* SetupWizardView::diskAccessStep()
{
    auto* step = new QWidget;
    auto* layout = bareLayout(new QVBoxLayout(step), int(OVMetrics::space20));
    m_disk.illustration = new DiskAccessIllustration(*m_model);
    layout->addWidget(m_disk.illustration);

    auto* lines = new QWidget;
    // The status row sits close under the numbered lines.
    auto* linesAndStatus = bareLayout(new QVBoxLayout(lines), int(OVMetrics::space4));
    auto* linesLayout = new QVBoxLayout;
    linesLayout->setSpacing(int(OVMetrics::space12));
    linesAndStatus->addLayout(linesLayout);
    // The labels come in as references to pointers, so the new ones land directly in m_disk, where
    // refreshDiskAccessStep finds them. They stay empty until that first refresh.
    const auto instruction = [&](const QString& number, OVLabel*& title, OVLabel*& detail) {
        auto* row = bareLayout(new QHBoxLayout, int(OVMetrics::space12));
        row->addWidget(numberBadge(number, kInstructionBadgeSize), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title = wrappingLabel(QString(), OVFonts::bodyMedium(), OVPalette::ink());
        detail = wrappingLabel(QString(), OVFonts::callout(), OVPalette::inkSecondary());
        texts->addWidget(title);
        texts->addWidget(detail);
        // The stretch gives the texts all the width the badge leaves, which the wrapping labels
        // need to break their lines well.
        row->addLayout(texts, 1);
        linesLayout->addLayout(row);
    };
    instruction(QStringLiteral("1"), m_disk.firstTitle, m_disk.firstDetail);
    instruction(QStringLiteral("2"), m_disk.secondTitle, m_disk.secondDetail);
    auto* status = bareLayout(new QHBoxLayout, int(OVMetrics::space8));
    m_disk.statusSymbol = new SymbolLabel(QString(), OVPalette::inkSecondary(), kStatusSymbolSize);
    m_disk.statusText = new OVLabel(QString(), OVFonts::callout(), OVPalette::ink());
    m_disk.checkAgain = new OVButton(QStringLiteral("Check again"), OVTextButtonStyle(OVPalette::inkSecondary()));
    connect(m_disk.checkAgain, &OVButton::clicked, m_model.get(), &SetupWizardModel::recheckDiskAccess);
    status->addWidget(m_disk.statusSymbol, 0, Qt::AlignVCenter);
    status->addWidget(m_disk.statusText, 0, Qt::AlignVCenter);
    status->addWidget(m_disk.checkAgain, 0, Qt::AlignVCenter);
    status->addStretch(1);
    linesAndStatus->addLayout(status);
    layout->addWidget(lines);

    m_disk.footnote = wrappingLabel(QStringLiteral("Don\u2019t see Nembry? Use + to add it from Applications."),
                                    OVFonts::callout(), OVPalette::inkSecondary());
    layout->addWidget(m_disk.footnote);
    return step;
}

void SetupWizardView::refreshDiskAccessStep()
{
    // One face is read for the whole refresh, so titles, status and visibility describe the same
    // state.
    const SetupWizardModel::DiskAccessFace face = m_model->diskAccessFace();
    m_disk.firstTitle->setText(face.firstTitle);
    m_disk.firstDetail->setText(face.firstDetail);
    m_disk.secondTitle->setText(face.secondTitle);
    m_disk.secondDetail->setText(face.secondDetail);
    // The cast is unchecked and holds because diskAccessStep puts a SymbolLabel there; another
    // widget type in that place would need a change here too.
    auto* statusSymbol = static_cast<SymbolLabel*>(m_disk.statusSymbol);
    statusSymbol->setSymbolColor(face.statusAllowed ? OVPalette::live() : OVPalette::inkSecondary());
    statusSymbol->setSymbol(face.statusSymbol);
    m_disk.statusText->setText(face.statusText);
    m_disk.footnote->setVisible(face.footnoteShown);
    // Without the gate there is no settings window to picture and nothing to check again.
    m_disk.illustration->setVisible(face.gated);
    m_disk.checkAgain->setVisible(face.gated);
    m_disk.statusSymbol->setVisible(face.gated);
    m_disk.statusText->setVisible(face.gated);
    // The drawing takes its state from the model while painting and has no setter, so a new status
    // or symbol shows there only after a repaint.
    m_disk.illustration->update();
}

} // namespace orvane
