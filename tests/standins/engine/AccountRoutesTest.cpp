// The account-wide routes of the engine in-process: Link wallet state, deletion, export and the Gmail hand-off.
#include "EngineInProcess.h"

#include "Seed.h"

#include "QtPrinters.h"
#include "WaitUntil.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

using namespace orvane;
using namespace orvane::engine;
using namespace orvane::engine::test;
using namespace std::chrono_literals;

namespace {

using HeaderMap = QHash<QByteArray, QByteArray>;

// `more` is copied and the token inserted last, so an "authorization" entry in `more` is replaced.
// Callers use it to add headers such as "host" or "prefer".
HeaderMap bearer(const QString& access, const HeaderMap& more = {})
{
    HeaderMap headers = more;
    headers.insert("authorization", "Bearer " + access.toLatin1());
    return headers;
}

// The two halves of a proof key: the challenge goes out when the hand-off begins, and the verifier
// is shown when the code is exchanged, which ties both ends to one client.
struct Pkce {
    QString verifier;
    QString challenge;
};

// The same seed gives the same pair, so a test can name a right and a wrong verifier. A SHA-256
// digest of 32 bytes becomes 43 base64url characters without padding, the shortest verifier PKCE
// allows. The challenge is the hash of the verifier's text, not of the bytes behind it.
Pkce makePkce(const QByteArray& seed)
{
    const auto url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QByteArray verifier = QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toBase64(url);
    return {QString::fromLatin1(verifier),
            QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(url))};
}

// The target of the page's link whose text is `text`.
QString linkAfter(const QByteArray& html, const QByteArray& text)
{
    // Searches for the end of the link first and then backwards for the nearest href, so earlier
    // links on the page are not picked up. This needs href to be the last attribute of the tag.
    const qsizetype end = html.indexOf("\">" + text + "</a>");
    const qsizetype start = html.lastIndexOf("href=\"", end);
    // Checked after both searches because an `end` of -1 makes lastIndexOf start at the end of the
    // page, where it may find some other link's href.
    if (end < 0 || start < 0)
        return {};
    // 6 is the length of `href="`. In `<a href="/x">Allow</a>` start is 3 and end is 11, so two
    // characters from position 9 give "/x". The page escapes ampersands in attributes, and a
    // request needs them plain.
    return QString::fromUtf8(html.mid(start + 6, end - start - 6))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// Adds the steps these tests repeat: posting as an account, reading its wallet, and walking the
// Gmail hand-off as app and browser together. The account is chosen by the access token passed in,
// so one test can act for several accounts on the same engine.
class AccountRoutes : public EngineInProcess {
protected:
    EngineReply postAs(const QString& access, const QString& path, const QJsonObject& body, const HeaderMap& more = {})
    {
        return post(path, body, bearer(access, more));
    }

    // `query` is appended as it stands, so the caller supplies the question mark and any
    // percent-encoding. A wrong status is recorded as a failure, but the body is still returned.
    QJsonObject linkStatus(const QString& access, const QString& query = {})
    {
        const EngineReply r = get(QStringLiteral("/api/v1/user/link_wallet/status") + query, access);
        EXPECT_EQ(r.status, 200);
        return r.json();
    }

    // The hand-off up to the code the consent step sends back to the app: state and code.
    // `picked`: the account the user types on the consent page, when given.
    std::pair<QString, QString> handoff(const QString& access, const Pkce& pkce, const QString& email = {},
                                        const QString& picked = {})
    {
        QString path = QStringLiteral("/auth/gmail/url?handoff=app&code_challenge=") + pkce.challenge;
        if (!email.isEmpty())
            path += QStringLiteral("&email=") + QString::fromLatin1(QUrl::toPercentEncoding(email));
        // The returned consent URL is expected to carry the host and port named in this header, as
        // checked below.
        const EngineReply url = call("GET", path, {}, bearer(access, {{"host", "127.0.0.1:8420"}}));
        EXPECT_EQ(url.status, 200);
        const QUrl handoffURL(url.json().value(QStringLiteral("url")).toString());
        EXPECT_EQ(handoffURL.toString(QUrl::RemoveQuery), QStringLiteral("http://127.0.0.1:8420/auth/gmail/consent"));
        // The consent page the browser shows, then its "Allow".
        const EngineReply page = call("GET", handoffURL.path() + u'?' + handoffURL.query(QUrl::FullyEncoded));
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.header("Content-Type").startsWith("text/html"));
        // The link is taken from the page itself, so whatever the page puts in it to identify the
        // hand-off is carried along as a browser would do it.
        QString allow = linkAfter(page.body, "Allow");
        EXPECT_TRUE(allow.startsWith(QStringLiteral("/auth/gmail/consent/allow?"))) << allow.toStdString();
        // The link already has a query, so the address typed by the user is added as one more
        // parameter.
        if (!picked.isEmpty())
            allow += QStringLiteral("&email=") + QString::fromLatin1(QUrl::toPercentEncoding(picked));
        // No bearer token on this request or the one for the page: the browser does not have the
        // app's, and the link has to be enough.
        const EngineReply consent = call("GET", allow);
        EXPECT_EQ(consent.status, 302);
        // The redirect goes to the app's own URL scheme and is not followed; the app would receive
        // this URL and read the two values from it.
        const QUrl back(QString::fromUtf8(consent.header("Location")));
        EXPECT_EQ(back.scheme(), QStringLiteral("orvane"));
        EXPECT_EQ(back.host(), QStringLiteral("gmail-oauth"));
        const QUrlQuery query(back);
        // Fully decoded, since both values go into a JSON body next, where percent-encoding would
        // be taken literally.
        return {query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded),
                query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)};
    }

    // The app's last step: it returns state and code together with the verifier, under its own
    // access token. Tests vary one of the four at a time to see it refused.
    EngineReply exchange(const QString& access, const QString& state, const QString& code, const QString& verifier)
    {
        return postAs(access, QStringLiteral("/auth/gmail/callback"),
                      {{QStringLiteral("code"), code},
                       {QStringLiteral("state"), state},
                       {QStringLiteral("code_verifier"), verifier}});
    }
};

// Walks one account through connecting, disconnecting, confirming and connecting again. The
// requests build on each other: a connect names the last accepted request id, and the disconnect
// leaves a grant that the later steps settle.
TEST_F(AccountRoutes, LinkWalletFollowsConnectionAttemptsDisconnectsAndRevocations)
{
    const QString access = signIn(QStringLiteral("lw@example.com")).access;
    expectError(call("GET", QStringLiteral("/api/v1/user/link_wallet/status")), 401, QStringLiteral("missing_token"));
    // A fresh account's wallet is on and connected, but for no device.
    const QJsonObject fresh{{QStringLiteral("enabled"), true},
                            {QStringLiteral("connected"), true},
                            {QStringLiteral("device_id"), QJsonValue()},
                            {QStringLiteral("unconfirmed_grants"), 0},
                            {QStringLiteral("requested_device_connected"), false}};
    EXPECT_EQ(linkStatus(access), fresh);
    // An empty device_id counts as none given, so the answer is the same as without the parameter.
    EXPECT_EQ(linkStatus(access, QStringLiteral("?device_id=")), fresh);

    const QString connect = QStringLiteral("/api/v1/user/link_wallet/connect");
    ASSERT_EQ(postAs(access, connect, {{QStringLiteral("request_id"), QStringLiteral("r1")}}).status, 200);
    EXPECT_EQ(linkStatus(access).value(QStringLiteral("enabled")), QJsonValue(true));
    // A later attempt must name the last one; a stale or unknown earlier id is refused and records nothing.
    for (const QString& stale : {QStringLiteral("r0"), QStringLiteral("r2")}) {
        // The last accepted id is r1 at this point, so r0 was never seen and r2 is not known yet;
        // r3 is refused with either.
        SCOPED_TRACE(stale.toStdString());
        expectError(postAs(access, connect,
                           {{QStringLiteral("request_id"), QStringLiteral("r3")},
                            {QStringLiteral("previous_request_id"), stale}}),
                    409, QStringLiteral("stale_request"));
    }
    // Naming r1 still works after the two refusals, which shows that neither recorded r3 as the
    // latest attempt.
    ASSERT_EQ(postAs(access, connect,
                     {{QStringLiteral("request_id"), QStringLiteral("r2")},
                      {QStringLiteral("previous_request_id"), QStringLiteral("r1")}})
                  .status,
              200);
    // A connect without a request_id is a malformed request (422), unlike one that names the wrong
    // predecessor (409).
    expectError(postAs(access, connect, {}), 422, QStringLiteral("invalid_request"));

    // Disconnecting leaves the device's grant waiting for its confirmation; the request id stays recorded.
    const QString disconnect = QStringLiteral("/api/v1/user/link_wallet/disconnect");
    // The device id contains a space and an ampersand so that it has to survive JSON here and
    // percent-encoding in the status query below, where it is "dev%201%26x".
    const EngineReply off = postAs(access, disconnect,
                                   {{QStringLiteral("device_id"), QStringLiteral("dev 1&x")},
                                    {QStringLiteral("request_id"), QStringLiteral("r2")}});
    ASSERT_EQ(off.status, 200);
    EXPECT_EQ(off.json().value(QStringLiteral("revocation_pending")), QJsonValue(true));
    // A second disconnect, naming no device, is accepted and adds nothing: the count of
    // unconfirmed grants below is still 1.
    EXPECT_EQ(postAs(access, disconnect, {}).status, 200);
    const QJsonObject afterOff = linkStatus(access, QStringLiteral("?device_id=dev%201%26x"));
    // The wallet stays on for the account, so this computer can connect it again; only the connection ended.
    EXPECT_EQ(afterOff.value(QStringLiteral("enabled")), QJsonValue(true));
    EXPECT_EQ(afterOff.value(QStringLiteral("connected")), QJsonValue(false));
    EXPECT_EQ(afterOff.value(QStringLiteral("unconfirmed_grants")), QJsonValue(1));
    EXPECT_EQ(afterOff.value(QStringLiteral("requested_device_connected")), QJsonValue(false));

    const QString confirm = QStringLiteral("/api/v1/user/link_wallet/confirm_revocation");
    // The first confirmation settles the pending grant and answers true; the repeat finds nothing
    // left to confirm and answers false rather than failing.
    EXPECT_EQ(postAs(access, confirm, {{QStringLiteral("device_id"), QStringLiteral("dev 1&x")}}).json(),
              QJsonObject({{QStringLiteral("confirmed"), true}}));
    EXPECT_EQ(postAs(access, confirm, {{QStringLiteral("device_id"), QStringLiteral("dev 1&x")}}).json(),
              QJsonObject({{QStringLiteral("confirmed"), false}}));
    EXPECT_EQ(linkStatus(access).value(QStringLiteral("unconfirmed_grants")), QJsonValue(0));
    // A device_id has to be a string; a number is turned down instead of being converted.
    expectError(postAs(access, confirm, {{QStringLiteral("device_id"), 7}}), 422, QStringLiteral("invalid_request"));
    // r2 is still the id to name, so neither the disconnect nor the confirmation reset the record
    // of the last attempt.
    ASSERT_EQ(postAs(access, connect,
                     {{QStringLiteral("request_id"), QStringLiteral("r4")},
                      {QStringLiteral("previous_request_id"), QStringLiteral("r2")}})
                  .status,
              200);

    // Each account has its own wallet.
    EXPECT_EQ(linkStatus(signIn(QStringLiteral("other@example.com")).access), fresh);
}

// Covers both forms of deletion: as a job that the client polls, with the database inspected
// afterwards, and at once within the request. A second account is signed in along the way to check
// that it cannot see the job.
TEST_F(AccountRoutes, DeletionAtOnceOrAsAJobRemovesTheAccountAndItsData)
{
    // The seeded account has data of its own, so the row counts of zero further down say more than
    // they would for a fresh account.
    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), m_clock->now().toSecsSinceEpoch()).has_value());
    const QString demo = QStringLiteral("demo@nembry.test");
    const Tokens tokens = signIn(demo);
    // Read from the token now, because the id is needed for the database check after the account
    // has gone.
    const QString userId = claimsOf(tokens.access).value(QStringLiteral("sub")).toString();
    const QString remove = QStringLiteral("/api/v1/account/delete");
    // The confirmation is case-sensitive: "delete" is refused, and the account stays for the steps
    // that follow.
    expectError(postAs(tokens.access, remove, {{QStringLiteral("confirm"), QStringLiteral("delete")}}), 422,
                QStringLiteral("invalid_request"));

    // The Prefer header asks for the job form, answered with 202 and a job id instead of the final
    // result.
    const EngineReply started = postAs(tokens.access, remove, {{QStringLiteral("confirm"), QStringLiteral("DELETE")}},
                                       {{"prefer", "respond-async"}});
    ASSERT_EQ(started.status, 202);
    const QString job = started.json().value(QStringLiteral("job_id")).toString();
    ASSERT_FALSE(job.isEmpty());
    const auto poll = [&](const QString& access) {
        return get(QStringLiteral("/api/v1/account/delete/") + job, access);
    };
    // Nothing has run yet: the account is still there.
    EXPECT_EQ(poll(tokens.access).json().value(QStringLiteral("status")).toString(), QStringLiteral("running"));
    EXPECT_EQ(get(QStringLiteral("/status"), tokens.access).status, 200);
    const QString stranger = signIn(QStringLiteral("stranger@example.com")).access;
    // Someone else's job looks the same as a job that does not exist, so the reply does not give
    // away that the id is in use.
    expectError(poll(stranger), 404, QStringLiteral("not_found"));

    // The old access token still opens the job's status once the account is gone, although /status
    // refuses it just below. Without that exception the client could not learn that its deletion
    // had finished.
    ASSERT_TRUE(waitUntil(
        [&] { return poll(tokens.access).json().value(QStringLiteral("status")) == QStringLiteral("done"); }));
    expectError(get(QStringLiteral("/status"), tokens.access), 401, QStringLiteral("invalid_token"));
    // The refresh token ends with the account too, so it cannot be used to get a new access token.
    EXPECT_EQ(refresh(tokens.refresh).status, 400);
    expectError(poll(stranger), 404, QStringLiteral("not_found"));
    // No table but the jobs' still names the account.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("deleted-check"));
    {
        // A connection of the test's own reads the database file directly. The inner scope makes
        // sure that the queries are destroyed before the connection is removed.
        db.setDatabaseName(dbPath());
        ASSERT_TRUE(db.open());
        for (const char* table :
             {"users", "sessions", "relationships", "source_states", "network_scores", "shopping_agent", "outreach",
              "cards", "purchases", "commerce_records", "link_wallets", "gmail_accounts"}) {
            QSqlQuery q(db);
            // The account's id is the key column of "users" and a reference named user_id in the
            // other tables. Table and column names go in as text because SQL placeholders stand
            // for values alone; the id itself is bound.
            const QString column = QLatin1String(table) == QLatin1String("users") ? QStringLiteral("id")
                                                                                  : QStringLiteral("user_id");
            ASSERT_TRUE(
                q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(QLatin1String(table), column)));
            q.addBindValue(userId);
            ASSERT_TRUE(q.exec());
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toInt(), 0) << table;
        }
        db.close();
    }
    // Qt wants no QSqlDatabase handle left on a connection when it is removed, so `db` is emptied
    // first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("deleted-check"));

    // Without the header the account goes before the reply.
    const Tokens other = signIn(QStringLiteral("now@example.com"));
    const EngineReply atOnce = postAs(other.access, remove, {{QStringLiteral("confirm"), QStringLiteral("DELETE")}});
    ASSERT_EQ(atOnce.status, 200);
    EXPECT_EQ(atOnce.json(), QJsonObject({{QStringLiteral("status"), QStringLiteral("deleted")}}));
    // Checked without waiting, since the reply above already says that the deletion is complete.
    expectError(get(QStringLiteral("/status"), other.access), 401, QStringLiteral("invalid_token"));
}

// Reads the archive back and compares its files with the store and with what the routes return, so
// that the export cannot drift from what the account shows elsewhere.
TEST_F(AccountRoutes, ExportIsAZipOfTheAccountsRecords)
{
    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), m_clock->now().toSecsSinceEpoch()).has_value());
    const QString access = signIn(QStringLiteral("demo@nembry.test")).access;
    expectError(call("POST", QStringLiteral("/api/v1/account/export")), 401, QStringLiteral("missing_token"));
    const EngineReply r = call("POST", QStringLiteral("/api/v1/account/export"), {}, bearer(access));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/zip");
    const auto entries = readStoredZip(r.body);
    ASSERT_TRUE(entries.has_value());
    // What the export card promises: messages, people, relationships, facts and purchases, beside the account.
    EXPECT_EQ(entries->keys(),
              (QStringList{"account.json", "facts.json", "gmail_accounts.json", "link_wallet.json", "messages.json",
                           "people.json", "purchases.json", "relationships.json", "sources.json"}));
    const QJsonObject account = QJsonDocument::fromJson(entries->value(QStringLiteral("account.json"))).object();
    EXPECT_EQ(account.value(QStringLiteral("email")).toString(), QStringLiteral("demo@nembry.test"));
    EXPECT_EQ(account.value(QStringLiteral("id")), claimsOf(access).value(QStringLiteral("sub")));
    const auto relationships = m_service->store().relationships(account.value(QStringLiteral("id")).toString());
    ASSERT_TRUE(relationships.has_value());
    // Checked before the comparison, since two empty arrays would be equal and prove nothing. The
    // same goes for the purchases at the end.
    EXPECT_FALSE(relationships->isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(entries->value(QStringLiteral("relationships.json"))).array(), *relationships);
    EXPECT_EQ(QJsonDocument::fromJson(entries->value(QStringLiteral("gmail_accounts.json")))
                  .array()
                  .first()[QStringLiteral("email")],
              QStringLiteral("demo@nembry.test"));

    // Each of the promised files holds the account's own records, as the routes serve them.
    const auto json = [&](const char* name) { return QJsonDocument::fromJson(entries->value(QLatin1String(name))); };
    const QJsonObject messages = json("messages.json").object();
    EXPECT_FALSE(messages.value(QStringLiteral("channels")).toArray().isEmpty());
    const QJsonArray conversations = messages.value(QStringLiteral("conversations")).toArray();
    ASSERT_FALSE(conversations.isEmpty());
    // Messages are nested inside their conversation, so a conversation without any would mean that
    // the text was left out of the export.
    EXPECT_FALSE(conversations.first()[QStringLiteral("messages")].toArray().isEmpty());
    const QJsonArray people = json("people.json").array();
    ASSERT_FALSE(people.isEmpty());
    for (const QJsonValue& person : people)
        EXPECT_FALSE(person.toObject().contains(QStringLiteral("recent_messages"))) << "messages are in their own file";
    // Facts come in two groups, about the account's contacts and about its owner; the seed has
    // some of both.
    const QJsonObject facts = json("facts.json").object();
    EXPECT_FALSE(facts.value(QStringLiteral("about_people")).toArray().isEmpty());
    EXPECT_FALSE(facts.value(QStringLiteral("about_you")).toArray().isEmpty());
    const QJsonArray purchases = json("purchases.json").array();
    // The history route serves the list the export must match, in content and order. The
    // comparison holds as long as the account's purchases fit into one page of 100.
    const EngineReply history = get(QStringLiteral("/api/v1/commerce/history?limit=100"), access);
    ASSERT_EQ(history.status, 200) << history.body.toStdString();
    EXPECT_FALSE(purchases.isEmpty());
    EXPECT_EQ(purchases, history.json().value(QStringLiteral("purchases")).toArray());
}

// Goes through the refusals first and then the successful hand-offs, with two accounts and one
// shared verifier. A state can be used for one exchange attempt, so a new hand-off is made
// wherever a later step needs a live one.
TEST_F(AccountRoutes, GmailConnectsOnlyWithTheStateAndVerifierOfItsHandoff)
{
    const QString access = signIn(QStringLiteral("gm@example.com")).access;
    const Pkce pkce = makePkce("one");
    expectError(call("GET", QStringLiteral("/auth/gmail/url?handoff=app&code_challenge=") + pkce.challenge), 401,
                QStringLiteral("missing_token"));
    // A SHA-256 challenge has 43 base64url characters; "short" cannot be one and is refused before
    // a hand-off is created.
    expectError(get(QStringLiteral("/auth/gmail/url?handoff=app&code_challenge=short"), access), 422,
                QStringLiteral("invalid_request"));

    // A wrong verifier, another account's token or an unknown state is refused; each spends the hand-off.
    const QString other = signIn(QStringLiteral("other@example.com")).access;
    auto [state, code] = handoff(access, pkce, QStringLiteral("Mail+Box@Gmail.test"));
    expectError(exchange(access, state, code, makePkce("two").verifier), 400, QStringLiteral("invalid_grant"));
    // Now the verifier is right, yet the answer is the same: the failed attempt above used the
    // hand-off up, so verifiers cannot be tried one after another.
    expectError(exchange(access, state, code, pkce.verifier), 400, QStringLiteral("invalid_grant"));
    std::tie(state, code) = handoff(access, pkce);
    // State, code and verifier belong together here, but the hand-off was begun by a different
    // account, and that alone is enough to refuse it.
    expectError(exchange(other, state, code, pkce.verifier), 400, QStringLiteral("invalid_grant"));
    expectError(exchange(access, state, code + u'x', pkce.verifier), 400, QStringLiteral("invalid_grant"));
    expectError(exchange(access, QStringLiteral("nope"), code, pkce.verifier), 400, QStringLiteral("invalid_grant"));
    // An empty code is a malformed request and gets 422, while well-formed values that do not
    // match get 400.
    expectError(exchange(access, state, QString(), pkce.verifier), 422, QStringLiteral("invalid_request"));
    expectError(call("GET", QStringLiteral("/auth/gmail/consent?state=nope")), 400, QStringLiteral("invalid_request"));
    expectError(call("GET", QStringLiteral("/auth/gmail/consent/allow?state=nope")), 400,
                QStringLiteral("invalid_request"));

    // "Cancel" on the consent page sends the provider's refusal back and spends the hand-off.
    {
        // The steps of handoff() are repeated here up to the page, because the helper goes on to
        // follow "Allow" and this part needs "Cancel".
        const EngineReply url = call("GET",
                                     QStringLiteral("/auth/gmail/url?handoff=app&code_challenge=") + pkce.challenge, {},
                                     bearer(access, {{"host", "127.0.0.1:8420"}}));
        const QUrl consentURL(url.json().value(QStringLiteral("url")).toString());
        const EngineReply page = call("GET", consentURL.path() + u'?' + consentURL.query(QUrl::FullyEncoded));
        const EngineReply denied = call("GET", linkAfter(page.body, "Cancel"));
        // Refusing is also a redirect back to the app, so the app hears of it instead of being
        // left waiting.
        ASSERT_EQ(denied.status, 302);
        const QUrlQuery back(QUrl(QString::fromUtf8(denied.header("Location"))));
        EXPECT_EQ(back.queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
        // The "Allow" link comes from the same page, as if the user went back in the browser after
        // cancelling.
        EXPECT_EQ(call("GET", linkAfter(page.body, "Allow")).status, 400) << "the hand-off is spent";
    }

    // The state and verifier of one hand-off connect the address it named.
    std::tie(state, code) = handoff(access, pkce, QStringLiteral("Mail+Box@Gmail.test"));
    const EngineReply connected = exchange(access, state, code, pkce.verifier);
    ASSERT_EQ(connected.status, 200);
    EXPECT_EQ(connected.json(),
              QJsonObject({{QStringLiteral("connected"), true},
                           {QStringLiteral("account_email"), QStringLiteral("mail+box@gmail.test")}}));
    // A successful exchange spends the hand-off just as a failed one does, so the same code cannot
    // connect twice.
    expectError(exchange(access, state, code, pkce.verifier), 400, QStringLiteral("invalid_grant"));
    // Without an address the account's own is connected.
    std::tie(state, code) = handoff(access, pkce);
    ASSERT_EQ(exchange(access, state, code, pkce.verifier).status, 200);
    // The account the user picks on the consent page is the one connected.
    std::tie(state, code) = handoff(other, pkce, {}, QStringLiteral("Picked@Gmail.test"));
    // No address was given at the start, so without the one typed on the page the account's own
    // would have been connected. It is put in lower case as well.
    EXPECT_EQ(exchange(other, state, code, pkce.verifier).json().value(QStringLiteral("account_email")),
              QStringLiteral("picked@gmail.test"));

    const QJsonObject status = get(QStringLiteral("/auth/status"), access).json();
    const QJsonObject gmail = status.value(QStringLiteral("gmail")).toObject();
    EXPECT_EQ(gmail.value(QStringLiteral("connected")), QJsonValue(true));
    // With two addresses connected, the top-level email is the one connected first, and the list
    // below keeps the order of connection.
    EXPECT_EQ(gmail.value(QStringLiteral("email")).toString(), QStringLiteral("mail+box@gmail.test"));
    const QJsonArray accounts = gmail.value(QStringLiteral("accounts")).toArray();
    // Two and not three: the address picked in the last hand-off belongs to `other` and does not
    // appear here.
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[1][QStringLiteral("email")], QStringLiteral("gm@example.com"));
    // The second address starts with use_for_commerce off, which gives the settings request below
    // something to change.
    EXPECT_EQ(accounts[1][QStringLiteral("use_for_commerce")], false);
    EXPECT_EQ(get(QStringLiteral("/status"), access).json().value(QStringLiteral("sources_connected")).toArray(),
              QJsonArray({QStringLiteral("gmail:mail+box@gmail.test"), QStringLiteral("gmail:gm@example.com")}));

    // Per-address switches: only the given ones change; an address not connected is unknown.
    const QString settings = QStringLiteral("/auth/gmail/account/settings");
    const EngineReply changed = postAs(access, settings,
                                       {{QStringLiteral("account_email"), QStringLiteral("gm@example.com")},
                                        {QStringLiteral("use_for_commerce"), true}});
    ASSERT_EQ(changed.status, 200);
    // sync_enabled was not in the request and keeps its value, so a client can send one switch
    // without knowing the other.
    EXPECT_EQ(changed.json().value(QStringLiteral("account")).toObject().value(QStringLiteral("sync_enabled")),
              QJsonValue(true));
    // Read again through another route, to see that the change was stored and not merely echoed in
    // the reply.
    EXPECT_EQ(get(QStringLiteral("/auth/status"), access)
                  .json()[QStringLiteral("gmail")][QStringLiteral("accounts")][1][QStringLiteral("use_for_commerce")],
              true);
    // The switches take JSON booleans; a word such as "no" is refused rather than interpreted.
    expectError(postAs(access, settings,
                       {{QStringLiteral("account_email"), QStringLiteral("gm@example.com")},
                        {QStringLiteral("sync_enabled"), QStringLiteral("no")}}),
                422, QStringLiteral("invalid_request"));
    // The address is connected, but to the first account. The lookup is made within the caller's
    // own addresses, so for `other` it does not exist.
    expectError(postAs(other, settings, {{QStringLiteral("account_email"), QStringLiteral("gm@example.com")}}), 404,
                QStringLiteral("not_connected"));

    const QString disconnect = QStringLiteral("/auth/gmail/account/disconnect");
    ASSERT_EQ(
        postAs(access, disconnect, {{QStringLiteral("account_email"), QStringLiteral("mail+box@gmail.test")}}).status,
        200);
    // Disconnecting again is an error here, unlike the Link wallet's disconnect, which accepts a
    // repeat.
    expectError(postAs(access, disconnect, {{QStringLiteral("account_email"), QStringLiteral("mail+box@gmail.test")}}),
                404, QStringLiteral("not_connected"));
    // The remaining address stays connected when the other goes.
    EXPECT_EQ(get(QStringLiteral("/status"), access).json().value(QStringLiteral("sources_connected")).toArray(),
              QJsonArray({QStringLiteral("gmail:gm@example.com")}));

    // Codes and verifiers never reach the log.
    for (const QString& line : m_log.messages()) {
        // `code` is the one from the last hand-off by now, while the verifier was shared by the
        // successful exchanges, so its check covers them together.
        EXPECT_FALSE(line.contains(code)) << line.toStdString();
        EXPECT_FALSE(line.contains(pkce.verifier)) << line.toStdString();
    }
}

// The demo account's Gmail has synced its mail; a second account connected later has read nothing yet: the first
// keeps its messages and its sync, the second shows none of either.
TEST_F(AccountRoutes, ASecondGmailAccountHasNeitherTheFirstsMessagesNorASync)
{
    // Has to come before the sign-in, so that the demo address leads to the seeded account and its
    // mail.
    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), m_clock->now().toSecsSinceEpoch()).has_value());
    const QString access = signIn(QStringLiteral("demo@nembry.test")).access;
    // Message counts by address, fetched anew on each call so that the states before and after the
    // second connection can be compared.
    const auto messageCounts = [&] {
        QHash<QString, qint64> counts;
        for (const QJsonValue& account : get(QStringLiteral("/auth/status"), access)
                                             .json()[QStringLiteral("gmail")][QStringLiteral("accounts")]
                                             .toArray())
            counts.insert(account[QStringLiteral("email")].toString(),
                          account[QStringLiteral("message_count")].toInteger());
        return counts;
    };
    // Taken while the demo address is still the one connected, as the figure that connecting
    // another must leave alone.
    const qint64 seeded = messageCounts().value(QStringLiteral("demo@nembry.test"));
    EXPECT_EQ(seeded, 23658);

    const Pkce pkce = makePkce("second");
    const auto [state, code] = handoff(access, pkce, QStringLiteral("second@example.com"));
    ASSERT_EQ(exchange(access, state, code, pkce.verifier).status, 200);

    // The whole map is compared, so an extra or missing address fails too, as would the first
    // account's messages being counted for the second.
    EXPECT_EQ(messageCounts(), (QHash<QString, qint64>{{QStringLiteral("demo@nembry.test"), seeded},
                                                       {QStringLiteral("second@example.com"), 0}}));
    const EngineReply health = get(QStringLiteral("/api/v1/oauth/health"), access);
    ASSERT_EQ(health.status, 200);
    QHash<QString, QJsonObject> rows;
    // The rows are keyed by source name, "gmail:" followed by the address, so the checks below do
    // not depend on their order.
    for (const QJsonValue& row : health.json().value(QStringLiteral("sources")).toArray())
        rows.insert(row[QStringLiteral("source")].toString(), row.toObject());
    const QJsonObject first = rows.value(QStringLiteral("gmail:demo@nembry.test"));
    const QJsonObject second = rows.value(QStringLiteral("gmail:second@example.com"));
    EXPECT_EQ(first.value(QStringLiteral("messages_count")).toInteger(), seeded);
    EXPECT_TRUE(first.contains(QStringLiteral("ingestion_state_last_synced_at")));
    // Also shows that the row exists: a missing one would read as an empty object and pass the
    // checks for absent fields below.
    EXPECT_EQ(second.value(QStringLiteral("connected")), QJsonValue(true));
    EXPECT_EQ(second.value(QStringLiteral("messages_count")).toInteger(), 0);
    // These fields must be left out altogether. An address that has not synced has no such times,
    // and a zero or null would still count as present here.
    for (const char* never : {"ingestion_state_last_synced_at", "messages_newest_ts", "messages_oldest_ts"})
        EXPECT_FALSE(second.contains(QLatin1String(never))) << never;
}

// A database made before the account-wide tables existed gains them on open and keeps its accounts and sessions.
TEST_F(AccountRoutes, AnOlderDatabaseGainsTheAccountTablesOnOpen)
{
    // The account and its tokens are made before the schema is taken back, so they stand for what
    // an existing installation already holds.
    const Tokens tokens = signIn(QStringLiteral("old@example.com"));
    // A fatal failure in a helper returns from the helper alone; this wrapper ends the test as
    // well, so the steps below do not run on a half-rewound database.
    ASSERT_NO_FATAL_FAILURE(rewindSchemaBefore(QStringLiteral("link_wallets")));
    // Opening the engine again is what brings the missing tables back.
    open();
    EXPECT_EQ(get(QStringLiteral("/status"), tokens.access).status, 200);
    // Access and refresh tokens from before the reopening both still work, so the user does not
    // have to sign in again.
    EXPECT_EQ(refresh(tokens.refresh).status, 200);
    // The account has no wallet record from before, so the route has to answer with the default of
    // a fresh account; the connect that follows shows that the restored table can be written to.
    EXPECT_EQ(linkStatus(tokens.access).value(QStringLiteral("enabled")), QJsonValue(true));
    EXPECT_EQ(postAs(tokens.access, QStringLiteral("/api/v1/user/link_wallet/connect"),
                     {{QStringLiteral("request_id"), QStringLiteral("r")}})
                  .status,
              200);
}

} // namespace
