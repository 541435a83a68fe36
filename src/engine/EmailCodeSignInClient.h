#pragma once

#include "session/AuthSessionStore.h"
#include "session/HttpExchange.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <utility>

namespace orvane {

// Signs the user in with a one-time code sent by e-mail. Both calls go to the cloud API's sign-in relay without a
// bearer token; a verified code's session is written to the shared session file. Lives on the GUI thread.
class EmailCodeSignInClient : public QObject {
    Q_OBJECT
public:
    // Success, or the sentence to show the user.
    using Completion = std::function<void(std::expected<void, QString>)>;

    EmailCodeSignInClient(QString baseURL, AuthSessionStore store, QObject* parent = nullptr);

    // Asks the server to e-mail a code to `email` (sent as given).
    void sendCode(const QString& email, Completion completion);
    // Sends the address and the code; on success the new session is stored.
    // Each call supersedes the calls before it: only the latest call's reply reaches its completion, and a completion
    // runs at most once, synchronously when nothing was sent.
    void verify(const QString& email, const QString& code, Completion completion);

    // "This alpha is invite-only." for an "invite_only" error, else the reply's `detail` text, else `fallback`.
    static QString errorMessage(const std::optional<QJsonObject>& reply, const QString& fallback);

    // POST base URL + "/auth/supabase/" + `path` with `body` as a JSON object of texts; absent when that is no valid
    // URL.
    std::optional<ExchangeRequest> makeRequest(const QString& path,
                                               const QList<std::pair<QString, QString>>& body) const;

    // The id of the latest call; cleared by a successful verification.
    const std::optional<QString>& currentAttempt() const { return m_currentAttempt; }
    // Ends the attempt under way: a reply still in flight reaches no completion.
    void clearCurrentAttempt() { m_currentAttempt.reset(); }
    const QString& baseURL() const { return m_baseURL; }
    const AuthSessionStore& store() const { return m_store; }

    static constexpr std::chrono::seconds kTimeout{15};
    static const QString kInvalidURL;   // "Invalid URL"
    static const QString kSendFailed;   // "Could not send the code. Please retry."
    static const QString kVerifyFailed; // "That code is invalid or expired. Request a new code."
    static const QString kInviteOnly;   // "This alpha is invite-only."

private:
    QString beginAttempt();
    void send(ExchangeRequest request, const QString& attempt,
              std::function<void(const HttpExchange&, const std::optional<QJsonObject>&)> handle);
    void finishVerify(const HttpExchange& exchange, const std::optional<QJsonObject>& reply,
                      const std::optional<AuthSessionSnapshot>& before, const Completion& completion);

    std::optional<QString> m_currentAttempt;
    QString m_baseURL;
    AuthSessionStore m_store;
};

} // namespace orvane
