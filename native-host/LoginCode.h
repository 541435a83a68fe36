#pragma once

#include "HostKeychainAccess.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

namespace orvane {

// A store's sign-in code for one checkout job, as the agent leaves it in the keychain.
class LoginCode {
public:
    // How long after it was received or offered a code may be handed out.
    static constexpr double lifetime = 180;

    static std::optional<LoginCode> fromJson(const QByteArray& data);

    const QString& jobID() const { return m_jobID; }
    const QString& runID() const { return m_runID; }
    const QString& userID() const { return m_userID; }
    const QString& merchantDomain() const { return m_merchantDomain; }
    const QString& code() const { return m_code; }
    double receivedAt() const { return m_receivedAt; }
    double offeredAt() const { return m_offeredAt; }
    double expiresAt() const { return m_expiresAt; }

    // The code belongs to that job, run, user and store.
    bool matches(const QString& jobID, const QString& runID, const QString& userID,
                 const QString& merchantOrigin) const;

    friend bool operator==(const LoginCode&, const LoginCode&) = default;

private:
    QString m_jobID;
    QString m_runID;
    QString m_userID;
    QString m_merchantDomain;
    QString m_code;
    double m_receivedAt = 0;
    double m_offeredAt = 0;
    double m_expiresAt = 0;
};

struct LoginCodeStore {
    static constexpr const char* codePrefix = "otp:";
    static constexpr const char* decisionPrefix = "otp_decision:";

    struct NoRecord {};
    struct Unreadable {};
    using Outcome = std::variant<NoRecord, Unreadable, LoginCode>;

    QString codeService;
    KeychainServiceRead read;
    KeychainServiceClaim claim;

    static LoginCodeStore live(const QString& codeService);

    static QString codeAccount(const QString& jobID);
    static QString decisionAccount(const QString& jobID);

    // Reads the job's record; claims nothing.
    std::expected<Outcome, MandateError> code(const QString& jobID) const;
};

} // namespace orvane
