/*
 * Runs the two steps of signing in with an e-mailed code against the relay. Each step starts a new
 * attempt id, builds a POST and hands it to send(), which drops the reply if a later call has
 * replaced that id. sendCode() then needs just a confirming status, while verify() first records
 * the stored session and finishVerify() saves the new tokens against that record. Failures reach
 * the completion as a sentence for the user.
 */
#include "engine/EmailCodeSignInClient.h"

#include "foundation/json/Json.h"
#include "foundation/strict/Strict.h"
#include "session/ClientIdentity.h"

#include <QPointer>
#include <QUrl>

namespace orvane {

namespace {

const QString kSignInRelay = QStringLiteral("/auth/supabase/");

// Only a JSON object counts as a reply; no body, other JSON or no JSON at all is none.
std::optional<QJsonObject> replyObject(const QByteArray& body)
{
    if (auto object = json::decodeBytes<QJsonObject>(body))
        return std::move(*object);
    return std::nullopt;
}

bool isOK(const HttpExchange& exchange)
{
    // Exactly 200 is accepted; another success status such as 204 counts as a failure.
    return exchange.isHttpResponse && exchange.status == 200;
}

// An empty object is treated like no reply, so {} leads to the fallback message.
bool hasMembers(const std::optional<QJsonObject>& reply)
{
    return reply && !reply->isEmpty();
}

} // namespace

const QString EmailCodeSignInClient::kInvalidURL = QStringLiteral("Invalid URL");
const QString EmailCodeSignInClient::kSendFailed = QStringLiteral("Could not send the code. Please retry.");
const QString EmailCodeSignInClient::kVerifyFailed = QStringLiteral(
    "That code is invalid or expired. Request a new code.");
const QString EmailCodeSignInClient::kInviteOnly = QStringLiteral("This alpha is invite-only.");

EmailCodeSignInClient::EmailCodeSignInClient(QString baseURL, AuthSessionStore store, QObject* parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_store(std::move(store))
{
}

// The invite-only error is looked at first, so {"error": "invite_only", "detail": "x"} gives
// kInviteOnly and not "x". A `detail` that is not a text is ignored.
QString EmailCodeSignInClient::errorMessage(const std::optional<QJsonObject>& reply, const QString& fallback)
{
    if (!hasMembers(reply))
        return fallback;
    const QJsonValue error = reply->value(QStringLiteral("error"));
    if (error.isString() && error.toString() == u"invite_only")
        return kInviteOnly;
    const QJsonValue detail = reply->value(QStringLiteral("detail"));
    if (detail.isString())
        return detail.toString();
    return fallback;
}

std::optional<ExchangeRequest> EmailCodeSignInClient::makeRequest(const QString& path,
                                                                  const QList<std::pair<QString, QString>>& body) const
{
    // The base URL is taken as written: no slash added or removed.
    const QUrl url(m_baseURL + kSignInRelay + path, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QJsonObject object;
    // Inserting a key that is already present replaces its value, so for a repeated key the last
    // pair wins.
    for (const auto& [key, value] : body)
        object.insert(key, value);
    ExchangeRequest request;
    request.request = QNetworkRequest(url);
    applyClientIdentityHeaders(request.request);
    // Set after the identity headers, so this content type replaces one that they might have set.
    request.request.setRawHeader("Content-Type", "application/json");
    request.method = "POST";
    request.body = json::compactBytes(object);
    request.timeout = kTimeout;
    return request;
}

// Overwriting the stored id is what supersedes an earlier call: the earlier request is not
// cancelled, but its reply no longer matches in send(). Both public calls do this first, so even
// one that fails before sending overtakes its predecessor.
QString EmailCodeSignInClient::beginAttempt()
{
    const QString attempt = strict::newUuidString();
    m_currentAttempt = attempt;
    return attempt;
}

void EmailCodeSignInClient::send(ExchangeRequest request, const QString& attempt,
                                 std::function<void(const HttpExchange&, const std::optional<QJsonObject>&)> handle)
{
    // The guarded pointer becomes null when the client is destroyed, so the callback can test it
    // before touching a member. The attempt id is captured by value for comparison with whichever
    // id is current when the reply arrives.
    QPointer<EmailCodeSignInClient> client(this);
    startExchange(std::move(request), [client, attempt, handle = std::move(handle)](HttpExchange exchange) {
        // A reply for a client that is gone, or overtaken by a later call, is dropped unseen.
        if (!client || client->m_currentAttempt != attempt)
            return;
        handle(exchange, replyObject(exchange.body));
    });
}

void EmailCodeSignInClient::sendCode(const QString& email, Completion completion)
{
    const QString attempt = beginAttempt();
    auto request = makeRequest(QStringLiteral("login"), {{QStringLiteral("email"), email}});
    if (!request) {
        completion(std::unexpected(kInvalidURL));
        return;
    }
    send(std::move(*request), attempt,
         [completion = std::move(completion)](const HttpExchange& exchange, const std::optional<QJsonObject>& reply) {
             // A 200 alone is not success: the "status" member must also be exactly this text. A
             // 200 with another status ends in the error branch, where a `detail` text takes
             // precedence over the fallback.
             const bool sent = isOK(exchange) && reply
                               && reply->value(QStringLiteral("status"))
                                      == QJsonValue(QStringLiteral("magic_link_sent"));
             if (sent)
                 completion({});
             else
                 completion(std::unexpected(errorMessage(reply, kSendFailed)));
         });
}

void EmailCodeSignInClient::verify(const QString& email, const QString& code, Completion completion)
{
    const QString attempt = beginAttempt();
    auto request = makeRequest(QStringLiteral("verify-otp"),
                               {{QStringLiteral("email"), email}, {QStringLiteral("token"), code}});
    if (!request) {
        completion(std::unexpected(kInvalidURL));
        return;
    }

    // The session as it was before the code went out: storing the new one only replaces that. The lock is held for
    // the read alone, never across the request.
    std::optional<AuthSessionSnapshot> before;
    {
        // The inner block ends the lock's lifetime before the request starts. If locking or
        // reading fails, the code is not sent at all, and the completion receives the store's own
        // description.
        auto lock = m_store.lockSessionFile();
        if (!lock) {
            completion(std::unexpected(lock.error().description()));
            return;
        }
        auto current = m_store.readSnapshot();
        if (!current) {
            completion(std::unexpected(current.error().description()));
            return;
        }
        before = std::move(*current);
    }

    // `send` calls back only while this client exists.
    send(std::move(*request), attempt,
         [this, before, completion = std::move(completion)](const HttpExchange& exchange,
                                                            const std::optional<QJsonObject>& reply) {
             finishVerify(exchange, reply, before, completion);
         });
}

// Decides whether the reply proves a sign-in and stores its tokens. The completion runs once on
// each path: after a refused reply, after a failed save, or after a successful one.
void EmailCodeSignInClient::finishVerify(const HttpExchange& exchange, const std::optional<QJsonObject>& reply,
                                         const std::optional<AuthSessionSnapshot>& before, const Completion& completion)
{
    // With no reply both values are JSON null, so the isString() tests below fail without a
    // separate case.
    const QJsonValue accessToken = reply ? reply->value(QStringLiteral("access_token")) : QJsonValue();
    const QJsonValue refreshToken = reply ? reply->value(QStringLiteral("refresh_token")) : QJsonValue();
    // The comparison is with the Boolean true, so the text "true" or the number 1 does not count
    // as authenticated. Testing hasMembers() first also keeps the dereference of `reply` valid.
    const bool verified = isOK(exchange) && hasMembers(reply)
                          && reply->value(QStringLiteral("authenticated")) == QJsonValue(true) && accessToken.isString()
                          && refreshToken.isString();
    if (!verified) {
        completion(std::unexpected(errorMessage(reply, kVerifyFailed)));
        return;
    }
    // The snapshot taken before the request goes along with the tokens, so the store can tell
    // whether the session has changed in the meantime. A failed save is reported as a failed
    // sign-in although the server accepted the code.
    if (auto saved = m_store.saveSignIn(accessToken.toString(), refreshToken.toString(), before); !saved) {
        completion(std::unexpected(saved.error().description()));
        return;
    }
    // Cleared before the completion runs: if the completion starts another call, a later reset
    // would wipe that call's id and its reply would be dropped.
    m_currentAttempt.reset();
    completion({});
}

} // namespace orvane
