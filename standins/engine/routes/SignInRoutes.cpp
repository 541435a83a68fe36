/*
 * Signs accounts in with a code sent to an e-mail address and keeps their sessions going. A code
 * is stored as a keyed digest and then delivered; verifying it finds or creates the account, uses
 * up the code and starts a session. A refresh token is later exchanged for new tokens of the same
 * session, until sign-out revokes it. Both exchanges run in a store transaction whose lambda hands
 * its outcome out through "failure" and "session", which are read only after the transaction has
 * ended.
 */
#include "EngineService.h"
#include "Jwt.h"
#include "routes/CodeDelivery.h"
#include "routes/Routes.h"

#include "foundation/files/AtomicFile.h"
#include "foundation/log/Log.h"

#include <QDir>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

namespace orvane::engine {

namespace {

std::optional<QString> normalisedEmail(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString email = value.toString().trimmed().toLower();
    if (email.isEmpty() || email.size() > 254 || email.count(u'@') != 1)
        return std::nullopt;
    const qsizetype at = email.indexOf(u'@');
    const QString domain = email.mid(at + 1);
    // Needs a local part and a dot inside the domain: "@example.com", "ann@localhost", "ann@.com"
    // and "ann@example." are all refused.
    if (at == 0 || domain.isEmpty() || !domain.contains(u'.') || domain.startsWith(u'.') || domain.endsWith(u'.'))
        return std::nullopt;
    // Trimming removed only the outer spaces. Refusing inner spaces and control characters also
    // keeps line breaks out of the address, which codeDigest relies on for its separator.
    for (QChar c : email) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return email;
}

EngineReply invalidEmail()
{
    return errorReply(422, QStringLiteral("invalid_email"), QStringLiteral("Enter a valid e-mail address."));
}

// An HMAC keyed with the store's token secret, so the row does not hold the code itself. The
// address is part of the input, so the same digits sent to two addresses give different digests. A
// changed secret makes outstanding codes fail.
QByteArray codeDigest(const EngineService& service, const QString& email, const QString& code)
{
    return QMessageAuthenticationCode::hash((email + u'\n' + code).toUtf8(), service.store().tokenSecret(),
                                            QCryptographicHash::Sha256);
}

// Both the first sign-in and a refresh answer with this body. The lifetime is counted from the
// engine's clock at this moment: an expiry of 5000 at clock 1400 gives expires_in 3600.
QJsonObject sessionBody(const EngineService& service, const UserRow& user, const IssuedTokens& tokens)
{
    return {{QStringLiteral("access_token"), tokens.accessToken},
            {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("expires_in"), tokens.expiresAt - service.nowSeconds()},
            {QStringLiteral("expires_at"), tokens.expiresAt},
            {QStringLiteral("refresh_token"), tokens.refreshToken},
            {QStringLiteral("user"),
             QJsonObject{{QStringLiteral("id"), user.id}, {QStringLiteral("email"), user.email}}}};
}

// Does not look up the account, so the reply is the same for a known and an unknown address. The
// code is stored before it is delivered, so a storage failure never leaves the user with a code
// that cannot be verified.
EngineReply sendCode(EngineService& service, const RouteCall& call)
{
    const auto email = normalisedEmail(call.body.value(QStringLiteral("email")));
    if (!email)
        return invalidEmail();
    // Draws from 0 to 999999 and pads to six digits, so 42 becomes "000042". The code must stay
    // text, as the digest covers the leading zeros.
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10,
                                                  QLatin1Char('0'));
    const qint64 expiresAt = service.nowSeconds() + service.config().codeLifetime;
    if (auto r = service.store().putSignInCode({*email, codeDigest(service, *email, code), expiresAt, 0}); !r)
        return storageFailure(r.error());
    deliverCode(service, QStringLiteral("email"), *email, code, expiresAt);
    return jsonReply({{QStringLiteral("status"), QStringLiteral("magic_link_sent")}});
}

EngineReply verifyCode(EngineService& service, const RouteCall& call)
{
    const auto email = normalisedEmail(call.body.value(QStringLiteral("email")));
    if (!email)
        return invalidEmail();
    const QJsonValue token = call.body.value(QStringLiteral("token"));
    if (!token.isString() || token.toString().isEmpty())
        return errorReply(422, QStringLiteral("invalid_code"), QStringLiteral("Enter the code from the e-mail."));
    // One reply serves a missing, expired, exhausted or wrong code, so the caller cannot tell
    // which it was.
    const EngineReply rejected = errorReply(400, QStringLiteral("invalid_code"),
                                            QStringLiteral("That code is invalid or expired. Request a new code."));

    EngineStore& store = service.store();
    std::optional<EngineReply> failure;
    std::optional<QJsonObject> session;
    const bool committed = store.transaction([&] {
        auto row = store.signInCode(*email);
        if (!row) {
            failure = storageFailure(row.error());
            return false;
        }
        // A code is refused from the second it expires. With a limit of 5, guesses are compared
        // while the count is 0 to 4; after the fifth wrong one even the right code is refused.
        if (!*row || (*row)->expiresAt <= service.nowSeconds()
            || (*row)->attempts >= service.config().maxCodeAttempts) {
            failure = rejected;
            return false;
        }
        if (!constantTimeEquals((*row)->codeHash, codeDigest(service, *email, token.toString()))) {
            // A wrong guess counts against the code; the count must survive, so this commits.
            failure = rejected;
            if (auto r = store.countCodeAttempt(*email); !r) {
                failure = storageFailure(r.error());
                return false;
            }
            return true;
        }
        auto user = store.userByEmail(*email);
        if (!user) {
            failure = storageFailure(user.error());
            return false;
        }
        // The account is created only here, after the code has matched, so asking for a code alone
        // never makes one.
        UserRow account;
        if (*user) {
            account = **user;
        } else {
            auto created = store.createUser(*email, service.nowSeconds());
            if (!created) {
                failure = storageFailure(created.error());
                return false;
            }
            account = *created;
        }
        // Deleting the code in the same transaction as the session start makes it work once, yet
        // keeps it usable if a later step fails and the deletion is rolled back.
        if (auto r = store.deleteSignInCode(*email); !r) {
            failure = storageFailure(r.error());
            return false;
        }
        auto tokens = service.startSession(account);
        if (!tokens) {
            failure = storageFailure(tokens.error());
            return false;
        }
        QJsonObject body = sessionBody(service, account, *tokens);
        body.insert(QStringLiteral("authenticated"), true);
        session = body;
        return true;
    });
    // Tested before the commit result, because a wrong guess commits and still has to be rejected,
    // and because a failed step left a more exact reply here. The next test covers a commit that
    // fails after the session body was built.
    if (failure)
        return *failure;
    if (!committed || !session)
        return storageFailure(StoreError{QStringLiteral("sign-in was not saved")});
    systemLog(QStringLiteral("[Engine] signed in %1").arg(*email));
    return jsonReply(*session);
}

EngineReply signOut(EngineService& service, const RouteCall& call)
{
    // Ending the session also ends its refresh tokens and every access token it issued.
    if (auto r = service.store().revokeSession(call.caller->sessionId, service.nowSeconds()); !r)
        return storageFailure(r.error());
    return jsonReply({{QStringLiteral("status"), QStringLiteral("signed_out")}});
}

// Repeats the detail as error_description, the field an OAuth client reads, and keeps whatever
// errorReply put into the body.
EngineReply invalidGrant(const QString& detail)
{
    EngineReply r = errorReply(400, QStringLiteral("invalid_grant"), detail);
    QJsonObject body = r.json();
    body.insert(QStringLiteral("error_description"), detail);
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return r;
}

// Exchanges a refresh token for a new set under the same session id. The route is Public, so the
// key in the "apikey" header is checked here, before the grant type and the token.
EngineReply refreshTokens(EngineService& service, const RouteCall& call)
{
    if (!constantTimeEquals(call.request.header("apikey"), service.anonKey().toUtf8()))
        return errorReply(401, QStringLiteral("invalid_api_key"), QStringLiteral("Invalid API key"));
    if (call.request.query.queryItemValue(QStringLiteral("grant_type")) != QStringLiteral("refresh_token"))
        return errorReply(400, QStringLiteral("unsupported_grant_type"),
                          QStringLiteral("Only grant_type=refresh_token is supported."));
    const QJsonValue token = call.body.value(QStringLiteral("refresh_token"));
    if (!token.isString() || token.toString().isEmpty())
        return errorReply(400, QStringLiteral("invalid_request"), QStringLiteral("refresh_token is required."));

    EngineStore& store = service.store();
    // Tokens are looked up by digest, so the plain token text is not handed to the store.
    const QByteArray digest = service.refreshTokenDigest(token.toString());
    std::optional<EngineReply> failure;
    std::optional<QJsonObject> session;
    const bool committed = store.transaction([&] {
        auto row = store.refreshToken(digest);
        if (!row) {
            failure = storageFailure(row.error());
            return false;
        }
        if (!*row) {
            failure = invalidGrant(QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
            return false;
        }
        auto owner = store.session((*row)->sessionId);
        if (!owner) {
            failure = storageFailure(owner.error());
            return false;
        }
        // Tested before the token is consumed, so a token of an ended session is reported as such
        // and not as used.
        if (!*owner || (*owner)->revoked) {
            failure = invalidGrant(QStringLiteral("Invalid Refresh Token: Session Ended"));
            return false;
        }
        // Single use: the database decides which of two racing refreshes wins.
        auto consumed = store.consumeRefreshToken(digest, service.nowSeconds());
        if (!consumed) {
            failure = storageFailure(consumed.error());
            return false;
        }
        if (!*consumed) {
            failure = invalidGrant(QStringLiteral("Invalid Refresh Token: Already Used"));
            return false;
        }
        auto user = store.userById((*owner)->userId);
        if (!user || !*user) {
            // Two cases share this branch: a failed lookup passes on its own error, while a
            // session whose account is gone gets one made here.
            failure = storageFailure(user ? StoreError{QStringLiteral("session without account")} : user.error());
            return false;
        }
        // If issuing fails, returning false undoes the consumption too, so the client can try
        // again with the token it still holds.
        auto tokens = service.issueTokens(**user, (*owner)->id);
        if (!tokens) {
            failure = storageFailure(tokens.error());
            return false;
        }
        session = sessionBody(service, **user, *tokens);
        return true;
    });
    if (failure)
        return *failure;
    if (!committed || !session)
        return storageFailure(StoreError{QStringLiteral("refresh was not saved")});
    return jsonReply(*session);
}

} // namespace

// Hands a code to the log and, when a data folder is set, to a file in it. The recipientKey
// chooses the wording of the log line and is also the JSON key under which the recipient is
// written. File errors are logged and not returned, so callers carry on either way.
void deliverCode(const EngineService& service, const QString& recipientKey, const QString& recipient,
                 const QString& code, qint64 expiresAt)
{
    const QString kind = recipientKey == QLatin1String("email") ? QStringLiteral("sign-in")
                                                                : QStringLiteral("verification");
    systemLog(QStringLiteral("[Engine] %1 code for %2: %3").arg(kind, recipient, code));
    const QString dir = service.config().dataDir;
    if (dir.isEmpty())
        return;
    if (auto r = ensurePrivateFolder(dir); !r) {
        systemLog(QStringLiteral("[Engine] cannot prepare %1: %2").arg(dir, r.error().description()));
        return;
    }
    const QByteArray text = QJsonDocument(QJsonObject{{recipientKey, recipient},
                                                      {QStringLiteral("code"), code},
                                                      {QStringLiteral("expires_at"), expiresAt}})
                                .toJson(QJsonDocument::Compact)
                            + '\n';
    AtomicWriteOptions options;
    // A fresh UUID in the temporary name keeps two deliveries at the same moment from writing to
    // one temporary file.
    options.tempName = QString::fromLatin1(kSignInCodeFileName) + u'.'
                       + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (auto r = writeFileAtomically(QDir(dir).filePath(QString::fromLatin1(kSignInCodeFileName)), text, options); !r)
        systemLog(QStringLiteral("[Engine] cannot write the code file: ") + r.error().description());
}

void registerSignInRoutes(EngineService& service)
{
    RouteTable& t = service.routes();
    t.add({"POST", QStringLiteral("/auth/supabase/login"), Access::Public, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return sendCode(service, call); }});
    t.add({"POST", QStringLiteral("/auth/supabase/verify-otp"), Access::Public, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return verifyCode(service, call); }});
    // Signing out reads the session id from the caller, so this route needs Bearer; the other
    // three serve clients that may have no valid access token.
    t.add({"POST", QStringLiteral("/auth/supabase/logout"), Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return signOut(service, call); }});
    // The hosted sign-in service's token endpoint, served on the same port.
    t.add({"POST", QStringLiteral("/auth/v1/token"), Access::Public, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return refreshTokens(service, call); }});
}

} // namespace orvane::engine
