// Gmail connection and the small sign-in operations around it.
#include "engine/EngineClient.h"

#include "engine/EmailCodeSignInClient.h"
#include "engine/GmailCallbackOutcome.h"
#include "foundation/text/UrlEncoding.h"
#include "graph/OAuthHealth.h"
#include "session/ApiLogger.h"

namespace orvane {

// Each Gmail or sign-in operation here sends its request and boils the outcome down to what its
// caller needs: a flag, an optional value or a callback outcome. Connecting an account takes two
// calls in order: fetchGmailHandoffURL sends a code challenge and gets the address to open, then
// completeGmailOAuth sends the returned code with the matching verifier. The operations that only
// need a yes or no share this adapter, which drops both the reply's body and the error.
EngineClient::JSONCompletion EngineClient::succeeded(std::function<void(bool)> completion)
{
    return
        [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) { completion(outcome.has_value()); };
}

// The challenge and verifier are the two halves of a PKCE pair, so the caller must keep the
// verifier until completeGmailOAuth. An absent or empty email adds no parameter, leaving two query
// items.
QString EngineClient::gmailHandoffPath(const std::optional<QString>& email, const QString& codeChallenge)
{
    QueryItems items{{QStringLiteral("handoff"), QStringLiteral("app")},
                     {QStringLiteral("code_challenge"), codeChallenge}};
    if (email && !email->isEmpty())
        items.append({QStringLiteral("email"), *email});
    return withQuery(QStringLiteral("/auth/gmail/url"), items);
}

void EngineClient::fetchGmailHandoffURL(const std::optional<QString>& email, const QString& codeChallenge,
                                        std::function<void(std::optional<QString>)> completion)
{
    requestJSON(QStringLiteral("GET"), gmailHandoffPath(email, codeChallenge), std::nullopt, RequestTimeout::s10, true,
                {}, [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    // A failed request, a missing field and a field that isn't a string all end as
                    // nothing. An empty string is still passed on as a value.
                    const QJsonValue url = outcome ? outcome->value(QStringLiteral("url")) : QJsonValue();
                    completion(url.isString() ? std::optional(url.toString()) : std::nullopt);
                });
}

void EngineClient::completeGmailOAuth(const QString& code, const QString& state, const QString& codeVerifier,
                                      std::function<void(GmailCallbackOutcome)> completion)
{
    const QJsonObject body{{QStringLiteral("code"), code},
                           {QStringLiteral("state"), state},
                           {QStringLiteral("code_verifier"), codeVerifier}};
    // An OAuth authorization code can be redeemed only once, so false is passed here, as in
    // signOutOnServer, to send the request once.
    requestJSON(QStringLiteral("POST"), QStringLiteral("/auth/gmail/callback"), body, RequestTimeout::s45, false, {},
                [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    // The whole outcome goes to the classifier, errors included, so the caller
                    // gets a GmailCallbackOutcome for a failed request too.
                    completion(gmailCallbackOutcome(outcome));
                });
}

// A flag without a value is left out of the body, which keeps "not given" apart from false. With
// sync true, context absent and commerce false, the body holds the account, sync_enabled true and
// use_for_commerce false.
void EngineClient::updateGmailAccountSettings(const QString& accountEmail, std::optional<bool> syncEnabled,
                                              std::optional<bool> useForContext, std::optional<bool> useForCommerce,
                                              std::function<void(bool)> completion)
{
    QJsonObject body{{QStringLiteral("account_email"), accountEmail}};
    if (syncEnabled)
        body.insert(QStringLiteral("sync_enabled"), *syncEnabled);
    if (useForContext)
        body.insert(QStringLiteral("use_for_context"), *useForContext);
    if (useForCommerce)
        body.insert(QStringLiteral("use_for_commerce"), *useForCommerce);
    requestJSON(QStringLiteral("POST"), QStringLiteral("/auth/gmail/account/settings"), body, RequestTimeout::s10, true,
                {}, succeeded(std::move(completion)));
}

void EngineClient::disconnectGmailAccount(const QString& accountEmail, std::function<void(bool)> completion)
{
    requestJSON(QStringLiteral("POST"), QStringLiteral("/auth/gmail/account/disconnect"),
                QJsonObject{{QStringLiteral("account_email"), accountEmail}}, RequestTimeout::s10, true, {},
                succeeded(std::move(completion)));
}

// Nothing means that the health could not be read, not that it is bad; the reason goes to the log.
void EngineClient::fetchOAuthHealth(std::function<void(std::optional<OAuthHealth>)> completion)
{
    request<OAuthHealth>(QStringLiteral("GET"), QStringLiteral("/oauth/health"), std::nullopt, RequestTimeout::s10,
                         true, {}, [completion = std::move(completion)](RequestOutcome<OAuthHealth> outcome) {
                             if (!outcome) {
                                 logRequestFailure(QStringLiteral("oauth/health error: "), outcome.error());
                                 completion(std::nullopt);
                                 return;
                             }
                             completion(std::move(*outcome));
                         });
}

// The reply is handed on undecoded, and a failure becomes nothing without a log entry, unlike in
// fetchOAuthHealth.
void EngineClient::fetchAuthStatus(std::function<void(std::optional<QJsonObject>)> completion)
{
    requestJSON(QStringLiteral("GET"), QStringLiteral("/auth/status"), std::nullopt, RequestTimeout::s10, true, {},
                [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    completion(outcome ? std::optional(std::move(*outcome)) : std::nullopt);
                });
}

// Only tells the server: the locally stored session is not touched here, whatever the answer.
void EngineClient::signOutOnServer(std::function<void(bool)> completion)
{
    // No body at all, and sent once.
    requestJSON(QStringLiteral("POST"), QStringLiteral("/auth/supabase/logout"), std::nullopt, RequestTimeout::s10,
                false, {}, succeeded(std::move(completion)));
}

void EngineClient::verifyEmailCode(const QString& email, const QString& code,
                                   std::function<void(std::expected<void, QString>)> completion)
{
    QPointer<EngineClient> client(this);
    emailCodeSignIn().verify(email, code,
                             [client, completion = std::move(completion)](std::expected<void, QString> result) {
                                 // The auth state reload starts before the caller hears of the
                                 // success. If the client is gone the reload is skipped, but the
                                 // result is still delivered.
                                 if (result && client)
                                     client->loadAuthState();
                                 completion(std::move(result));
                             });
}

} // namespace orvane
