// The Gmail hand-off as the hosted service runs it (hand-off URL, consent, code exchange with PKCE), the
// per-address switches, and the account status that lists the connected sources.
//
// Authorization codes and verifiers are secrets: they are kept only as digests and never logged.
#include "EngineService.h"
#include "Jwt.h"
#include "routes/RouteBody.h"
#include "routes/Routes.h"

#include "foundation/text/UrlEncoding.h"

#include <QCryptographicHash>
#include <QJsonArray>

namespace orvane::engine {

namespace {

constexpr qint64 kHandoffLifetime = 600; // seconds
const QString kRedirectURI = QStringLiteral("orvane://gmail-oauth");

QByteArray digest(const QString& secret)
{
    return QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256);
}

// The S256 challenge of a PKCE verifier: base64url of its SHA-256, no padding.
QString s256(const QString& verifier)
{
    return QString::fromLatin1(
        digest(verifier).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isBase64Url(const QString& text)
{
    for (QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    }
    return !text.isEmpty();
}

EngineReply invalidGrant()
{
    return errorReply(400, QStringLiteral("invalid_grant"),
                      QStringLiteral("The Gmail sign-in could not be confirmed."));
}

// The hand-off URL points at this engine's consent step, shaped like the provider's authorization URL.
EngineReply handoffURL(EngineService& service, const RouteCall& call)
{
    const QUrlQuery& query = call.request.query;
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    // RFC 7636: an S256 challenge is 43 characters of base64url.
    if (challenge.size() != 43 || !isBase64Url(challenge))
        return errorReply(422, QStringLiteral("invalid_request"),
                          QStringLiteral("code_challenge must be an S256 challenge."));
    QString email = query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed().toLower();
    if (email.isEmpty())
        email = call.caller->email;

    const GmailHandoffRow handoff{
        randomToken(), call.caller->userId, challenge, email, {}, service.nowSeconds() + kHandoffLifetime};
    if (auto r = service.store().putGmailHandoff(handoff); !r)
        return storageFailure(r.error());
    // The consent page is this engine's own, on the scheme and address the app reached it at.
    const QString origin = QStringLiteral("http://") + QString::fromLatin1(call.request.header("host"));
    const QString url = withQuery(
        origin + QStringLiteral("/auth/gmail/consent"),
        {{QStringLiteral("response_type"), QStringLiteral("code")},
         {QStringLiteral("redirect_uri"), kRedirectURI},
         {QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/gmail.readonly")},
         {QStringLiteral("state"), handoff.state},
         {QStringLiteral("code_challenge"), challenge},
         {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
         {QStringLiteral("login_hint"), email}});
    return jsonReply({{QStringLiteral("url"), url}});
}

// The hand-off a browser request names by its state; an error reply when it is unknown or has expired.
std::expected<GmailHandoffRow, EngineReply> liveHandoff(EngineService& service, const RouteCall& call)
{
    const QString state = call.request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    auto handoff = service.store().gmailHandoff(state);
    if (!handoff)
        return std::unexpected(storageFailure(handoff.error()));
    if (state.isEmpty() || !*handoff || (*handoff)->expiresAt <= service.nowSeconds())
        return std::unexpected(
            errorReply(400, QStringLiteral("invalid_request"), QStringLiteral("This sign-in link has expired.")));
    return **handoff;
}

EngineReply redirectToApp(const QList<QPair<QString, QString>>& items)
{
    EngineReply reply;
    reply.status = 302;
    reply.setHeader("Location", withQuery(kRedirectURI, items).toUtf8());
    return reply;
}

// Stands in for the provider's consent page in the browser: which address asks for what, and two choices.
EngineReply consent(EngineService& service, const RouteCall& call)
{
    const auto handoff = liveHandoff(service, call);
    if (!handoff)
        return handoff.error();
    const QString state = QString::fromLatin1(QUrl::toPercentEncoding(handoff->state));
    const QString email = handoff->email.toHtmlEscaped();
    EngineReply reply;
    reply.setHeader("Content-Type", "text/html; charset=utf-8");
    reply.body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in with Google</title>"
                                "</head><body><h1>Nembry wants to read your Gmail</h1>"
                                "<p>Nembry will be able to read your messages and receipts (read only).</p>"
                                "<form action=\"/auth/gmail/consent/allow\" method=\"get\">"
                                "<input type=\"hidden\" name=\"state\" value=\"%2\">"
                                "<label>Google account <input type=\"email\" name=\"email\" value=\"%1\"></label> "
                                "<button type=\"submit\">Allow</button></form>"
                                "<p><a href=\"/auth/gmail/consent/allow?state=%2\">Allow</a> "
                                "<a href=\"/auth/gmail/consent/deny?state=%2\">Cancel</a></p></body></html>")
                     .arg(email, state)
                     .toUtf8();
    return reply;
}

// The user allowed: a code for the hand-off, and the browser goes back to the app with it.
EngineReply consentAllowed(EngineService& service, const RouteCall& call)
{
    auto handoff = liveHandoff(service, call);
    if (!handoff)
        return handoff.error();
    // The account the user picked on the page, when another than the one the app suggested.
    const QString picked =
        call.request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed().toLower();
    if (!picked.isEmpty()) {
        if (!picked.contains(u'@') || picked.startsWith(u'@') || picked.endsWith(u'@'))
            return errorReply(400, QStringLiteral("invalid_request"), QStringLiteral("That is not an e-mail address."));
        handoff->email = picked;
    }
    const QString code = randomToken();
    handoff->codeHash = digest(code);
    if (auto r = service.store().putGmailHandoff(*handoff); !r)
        return storageFailure(r.error());
    return redirectToApp({{QStringLiteral("state"), handoff->state}, {QStringLiteral("code"), code}});
}

// The user cancelled: the browser goes back to the app with the provider's error, and the hand-off is spent.
EngineReply consentDenied(EngineService& service, const RouteCall& call)
{
    auto handoff = liveHandoff(service, call);
    if (!handoff)
        return handoff.error();
    if (auto r = service.store().deleteGmailHandoff(handoff->state); !r)
        return storageFailure(r.error());
    return redirectToApp(
        {{QStringLiteral("state"), handoff->state}, {QStringLiteral("error"), QStringLiteral("access_denied")}});
}

std::expected<void, StoreError> connectGmail(EngineStore& store, const QString& userId, const QString& email)
{
    auto sources = store.sourcesConnected(userId);
    if (!sources)
        return std::unexpected(sources.error());
    auto existing = store.gmailAccount(userId, email);
    if (!existing)
        return std::unexpected(existing.error());
    if (auto r = store.putGmailAccount(userId, existing->value_or(GmailAccountRow{email})); !r)
        return r;
    const QString source = kGmailSourcePrefix + email;
    if (sources->contains(source))
        return {};
    return store.setSourcesConnected(userId, *sources + QStringList{source});
}

// The code exchange: the code must be the one issued for this state, the state the caller's and unexpired,
// and the verifier's S256 the challenge of the hand-off. A state is good for one exchange, right or wrong.
EngineReply callback(EngineService& service, const RouteCall& call)
{
    const auto code = requiredText(call.body, QStringLiteral("code"));
    if (!code)
        return code.error();
    const auto state = requiredText(call.body, QStringLiteral("state"));
    if (!state)
        return state.error();
    const auto verifier = requiredText(call.body, QStringLiteral("code_verifier"));
    if (!verifier)
        return verifier.error();

    EngineStore& store = service.store();
    std::optional<EngineReply> failure;
    QString email;
    const bool committed = store.transaction([&] {
        auto handoff = store.gmailHandoff(*state);
        if (!handoff) {
            failure = storageFailure(handoff.error());
            return false;
        }
        if (!*handoff || (*handoff)->userId != call.caller->userId) {
            failure = invalidGrant();
            return false;
        }
        if (auto r = store.deleteGmailHandoff(*state); !r) {
            failure = storageFailure(r.error());
            return false;
        }
        const GmailHandoffRow& h = **handoff;
        const bool valid = h.expiresAt > service.nowSeconds() && !h.codeHash.isEmpty()
                           && constantTimeEquals(h.codeHash, digest(*code))
                           && constantTimeEquals(s256(*verifier).toLatin1(), h.codeChallenge.toLatin1());
        if (!valid) {
            // The spent state must stay spent.
            failure = invalidGrant();
            return true;
        }
        if (auto r = connectGmail(store, h.userId, h.email); !r) {
            failure = storageFailure(r.error());
            return false;
        }
        email = h.email;
        return true;
    });
    if (failure)
        return *failure;
    if (!committed)
        return storageFailure(StoreError{QStringLiteral("the Gmail connection was not saved")});
    return jsonReply({{QStringLiteral("connected"), true}, {QStringLiteral("account_email"), email}});
}

// The address named by the body, when it is one of the caller's connected ones.
std::expected<GmailAccountRow, EngineReply> connectedAccount(EngineService& service, const RouteCall& call)
{
    const auto email = requiredText(call.body, QStringLiteral("account_email"));
    if (!email)
        return std::unexpected(email.error());
    auto accounts = service.store().connectedGmailAccounts(call.caller->userId);
    if (!accounts)
        return std::unexpected(storageFailure(accounts.error()));
    for (const GmailAccountRow& account : *accounts) {
        if (account.email == *email)
            return account;
    }
    return std::unexpected(
        errorReply(404, QStringLiteral("not_connected"), QStringLiteral("That Gmail account is not connected.")));
}

EngineReply accountSettings(EngineService& service, const RouteCall& call)
{
    auto account = connectedAccount(service, call);
    if (!account)
        return account.error();
    GmailAccountRow next = *account;
    for (const auto& [key, member] :
         {std::pair{QStringLiteral("sync_enabled"), &GmailAccountRow::syncEnabled},
          std::pair{QStringLiteral("use_for_context"), &GmailAccountRow::useForContext},
          std::pair{QStringLiteral("use_for_commerce"), &GmailAccountRow::useForCommerce}}) {
        const auto value = optionalBool(call.body, key);
        if (!value)
            return value.error();
        if (*value)
            next.*member = **value;
    }
    if (auto r = service.store().putGmailAccount(call.caller->userId, next); !r)
        return storageFailure(r.error());
    return jsonReply({{QStringLiteral("account"), next.json()}});
}

EngineReply accountDisconnect(EngineService& service, const RouteCall& call)
{
    auto account = connectedAccount(service, call);
    if (!account)
        return account.error();
    EngineStore& store = service.store();
    const QString& user = call.caller->userId;
    std::optional<StoreError> failure;
    const bool removed = store.transaction([&] {
        auto sources = store.sourcesConnected(user);
        if (!sources) {
            failure = sources.error();
            return false;
        }
        sources->removeAll(kGmailSourcePrefix + account->email);
        if (auto r = store.setSourcesConnected(user, *sources); !r) {
            failure = r.error();
            return false;
        }
        if (auto r = store.removeGmailAccount(user, account->email); !r) {
            failure = r.error();
            return false;
        }
        return true;
    });
    if (!removed)
        return storageFailure(failure.value_or(StoreError{QStringLiteral("the Gmail disconnection was not saved")}));
    return jsonReply({{QStringLiteral("disconnected"), true}, {QStringLiteral("account_email"), account->email}});
}

// The connected sources as the account manager reads them: Gmail with its addresses, the local sources by
// whether the agent reported them.
EngineReply authStatus(EngineService& service, const RouteCall& call)
{
    const QString& user = call.caller->userId;
    auto sources = service.store().sourcesConnected(user);
    if (!sources)
        return storageFailure(sources.error());
    auto accounts = service.store().connectedGmailAccounts(user);
    if (!accounts)
        return storageFailure(accounts.error());
    auto messages = service.store().channelMessages(user);
    if (!messages)
        return storageFailure(messages.error());
    // The mail read so far came through the account that synced; one added later has read nothing yet.
    auto synced = service.store().syncedGmailSource(user);
    if (!synced)
        return storageFailure(synced.error());

    QJsonArray list;
    for (const GmailAccountRow& account : *accounts) {
        QJsonObject entry = account.json();
        entry.insert(QStringLiteral("message_count"), *synced == kGmailSourcePrefix + account.email
                                                          ? messages->value(QStringLiteral("gmail")).count
                                                          : 0);
        entry.insert(QStringLiteral("needs_reconnect"), false);
        list.append(entry);
    }
    QJsonObject gmail{{QStringLiteral("connected"), !accounts->isEmpty()},
                      {QStringLiteral("connect_available"), true},
                      {QStringLiteral("accounts"), list}};
    if (!accounts->isEmpty())
        gmail.insert(QStringLiteral("email"), accounts->first().email);
    QJsonObject body{{QStringLiteral("gmail"), gmail}};
    for (const char* source : {"imessage", "whatsapp", "safari", "chrome", "chrome_ext", "tabs"})
        body.insert(QLatin1String(source),
                    QJsonObject{{QStringLiteral("available"), sources->contains(QLatin1String(source))}});
    return jsonReply(body);
}

} // namespace

void registerGmailRoutes(EngineService& service)
{
    RouteTable& t = service.routes();
    t.add({"GET", QStringLiteral("/auth/gmail/url"), Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return handoffURL(service, call); }});
    // Reached by the browser, which carries no token: the state is the credential.
    t.add({"GET", QStringLiteral("/auth/gmail/consent"), Access::Public, BodyKind::Ignored,
           [&service](const RouteCall& call) { return consent(service, call); }});
    t.add({"GET", QStringLiteral("/auth/gmail/consent/allow"), Access::Public, BodyKind::Ignored,
           [&service](const RouteCall& call) { return consentAllowed(service, call); }});
    t.add({"GET", QStringLiteral("/auth/gmail/consent/deny"), Access::Public, BodyKind::Ignored,
           [&service](const RouteCall& call) { return consentDenied(service, call); }});
    t.add({"POST", QStringLiteral("/auth/gmail/callback"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return callback(service, call); }});
    t.add({"POST", QStringLiteral("/auth/gmail/account/settings"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return accountSettings(service, call); }});
    t.add({"POST", QStringLiteral("/auth/gmail/account/disconnect"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return accountDisconnect(service, call); }});
    t.add({"GET", QStringLiteral("/auth/status"), Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return authStatus(service, call); }});
}

} // namespace orvane::engine
