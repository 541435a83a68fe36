/*
 * Carries the e-mail sign-in of the setup wizard from address to session, and words the Full Disk
 * Access step. A send runs from sendCode through the m_sendEmailCode callback to codeSent; a check
 * runs from verifyCode through m_verifyEmailCode to codeVerified. Both report through the
 * AuthStatus, which picks the screen, and through a separate code error. The normalised address
 * links them: it goes out with both requests and is the key for the resend wait in
 * m_resendDeadlines.
 */
#include "onboarding/SetupWizardModel.h"

#include "engine/EngineClient.h"
#include "foundation/text/EntryRule.h"
#include "foundation/text/OneTimeCode.h"
#include "foundation/time/Clock.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

namespace {

// What an e-mailed sign-in code is.
constexpr OneTimeCodeRule kEmailCode{6, 10};

} // namespace

// MARK: e-mail step, pure parts

QString SetupWizardModel::normalisedEmail(const QString& raw)
{
    return raw.trimmed().toLower();
}

bool SetupWizardModel::looksLikeEmail(const QString& raw)
{
    // A bare "@" passes. sendCode puts the address through entryProblem before it sends anything.
    return !raw.isEmpty() && raw.contains(u'@');
}

std::optional<QString> SetupWizardModel::localCodeNote(CodeKind kind) const
{
    // An unset callback and one that returns nothing mean the same: no note, and the view then
    // says the code was sent.
    const std::optional<QString> file = m_localCodeFile ? m_localCodeFile() : std::nullopt;
    if (!file)
        return std::nullopt;
    // The home folder as the terminal writes it.
    QString shown = *file;
    const QString home = m_home ? m_home() : QString();
    // The slash keeps a neighbouring folder from matching: with home "/home/ada",
    // "/home/ada/x.log" becomes "~/x.log" but "/home/adam/x.log" stays whole.
    if (!home.isEmpty() && shown.startsWith(home + u'/'))
        shown = u'~' + shown.mid(home.size());
    const QString what = kind == CodeKind::email ? QStringLiteral("e-mail") : QStringLiteral("texts");
    return QStringLiteral("The local engine doesn\u2019t send ") + what
           + QStringLiteral(": the code is in the terminal running ./x run, and in ") + shown + u'.';
}

bool SetupWizardModel::isValidCode(const QString& code)
{
    // An ASCII digit is a character of one code unit, so counting units counts characters here.
    if (code.size() < kEmailCode.fewestDigits || code.size() > kEmailCode.mostDigits)
        return false;
    // The plain range admits 0 to 9 alone, where QChar::isDigit would also accept the digits of
    // other scripts.
    return std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool SetupWizardModel::isCodeValid() const
{
    // verifyCode sends the same typedCode form, so the text checked is the text that goes out.
    return isValidCode(typedCode(m_verificationCode));
}

std::optional<QString> SetupWizardModel::codeProblem() const
{
    // The qualifier is needed because this member hides the free function of the same name.
    // verifyCode sets m_codeAsked when it refuses a code.
    return orvane::codeProblem(m_verificationCode, kEmailCode, m_codeAsked);
}

std::optional<int> SetupWizardModel::secondsLeft(const QDateTime& now, const QDateTime& deadline)
{
    // Rounds down but not below 1 while time remains: 29900 ms gives 29 and 400 ms gives 1, so a
    // button cannot show 0s. At or past the deadline the result is empty, which means sending is
    // open.
    const qint64 ms = now.msecsTo(deadline);
    if (ms <= 0)
        return std::nullopt;
    return int(std::max<qint64>(1, ms / 1000));
}

QString SetupWizardModel::sendButtonLabel(std::optional<int> secondsLeft)
{
    return secondsLeft ? QStringLiteral("Send again in %1s").arg(*secondsLeft) : QStringLiteral("Continue with email");
}

QString SetupWizardModel::resendButtonLabel(std::optional<int> secondsLeft)
{
    return secondsLeft ? QStringLiteral("Resend in %1s").arg(*secondsLeft) : QStringLiteral("Resend code");
}

QDateTime SetupWizardModel::now() const
{
    return m_clock->now();
}

QDateTime SetupWizardModel::currentResendDeadline() const
{
    // An address without a recorded deadline gets one long past, so it has no wait. Switching to
    // another address therefore isn't held up by the first one's wait.
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return m_resendDeadlines.value(normalisedEmail(m_email), distantPast);
}

std::optional<int> SetupWizardModel::resendSecondsLeft() const
{
    return secondsLeft(now(), currentResendDeadline());
}

// MARK: e-mail step, requests

void SetupWizardModel::sendCode()
{
    if (!emailLooksValid())
        return;
    // One line the sign-in service can take; a paste with hidden characters is said, not sent.
    static const EntryRule rule{QStringLiteral("The e-mail address"), 254, false, true, true};
    if (const auto problem = entryProblem(normalisedEmail(m_email), rule)) {
        setAuthStatus(AuthStatus::error(*problem));
        return;
    }
    // Return in the address field gets here even while the send button is disabled. No second
    // request goes out; the code screen opens with the reason, so a code already received can be
    // entered.
    if (resendSecondsLeft()) {
        setCodeError(QString::fromUtf8(kWaitBeforeResending));
        setAuthStatus(AuthStatus::magicLinkSent());
        return;
    }
    setAuthStatus(AuthStatus::sending());
    setCodeError(std::nullopt);
    const QString normalised = normalisedEmail(m_email);
    if (!m_sendEmailCode)
        return;
    // The reply may come after the model is gone, hence the QPointer. The address is captured
    // because the field may have changed by then, and the wait belongs to the address the request
    // was for.
    m_sendEmailCode(normalised,
                    [self = QPointer<SetupWizardModel>(this), normalised](std::expected<void, QString> reply) {
                        if (self)
                            self->codeSent(normalised, reply);
                    });
}

void SetupWizardModel::codeSent(const QString& normalised, const std::expected<void, QString>& reply)
{
    if (!reply) {
        setAuthStatus(
            AuthStatus::error(reply.error().isEmpty() ? QString::fromUtf8(kSendFailedFallback) : reply.error()));
        return;
    }
    // Set on success alone, so a failed send can be tried again at once.
    setResendDeadline(normalised, now().addSecs(kResendSeconds));
    setAuthStatus(AuthStatus::magicLinkSent());
}

void SetupWizardModel::verifyCode()
{
    if (!isCodeValid()) {
        // Nothing is sent; the code entry says why.
        assign(m_codeAsked, true);
        return;
    }
    setCodeError(std::nullopt);
    setAuthStatus(AuthStatus::verifying());
    if (!m_verifyEmailCode)
        return;
    m_verifyEmailCode(normalisedEmail(m_email), typedCode(m_verificationCode),
                      [self = QPointer<SetupWizardModel>(this)](std::expected<void, QString> reply) {
                          if (self)
                              self->codeVerified(reply);
                      });
}

void SetupWizardModel::codeVerified(const std::expected<void, QString>& reply)
{
    if (!reply) {
        // A refused code is cleared, and the status goes back to magicLinkSent so that the code
        // screen returns with the error and the address kept.
        setVerificationCode(QString());
        setCodeError(reply.error().isEmpty() ? QString::fromUtf8(kVerifyFailedFallback) : reply.error());
        setAuthStatus(AuthStatus::magicLinkSent());
        return;
    }
    // The engine knows the new session before anyone sees the step signed in.
    if (m_engine)
        m_engine->loadAuthState();
    setAuthStatus(AuthStatus::authenticated());
    cancelEmailAttempt();
}

void SetupWizardModel::useDifferentEmail()
{
    cancelEmailAttempt();
    setVerificationCode(QString());
    setCodeError(std::nullopt);
    setAuthStatus(AuthStatus::notStarted());
}

void SetupWizardModel::enterExistingCode()
{
    // Opens the code screen without a request and without starting a wait, so Resend is available
    // unless an earlier send to this address is still counting down.
    setAuthStatus(AuthStatus::magicLinkSent());
    setCodeError(std::nullopt);
}

// MARK: Full Disk Access faces

SetupWizardModel::DiskAccessFace SetupWizardModel::DiskAccessFace::ungated()
{
    // Starts from the allowed face to take over its "Choose apps" label, hidden skip and second
    // line, then replaces what speaks of permission.
    DiskAccessFace face = of(false, true);
    face.gated = false;
    face.firstTitle = QStringLiteral("Only the apps you choose");
    face.firstDetail = QStringLiteral(
        "Nembry reads your messages and history on this computer only from the apps you pick on the next screen.");
    face.statusText = QStringLiteral("Nothing to allow on this computer");
    return face;
}

SetupWizardModel::DiskAccessFace SetupWizardModel::DiskAccessFace::of(bool openedDiskSettings, bool allowed)
{
    const QString relaunchTitle = QStringLiteral("Relaunch, then choose your apps");
    const QString relaunchDetail = QStringLiteral(
        "Come back here after allowing access. We\u2019ll pick up where you left off.");
    DiskAccessFace face;
    // Having opened the settings outranks being allowed: (true, true) and (true, false) both offer
    // the relaunch, (false, true) offers the apps and (false, false) the settings.
    face.continueLabel = openedDiskSettings ? QStringLiteral("Relaunch & continue")
                         : allowed          ? QStringLiteral("Choose apps")
                                            : QStringLiteral("Open Settings");
    face.skipShown = !allowed;
    face.footnoteShown = openedDiskSettings && !allowed;
    face.statusAllowed = allowed;
    if (allowed) {
        face.appStatus = QStringLiteral("Allowed");
        face.appStatusSymbol = QStringLiteral("checkmark");
        face.firstTitle = QStringLiteral("Nembry is allowed");
        face.firstDetail = QStringLiteral("This computer is ready for the apps you choose.");
        // Must follow the same choice as continueLabel, or the line would promise the app list
        // while the button relaunches.
        face.secondTitle = openedDiskSettings ? relaunchTitle : QStringLiteral("Choose your apps");
        face.secondDetail = openedDiskSettings
                                ? relaunchDetail
                                : QStringLiteral("On the next screen, untick any apps you don\u2019t want to use.");
        face.statusSymbol = QStringLiteral("checkmark.circle.fill");
        face.statusText = QStringLiteral("Access is allowed on this computer");
    } else {
        face.appStatus = QStringLiteral("Turn this on");
        face.appStatusSymbol = QStringLiteral("arrow.right");
        face.firstTitle = QStringLiteral("Turn on Nembry");
        face.firstDetail = QStringLiteral("Settings \u2192 Privacy \u2192 Full Disk Access");
        face.secondTitle = relaunchTitle;
        face.secondDetail = relaunchDetail;
        face.statusSymbol = QStringLiteral("circle.dashed");
        face.statusText = QStringLiteral("Waiting for access");
    }
    return face;
}

} // namespace orvane
