/*
 * Renders the state of one verification model as a single column of widgets that are built once
 * and then shown or hidden. Typing, Return and clicks go straight to the model; its changed
 * signal, like a change of the view's own flags, asks m_refreshTurn for a refresh, which rereads
 * the whole model instead of applying a difference. The countdown has a path of its own: a
 * one-second timer that touches the send button alone. The model is held through a QPointer, so
 * the view may outlive it and checks for null before using it.
 */
#include "account/MobileVerificationView.h"

#include "account/MobileVerification.h"
#include "agent/SafeURLOpener.h"
#include "config/Configuration.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/time/Clock.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSpinner.h"
#include "uikit/PlainTextField.h"
#include "uikit/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

// Plain text without the links: consentHtml escapes it and appends them.
const QString MobileVerificationView::kConsentText = QStringLiteral(
    "By choosing Send SMS code, you agree to get a one-time verification code from Nembry at this number. Message "
    "and data rates may apply. Message frequency varies. Reply HELP for help, STOP to cancel.");

namespace {

const QString kAuthStateChanged = QStringLiteral("Orvane.authStateChanged");
constexpr int kSymbolSize = 14;

// The field starts without a parent; adding it to the view's layout makes the view its owner.
QLineEdit* makeField(const QString& placeholder, const QString& accessibleName, Qt::InputMethodHints hints)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    field->setInputMethodHints(hints);
    field->setFont(OVFonts::body());
    // A paste stays whole, however long: the notice under the field says what is wrong with it.
    keepWholeText(*field);
    return field;
}

// Keeps a field in step with the model without moving the cursor of the text being typed.
void showText(QLineEdit* field, const QString& text)
{
    // setText would also drop the selection and the undo history. It does not emit textEdited, so
    // text written back from the model never returns to it as an edit.
    if (field->text() != text)
        field->setText(text);
}

} // namespace

// Whole seconds are cut, not rounded, and the last stretch never reads zero: 400 ms left gives 0
// seconds, shown as "1s". At `resendAt` itself the countdown is over, the same comparison
// updateSendButton uses, so label and enabled state agree.
QString MobileVerificationView::sendButtonTitle(const QDateTime& now, const QDateTime& resendAt, bool hasSentTo)
{
    if (now < resendAt) {
        const qint64 seconds = now.msecsTo(resendAt) / 1000;
        const qint64 n = seconds < 2 ? 1 : seconds;
        // From 60 seconds up the label counts minutes, rounded up: 60 gives (60 + 59) / 60 = 1m,
        // 61 gives 2m and 3600 gives 60m. At 59 it changes to seconds.
        if (seconds > 59)
            return QStringLiteral("Send again in %1m").arg((n + 59) / 60);
        return QStringLiteral("Send again in %1s").arg(n);
    }
    return hasSentTo ? QStringLiteral("Resend code") : QStringLiteral("Send SMS code");
}

QString MobileVerificationView::consentHtml(const QString& webSite, const QColor& linkColor)
{
    return kConsentText.toHtmlEscaped() + u' ' + smsLinksHtml(webSite, linkColor);
}

QString MobileVerificationView::smsLinksHtml(const QString& webSite, const QColor& linkColor)
{
    // The path brings its own leading slash, so `webSite` has to come without a trailing one.
    const auto link = [&](const QString& path, const QString& title) {
        // One arg call fills all three places together, so a "%2" or "%3" inside the address stays
        // as it is instead of being taken for a placeholder. Address and title are escaped because
        // they land inside markup.
        return QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
            .arg((webSite + path).toHtmlEscaped(), linkColor.name(QColor::HexRgb), title.toHtmlEscaped());
    };
    return link(QStringLiteral("/sms-terms"), QStringLiteral("SMS terms")) + QStringLiteral(" · ")
           + link(QStringLiteral("/privacy"), QStringLiteral("Privacy policy"));
}

// Builds every widget and connection first, because applyAppearance and refresh at the end reach
// into nearly all of them without null checks. Both are called directly, so the view is already in
// the right state when the constructor returns.
MobileVerificationView::MobileVerificationView(MobileVerification* verification, NotificationBus* bus, QWidget* parent)
    : QWidget(parent)
    , m_verification(verification)
    , m_tick(new QTimer(this))
{
    const OVColor& secondary = OVPalette::inkSecondary();

    auto* layout = bareLayout(new QVBoxLayout(this), int(OVMetrics::space12));

    // Status block: one item list whose visible part depends on the state; the orders of code entry and
    // number entry both follow from it.
    m_verifiedRow = new QWidget;
    auto* verifiedLayout = bareLayout(new QHBoxLayout(m_verifiedRow), int(OVMetrics::space6));
    m_verifiedIcon = new QLabel;
    m_verifiedLabel = new OVLabel(QString(), OVFonts::body(), OVPalette::ink());
    verifiedLayout->addWidget(m_verifiedIcon);
    verifiedLayout->addWidget(m_verifiedLabel);
    verifiedLayout->addStretch();
    layout->addWidget(m_verifiedRow);

    m_codePrompt = new OVLabel(QString(), OVFonts::body(), OVPalette::ink());
    m_codePrompt->setWordWrap(true);
    layout->addWidget(m_codePrompt);

    m_codeField = makeField(QStringLiteral("SMS code"), QStringLiteral("Six-digit SMS verification code"),
                            Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    layout->addWidget(m_codeField);
    m_codeNotice = new OVLabel(QString(), OVFonts::callout(), OVPalette::ink());
    m_codeNotice->setWordWrap(true);
    layout->addWidget(m_codeNotice);

    m_verify = new OVButton(QStringLiteral("Verify mobile number"), OVPrimaryButtonStyle());
    layout->addWidget(m_verify, 0, Qt::AlignLeft);

    m_phoneField = makeField(QStringLiteral("Mobile number, including +country code"),
                             QStringLiteral("Mobile number including country code"),
                             Qt::ImhDialableCharactersOnly | Qt::ImhNoPredictiveText);
    layout->addWidget(m_phoneField);
    m_phoneNotice = new OVLabel(QString(), OVFonts::callout(), OVPalette::ink());
    m_phoneNotice->setWordWrap(true);
    layout->addWidget(m_phoneNotice);

    m_countryHint = new OVLabel(
        QStringLiteral("Include your country code, for example +1 for the US or +91 for India."), OVFonts::callout(),
        secondary);
    m_countryHint->setWordWrap(true);
    layout->addWidget(m_countryHint);

    m_consent = new OVLabel(QString(), OVFonts::callout(), secondary);
    m_consent->setTextFormat(Qt::RichText);
    m_consent->setWordWrap(true);
    // With this off the label emits linkActivated on a click, which is what brings the link to
    // SafeURLOpener; a label opening links itself would not emit it.
    m_consent->setOpenExternalLinks(false);
    m_consent->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    layout->addWidget(m_consent);

    m_send = new OVButton(QString(), OVOutlineButtonStyle(true));
    layout->addWidget(m_send, 0, Qt::AlignLeft);

    m_differentNumber = new OVButton(QStringLiteral("Use a different number"), OVTextButtonStyle(secondary));
    layout->addWidget(m_differentNumber, 0, Qt::AlignLeft);

    m_checking = new QWidget;
    auto* checkingLayout = bareLayout(new QHBoxLayout(m_checking), int(OVMetrics::space8));
    checkingLayout->addWidget(new OVSpinner(OVSpinner::kRegularSize));
    checkingLayout->addWidget(
        new OVLabel(QStringLiteral("Checking your mobile number…"), OVFonts::callout(), secondary));
    checkingLayout->addStretch();
    layout->addWidget(m_checking);

    m_tryAgain = new OVButton(QStringLiteral("Try again"), OVOutlineButtonStyle(true));
    layout->addWidget(m_tryAgain, 0, Qt::AlignLeft);

    m_busyIndicator = new OVSpinner(OVSpinner::kSmallSize);
    layout->addWidget(m_busyIndicator, 0, Qt::AlignLeft);

    m_error = new OVLabel(QString(), OVFonts::callout(), OVPalette::ink());
    m_error->setWordWrap(true);
    layout->addWidget(m_error);

    // Every action is a call on the model.
    const auto call = [this](void (MobileVerification::*action)()) {
        // The model is checked at the click, not when the connection is made: the QPointer turns
        // null if the model is destroyed in between.
        return [this, action] {
            if (m_verification)
                (m_verification->*action)();
        };
    };
    connect(m_phoneField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_phoneAsked = false;
        if (m_verification)
            m_verification->setPhone(text);
        // The asked flag belongs to the view, so the model cannot announce its change; without
        // this request the notice could stay as Return left it.
        scheduleRefresh();
    });
    connect(m_codeField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_codeAsked = false;
        if (m_verification)
            m_verification->setCode(text);
        scheduleRefresh();
    });
    connect(m_phoneField, &QLineEdit::returnPressed, this, [this] {
        // Set before the refresh is requested, so that refresh can say that the number is empty or
        // too short. Return calls the model directly, not through the send button.
        m_phoneAsked = true;
        scheduleRefresh();
        if (m_verification)
            m_verification->sendCode();
    });
    connect(m_codeField, &QLineEdit::returnPressed, this, [this] {
        m_codeAsked = true;
        scheduleRefresh();
        if (m_verification)
            m_verification->confirmCode();
    });
    connect(m_send, &OVButton::clicked, this, call(&MobileVerification::sendCode));
    connect(m_verify, &OVButton::clicked, this, call(&MobileVerification::confirmCode));
    connect(m_differentNumber, &OVButton::clicked, this, call(&MobileVerification::useDifferentNumber));
    // load takes a completion, defaulted here, so its member pointer does not fit the
    // argument-free type that `call` accepts.
    connect(m_tryAgain, &OVButton::clicked, this, [this] {
        if (m_verification)
            m_verification->load();
    });
    connect(m_consent, &QLabel::linkActivated, this, [](const QString& link) { SafeURLOpener::open(link); });

    if (m_verification)
        connect(m_verification, &MobileVerification::changed, this, &MobileVerificationView::scheduleRefresh);
    (bus ? *bus : NotificationBus::defaultBus()).observe(kAuthStateChanged, this, [this](const QVariantMap&) {
        if (m_verification)
            m_verification->reloadIfAccountChanged();
    });
    connect(&AppearanceController::shared(), &AppearanceController::changed, this,
            &MobileVerificationView::applyAppearance);

    // The countdown ticks here; the model holds no timer.
    m_tick->setInterval(1000);
    // Each tick works the label out again from the model's clock instead of counting down, so a
    // late or missed tick causes no drift. It also enables the button when the wait ends, a moment
    // the model does not signal.
    connect(m_tick, &QTimer::timeout, this, &MobileVerificationView::updateSendButton);
    m_tick->start();

    applyAppearance();
    refresh();
}

// Colours are baked into the icon's pixels, the link markup and the field style sheets, so all
// three are made again on each appearance change. The consent text is set only here; refresh just
// shows or hides it.
void MobileVerificationView::applyAppearance()
{
    m_verifiedIcon->setPixmap(
        symbolPixmap(QStringLiteral("checkmark.circle"), OVPalette::ink().color(), kSymbolSize, devicePixelRatioF()));
    m_consent->setText(consentHtml(makerWebSiteURL(), OVPalette::accent().color()));
    // HexArgb keeps each colour's alpha, which the HexRgb form used for the links drops.
    const QString fieldStyle = QStringLiteral(
                                   "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; "
                                   "padding: 4px 6px; }")
                                   .arg(OVPalette::field().color().name(QColor::HexArgb),
                                        OVPalette::ink().color().name(QColor::HexArgb),
                                        OVPalette::ruleStrong().color().name(QColor::HexArgb),
                                        QString::number(int(OVMetrics::radius4)));
    m_phoneField->setStyleSheet(fieldStyle);
    m_codeField->setStyleSheet(fieldStyle);
}

void MobileVerificationView::setCodesTexted(bool texted)
{
    if (texted == m_codesTexted)
        return;
    m_codesTexted = texted;
    scheduleRefresh();
}

// Leaves the moment of the refresh to m_refreshTurn. Code that needs the widgets correct at once,
// such as the constructor and takeKeyboard, calls refresh itself.
void MobileVerificationView::scheduleRefresh()
{
    m_refreshTurn.request();
}

// The order matters: note where the keyboard is, set what is visible, write texts and notices, and
// only then move the focus, since entryField reads the new visibility.
void MobileVerificationView::refresh()
{
    // Read before controls hide: a hidden control hands the keyboard on, maybe out of this view. The window's own focus
    // child, not the application's: a notification popping up may hold the activation meanwhile, and the keyboard
    // comes back to whatever the window last focused.
    QWidget* focused = window()->focusWidget();
    const bool keyboardHere = focused && (focused == this || isAncestorOf(focused));
    const MobileVerification* model = m_verification;
    const bool loaded = model && model->loaded();
    const bool busy = model && model->busy();
    // Both are asked for because the label below dereferences the number.
    const bool verified = model && model->isVerified() && model->verifiedPhone();
    // Exactly one of verified, codeEntry, numberEntry and notLoaded holds, and verified wins even
    // before a load. `loaded` implies a model, so the sentTo reads after it need no check of their
    // own. With no model the result is notLoaded and not busy, which shows "Try again".
    const bool codeEntry = !verified && loaded && model->sentTo();
    const bool numberEntry = !verified && loaded && !model->sentTo();
    const bool notLoaded = !verified && !loaded;

    if (verified)
        m_verifiedLabel->setText(*model->verifiedPhone() + QStringLiteral(" · verified"));
    m_verifiedRow->setVisible(verified);

    // Written only in code entry, as only then is sentTo known to hold a number to dereference.
    if (codeEntry)
        m_codePrompt->setText((m_codesTexted ? QStringLiteral("Enter the six-digit code sent to ")
                                             : QStringLiteral("Enter the six-digit code for "))
                              + *model->sentTo() + QStringLiteral(". It expires in 10 minutes."));
    m_codePrompt->setVisible(codeEntry);
    m_codeField->setVisible(codeEntry);
    m_verify->setVisible(codeEntry);
    m_differentNumber->setVisible(codeEntry);
    m_phoneField->setVisible(numberEntry);
    m_countryHint->setVisible(numberEntry);
    m_consent->setVisible(numberEntry);
    // One button serves both steps; updateSendButton gives it the title that fits.
    m_send->setVisible(codeEntry || numberEntry);
    m_checking->setVisible(notLoaded && busy);
    m_tryAgain->setVisible(notLoaded && !busy);
    // The two spinners never show together: the "Checking" row needs an unloaded model, this one a
    // loaded one.
    m_busyIndicator->setVisible(busy && loaded);

    // Hidden fields are written too, so a field already has the model's text when it appears.
    if (model) {
        showText(m_phoneField, model->phone());
        showText(m_codeField, model->code());
    }
    m_verify->setEnabled(!busy && model && model->canConfirm());
    const auto showNotice = [](OVLabel* notice, bool shown, const std::optional<QString>& problem) {
        notice->setText(problem.value_or(QString()));
        notice->setVisible(shown && problem.has_value());
    };
    // A number already sent to is the server's; only what the user types is said.
    showNotice(m_phoneNotice, numberEntry,
               model ? MobileVerification::phoneProblem(model->phone(), m_phoneAsked) : std::nullopt);
    showNotice(m_codeNotice, codeEntry,
               model ? MobileVerification::codeProblem(model->code(), m_codeAsked) : std::nullopt);
    m_differentNumber->setEnabled(!busy);

    // The text is shown as the model wrote it.
    const bool hasError = model && model->error();
    // Not tied to a step: an error shows in whichever state the model is in.
    m_error->setText(hasError ? *model->error() : QString());
    m_error->setVisible(hasError);

    updateSendButton();

    // Sending the number shows the code field, a different number the number field, a finished read either: the
    // keyboard follows when it was in this view (on the field or button that went, or on the view itself, waiting), so
    // what is typed next lands in the field on screen.
    QLineEdit* entry = entryField();
    // Requiring a change of field keeps the refreshes during typing from pulling the focus back,
    // for instance from a button the user tabbed to.
    if (entry && entry != m_shownEntry && keyboardHere && isVisible())
        entry->setFocus(Qt::OtherFocusReason);
    // Stored even when the focus was not moved, so a later refresh does not grab the keyboard for
    // the same field. It may be null: number entry, verified, then number entry again counts as a
    // new field.
    m_shownEntry = entry;
}

// isVisibleTo asks whether the field would show if this view did, so the answer holds while the
// view itself is still hidden. At most one field qualifies, because code entry and number entry
// exclude each other.
QLineEdit* MobileVerificationView::entryField() const
{
    if (m_codeField->isVisibleTo(this))
        return m_codeField;
    if (m_phoneField->isVisibleTo(this))
        return m_phoneField;
    return nullptr;
}

void MobileVerificationView::takeKeyboard()
{
    // The fields as the model stands now, not as the last turn left them.
    refresh();
    // While the model is not loaded the view takes the focus itself. That makes keyboardHere true
    // in the refresh that first shows a field, which then passes the keyboard on.
    if (QLineEdit* entry = entryField())
        entry->setFocus(Qt::OtherFocusReason);
    else if (!m_verification || !m_verification->loaded())
        setFocus(Qt::OtherFocusReason);
}

void MobileVerificationView::updateSendButton()
{
    const MobileVerification* model = m_verification;
    if (!model)
        return;
    // One reading of the clock serves title and enabled state; two could fall on either side of
    // `resendAt` and disagree.
    const QDateTime now = model->clock()->now();
    const bool waiting = now < model->resendAt();
    const bool hasSentTo = model->sentTo().has_value();
    m_send->setText(sendButtonTitle(now, model->resendAt(), hasSentTo));
    // Once a code was sent, the typed number no longer matters for a resend; before that it has to
    // normalize.
    m_send->setEnabled(!waiting && !model->busy() && (hasSentTo || model->normalizedPhone()));
}

} // namespace orvane
