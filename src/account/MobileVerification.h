#pragma once

#include "engine/EngineStatus.h"
#include "session/RequestOutcome.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Clock;
class EngineClient;

// Proves the signed-in user's mobile number with a six-digit SMS code. The model never talks to the
// network itself: four callbacks say who is signed in, read the contact card, send and confirm a
// code. Every reply is matched against the operation that started it and against the account
// signed in when it arrives; anything stale is dropped. No timers: the resend countdown is the view's.
class MobileVerification : public QObject {
    Q_OBJECT
public:
    using CurrentAccount = std::function<std::optional<QString>()>;
    using CardCompletion = std::function<void(std::optional<ContactCard>)>;
    using Fetch = std::function<void(CardCompletion)>;
    // The number as the server keeps it, or why not.
    using PhoneCompletion = std::function<void(RequestOutcome<QString>)>;
    using Send = std::function<void(const QString& phone, PhoneCompletion)>;
    using Confirm = std::function<void(const QString& phone, const QString& code, PhoneCompletion)>;

    static const QString kCheckFailedMessage;
    static const QString kMismatchMessage;
    static const QString kRateLimitedMessage;
    static const QString kOfflineMessage;
    static const QString kTimeoutMessage;
    static constexpr qint64 kResendSeconds = 60;
    static constexpr qint64 kRateLimitFallbackSeconds = 3600;
    // No code may be requested before `resendAt`; this is "any time".
    static QDateTime distantPast();

    MobileVerification(CurrentAccount currentAccount, Fetch fetch, Send send, Confirm confirm,
                       std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);

    // The live wiring: the session file read afresh on each call, and the client's contact-card and
    // phone-messaging calls.
    static std::optional<QString> liveCurrentAccount();
    static Fetch liveFetch(EngineClient& client);
    static Send liveSend(EngineClient& client);
    static Confirm liveConfirm(EngineClient& client);
    // A model over the shared client.
    static std::unique_ptr<MobileVerification> makeLive(QObject* parent = nullptr);

    // The sentence the user sees for a failed send, confirm or unlink.
    static QString phoneVerificationMessage(const RequestError& error);

    // "+" and 8 to 15 digits, from a number typed with spaces, parentheses and hyphens; none otherwise.
    static std::optional<QString> normalizedPhone(const QString& typed);
    // Exactly six ASCII digits, untrimmed.
    static bool isConfirmableCode(const QString& code);
    // Why `typed` gives no number, naming the fix; none when it gives one. Until `asked` (the user pressed Return) an
    // empty or still too short number is not said, as the user may be typing it.
    static std::optional<QString> phoneProblem(const QString& typed, bool asked);
    // Why `code` (the blanks around it aside) cannot be confirmed; the same rule for a code still being typed.
    static std::optional<QString> codeProblem(const QString& code, bool asked);

    const QString& phone() const { return m_phone; }
    void setPhone(const QString& phone);
    const QString& code() const { return m_code; }
    void setCode(const QString& code);
    const std::optional<QString>& verifiedPhone() const { return m_verifiedPhone; }
    const std::optional<QString>& sentTo() const { return m_sentTo; }
    bool busy() const { return m_busy; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString>& error() const { return m_error; }
    const QDateTime& resendAt() const { return m_resendAt; }

    const std::optional<QString>& account() const { return m_account; }
    const QUuid& attempt() const { return m_attempt; }
    const std::shared_ptr<Clock>& clock() const { return m_clock; }

    bool isVerified() const;
    std::optional<QString> normalizedPhone() const { return normalizedPhone(m_phone); }
    // The code as typed, without the blanks a paste brings around it, is six digits.
    bool canConfirm() const;

    // `completion` runs after a current card reply has been applied, never for a stale one.
    void load(std::function<void()> completion = {});
    void sendCode();
    void confirmCode();
    void useDifferentNumber();
    void reloadIfAccountChanged();

signals:
    // Any published property changed.
    void changed();

private:
    bool isCurrent(const QUuid& attempt) const;
    void applySendFailure(const RequestError& error, const QString& number);
    void setVerifiedPhone(const std::optional<QString>& value);
    void setSentTo(const std::optional<QString>& value);
    void setBusy(bool value);
    void setLoaded(bool value);
    void setError(const std::optional<QString>& value);
    void setResendAt(const QDateTime& value);

    CurrentAccount m_currentAccount;
    Fetch m_fetch;
    Send m_send;
    Confirm m_confirm;
    std::shared_ptr<Clock> m_clock;

    QString m_phone;
    QString m_code;
    std::optional<QString> m_verifiedPhone;
    std::optional<QString> m_sentTo;
    bool m_busy = false;
    bool m_loaded = false;
    std::optional<QString> m_error;
    QDateTime m_resendAt = distantPast();

    std::optional<QString> m_account;
    QUuid m_attempt = QUuid::createUuid();
};

} // namespace orvane
