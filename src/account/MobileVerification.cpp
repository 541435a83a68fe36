/*
 * Drives proof of a mobile number by SMS: load the contact card, send a code, confirm it, and hold
 * the result as observable state. The requests are injected functions that answer later, so each
 * operation draws a fresh attempt id and its reply is dropped if another attempt has begun or the
 * signed-in account has changed. A successful load must come before a code can be sent, and a
 * recorded destination number before one can be confirmed. The setters emit changed() when a value
 * differs, which is how observers follow the flow.
 */
#include "account/MobileVerification.h"

#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "foundation/state/AssignChanged.h"
#include "foundation/text/OneTimeCode.h"
#include "foundation/time/Clock.h"
#include "session/JwtClaims.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

namespace {

// What an SMS code is.
constexpr OneTimeCodeRule kSmsCode{6, 6};

} // namespace

// Shown when the card fetch brings no card; the state then stays not loaded, which blocks sending
// a code.
const QString MobileVerification::kCheckFailedMessage = QStringLiteral(
    "Couldn't check your mobile number. Check your connection and try again.");
// For a confirmation that succeeded but named another number than the one the code was sent to.
const QString MobileVerification::kMismatchMessage = QStringLiteral(
    "The verified number didn't match. Check your number and try again.");
const QString MobileVerification::kRateLimitedMessage = QStringLiteral(
    "Too many codes requested. Wait before requesting another.");
const QString MobileVerification::kOfflineMessage = QStringLiteral(
    "Couldn't reach Nembry. Check your connection and try again.");
// Goes with a timed-out send, after which code entry is opened although no reply came.
const QString MobileVerification::kTimeoutMessage = QStringLiteral(
    "We couldn't confirm the request. If a code arrives, enter it here. Otherwise, wait before requesting another.");

// Stands for "no wait": the current time is later than this, so the resend check in sendCode
// passes at once.
QDateTime MobileVerification::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// A null clock is replaced by the live one, so `m_clock` can be used without a check; passing a
// clock lets the resend wait be controlled from outside.
MobileVerification::MobileVerification(CurrentAccount currentAccount, Fetch fetch, Send send, Confirm confirm,
                                       std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , m_currentAccount(std::move(currentAccount))
    , m_fetch(std::move(fetch))
    , m_send(std::move(send))
    , m_confirm(std::move(confirm))
    , m_clock(clock ? std::move(clock) : Clock::live())
{
}

std::optional<QString> MobileVerification::liveCurrentAccount()
{
    return currentSessionAccount();
}

// The returned function holds the client by reference, as do those for sending and confirming, so
// the client must outlive them.
MobileVerification::Fetch MobileVerification::liveFetch(EngineClient& client)
{
    return [&client](CardCompletion completion) { client.fetchContactCard(std::move(completion)); };
}

MobileVerification::Send MobileVerification::liveSend(EngineClient& client)
{
    return [&client](const QString& phone, PhoneCompletion completion) {
        client.startPhoneMessaging(phone, std::move(completion));
    };
}

MobileVerification::Confirm MobileVerification::liveConfirm(EngineClient& client)
{
    return [&client](const QString& phone, const QString& code, PhoneCompletion completion) {
        client.confirmPhoneMessaging(phone, code, std::move(completion));
    };
}

std::unique_ptr<MobileVerification> MobileVerification::makeLive(QObject* parent)
{
    EngineClient& client = EngineClient::shared();
    return std::make_unique<MobileVerification>(&MobileVerification::liveCurrentAccount, liveFetch(client),
                                                liveSend(client), liveConfirm(client), Clock::live(), parent);
}

// Errors of other types use their own description. For server and validation errors the message
// carried by the error is shown unchanged, while the remaining kinds get a fixed text or the
// error's description.
QString MobileVerification::phoneVerificationMessage(const RequestError& error)
{
    const auto* api = std::get_if<EngineAPIError>(&error);
    if (!api)
        return description(error);
    switch (api->kind) {
    case EngineAPIError::Kind::serverError:
    case EngineAPIError::Kind::validationError:
        return api->message;
    case EngineAPIError::Kind::invalidResponse:
        return api->description();
    case EngineAPIError::Kind::notFound:
        return QStringLiteral("SMS verification isn't available yet. Contact ") + supportEmailAddress()
               + QStringLiteral(" to finish setup.");
    case EngineAPIError::Kind::rateLimited:
        return kRateLimitedMessage;
    case EngineAPIError::Kind::engineOffline:
        return kOfflineMessage;
    case EngineAPIError::Kind::timeout:
        return kTimeoutMessage;
    }
    return api->description();
}

// Reduces typed text to "+" and digits: "+1 (555) 010-0123" becomes "+15550100123", 11 digits.
// Spaces, round brackets and hyphens are dropped; any other character, such as a letter, a dot or
// a second plus, gives no number. The accepted length is 8 to 15 digits, country code included.
std::optional<QString> MobileVerification::normalizedPhone(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    if (!trimmed.startsWith(u'+'))
        return std::nullopt;
    QString digits;
    for (const QChar c : QStringView(trimmed).mid(1)) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
        else if (c != u' ' && c != u'(' && c != u')' && c != u'-')
            return std::nullopt;
    }
    if (digits.size() < 8 || digits.size() > 15)
        return std::nullopt;
    return QStringLiteral("+") + digits;
}

// Explains why normalizedPhone would refuse the text, so the two must keep the same characters and
// limits. While `asked` is false, an empty or short number is not reported, as the user may still
// be typing.
std::optional<QString> MobileVerification::phoneProblem(const QString& typed, bool asked)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return asked ? std::optional(QStringLiteral("Enter your mobile number, starting with + and the country code."))
                     : std::nullopt;
    if (!trimmed.startsWith(u'+'))
        return QStringLiteral("Start the mobile number with + and the country code, like +1 for the US.");
    qsizetype digits = 0;
    for (const QChar c : QStringView(trimmed).mid(1)) {
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c != u' ' && c != u'(' && c != u')' && c != u'-')
            return QStringLiteral("A mobile number holds only digits, spaces, brackets and hyphens after the +.");
    }
    // "+1 555" has 4 digits: no problem while typing, a problem once asked. Sixteen digits are
    // reported either way, since more typing cannot mend that.
    if (digits > 15 || (asked && digits < 8))
        return QStringLiteral("The mobile number has %1 digits; with its country code it has 8 to 15.").arg(digits);
    return std::nullopt;
}

std::optional<QString> MobileVerification::codeProblem(const QString& code, bool asked)
{
    return orvane::codeProblem(code, kSmsCode, asked);
}

// Compares with '0' to '9' instead of using QChar::isDigit, which would also accept digits of
// other scripts.
bool MobileVerification::isConfirmableCode(const QString& code)
{
    return code.size() == kSmsCode.mostDigits
           && std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool MobileVerification::canConfirm() const
{
    // Tests the same typedCode() form that confirmCode sends, so what passes here is what goes
    // out.
    return isConfirmableCode(typedCode(m_code));
}

// Asks for the signed-in account on each call, so a verified number stops counting as soon as the
// account changes, even before load() has cleared it.
bool MobileVerification::isVerified() const
{
    if (!m_loaded || !m_verifiedPhone || !m_account)
        return false;
    const auto signedIn = m_currentAccount();
    return signedIn && *signedIn == *m_account;
}

bool MobileVerification::isCurrent(const QUuid& attempt) const
{
    // Both parts are needed: the id rejects replies to replaced requests, the account rejects a
    // reply that arrives after a sign-out or switch with no new attempt begun. Two absent accounts
    // compare equal.
    return attempt == m_attempt && m_account == m_currentAccount();
}

// Runs even while busy and takes over from the request in flight, whose reply is then dropped.
// `completion` is called after a fetched card and after a failed fetch, but not when the reply is
// stale.
void MobileVerification::load(std::function<void()> completion)
{
    const auto signedIn = m_currentAccount();
    // Typed text, destination and countdown belong to one account. Reloading for the same account
    // keeps them, so a half-finished verification and its resend wait survive.
    if (m_account != signedIn) {
        setPhone(QString());
        setCode(QString());
        setSentTo(std::nullopt);
        setResendAt(distantPast());
    }
    m_attempt = QUuid::createUuid();
    m_account = signedIn;
    // Cleared before the fetch, so an earlier result is not shown as verified while the new card
    // is on its way.
    setVerifiedPhone(std::nullopt);
    setLoaded(false);
    setBusy(true);
    setError(std::nullopt);

    const QUuid attempt = m_attempt;
    m_fetch([self = QPointer(this), attempt, completion = std::move(completion)](std::optional<ContactCard> card) {
        if (!self || !self->isCurrent(attempt))
            return;
        self->setBusy(false);
        // Without a card this stays false, so sendCode refuses until a later load succeeds.
        self->setLoaded(card.has_value());
        if (!card)
            self->setError(kCheckFailedMessage);
        else if (card->phone && card->phone->verified)
            // An unverified number on the card is not offered for entry.
            self->setVerifiedPhone(card->phone->identifier);
        if (completion)
            completion();
    });
}

void MobileVerification::sendCode()
{
    // Nothing is sent before the card is known, during another request, or for a number already
    // verified.
    if (!m_loaded || m_busy || isVerified())
        return;
    const QDateTime now = m_clock->now();
    // The moment of `m_resendAt` itself is allowed; only earlier times are held back.
    if (now < m_resendAt)
        return;
    // A resend goes to the number the server reported, not to what is typed now.
    const std::optional<QString> number = m_sentTo ? m_sentTo : normalizedPhone();
    // The account is checked again here because it may have changed since load(), and the code
    // would then be requested under another account.
    if (!number || m_account != m_currentAccount())
        return;

    m_attempt = QUuid::createUuid();
    setBusy(true);
    setError(std::nullopt);
    // A code typed for the previous message is dropped, as a new one is being requested.
    setCode(QString());
    // Set before the request leaves, so a lost reply still holds the user back.
    setResendAt(now.addSecs(kResendSeconds));

    const QUuid attempt = m_attempt;
    m_send(*number, [self = QPointer(this), attempt, number = *number](RequestOutcome<QString> result) {
        if (!self || !self->isCurrent(attempt))
            return;
        // On success the number in the reply is stored, not the one sent; confirmCode later sends
        // that number and compares with it.
        self->setBusy(false);
        if (result)
            self->setSentTo(*result);
        else
            self->applySendFailure(result.error(), number);
    });
}

// Decides what a failed send means for code entry and for the countdown sendCode has already
// started. Errors that are not an EngineAPIError change neither and just set the message.
void MobileVerification::applySendFailure(const RequestError& error, const QString& number)
{
    if (const auto* api = std::get_if<EngineAPIError>(&error)) {
        switch (api->kind) {
        case EngineAPIError::Kind::engineOffline:
        case EngineAPIError::Kind::timeout:
            // The code may have gone out all the same: let the user enter it.
            setSentTo(number);
            break;
        case EngineAPIError::Kind::validationError:
        case EngineAPIError::Kind::notFound:
            // The request was turned down, so the wait is lifted and the user can correct the
            // number and send again at once.
            setResendAt(distantPast());
            break;
        case EngineAPIError::Kind::rateLimited:
            // Replaces the normal wait with the one the error gives, counted from now, or with the
            // fallback when it gives none.
            setResendAt(m_clock->now().addSecs(api->retryAfter.value_or(kRateLimitFallbackSeconds)));
            break;
        case EngineAPIError::Kind::serverError:
        case EngineAPIError::Kind::invalidResponse:
            // The countdown from sendCode keeps running, and code entry is not opened.
            break;
        }
    }
    setError(phoneVerificationMessage(error));
}

void MobileVerification::confirmCode()
{
    // `m_sentTo` is required because the code is confirmed for the number it was sent to, whatever
    // the phone field holds now.
    if (m_busy || !canConfirm() || !m_sentTo || m_account != m_currentAccount())
        return;
    m_attempt = QUuid::createUuid();
    setBusy(true);
    setError(std::nullopt);

    const QUuid attempt = m_attempt;
    const QString number = *m_sentTo;
    m_confirm(number, typedCode(m_code), [self = QPointer(this), attempt, number](RequestOutcome<QString> result) {
        if (!self || !self->isCurrent(attempt))
            return;
        if (result) {
            self->setBusy(false);
            // The comparison is exact text. A success for a different number leaves the state
            // unverified and shows the mismatch message.
            if (*result == number)
                self->setVerifiedPhone(number);
            else
                self->setError(kMismatchMessage);
            return;
        }
        // The server may have accepted the code and lost the reply: the card settles it.
        self->m_fetch([self, attempt, number, error = result.error()](std::optional<ContactCard> card) {
            // Checked a second time, because the object may be gone or the attempt replaced during
            // this fetch. Busy has stayed set since the confirmation began, so no send or second
            // confirmation could start in between.
            if (!self || !self->isCurrent(attempt))
                return;
            self->setBusy(false);
            // The card must show this very number as verified. Otherwise the user sees the
            // confirmation's error, even if the fetch itself failed.
            if (card && card->phone && card->phone->verified && card->phone->identifier == number)
                self->setVerifiedPhone(number);
            else
                self->setError(phoneVerificationMessage(error));
        });
    });
}

void MobileVerification::useDifferentNumber()
{
    if (m_busy)
        return;
    // The typed number and the resend countdown stay.
    m_attempt = QUuid::createUuid();
    // With no destination recorded, the next sendCode takes the typed number again, but still
    // waits out the countdown: 20 seconds left remain 20 seconds.
    setSentTo(std::nullopt);
    setCode(QString());
    setError(std::nullopt);
}

void MobileVerification::reloadIfAccountChanged()
{
    // Signing out and signing in also count as a change, since an absent account differs from a
    // present one.
    if (m_account != m_currentAccount())
        load();
}

// Each setter emits on its own, so an operation that calls several, such as load(), can notify
// observers between steps; a slot should not assume that the fields already agree.
void MobileVerification::setPhone(const QString& phone)
{
    if (assignChanged(m_phone, phone))
        emit changed();
}

void MobileVerification::setCode(const QString& code)
{
    if (assignChanged(m_code, code))
        emit changed();
}

void MobileVerification::setVerifiedPhone(const std::optional<QString>& value)
{
    if (assignChanged(m_verifiedPhone, value))
        emit changed();
}

void MobileVerification::setSentTo(const std::optional<QString>& value)
{
    if (assignChanged(m_sentTo, value))
        emit changed();
}

// While set, it blocks sending, confirming and changing the number, but not load().
void MobileVerification::setBusy(bool value)
{
    if (assignChanged(m_busy, value))
        emit changed();
}

void MobileVerification::setLoaded(bool value)
{
    if (assignChanged(m_loaded, value))
        emit changed();
}

void MobileVerification::setError(const std::optional<QString>& value)
{
    if (assignChanged(m_error, value))
        emit changed();
}

// Emits when the deadline is moved, not when it passes, so a visible countdown needs its own
// timer.
void MobileVerification::setResendAt(const QDateTime& value)
{
    if (assignChanged(m_resendAt, value))
        emit changed();
}

} // namespace orvane
