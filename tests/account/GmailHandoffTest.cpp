/*
 * Drives AuthManager's Gmail connection against a fake network, browser, alert presenter and
 * clock, and checks what is sent, shown and logged. A run goes from the disclosure alert to a GET
 * for the authorization URL, then to the browser, then to a callback handed to the static
 * WebAuthSession::deliver, and on success to a POST that exchanges the code. The fixture's start
 * helpers carry a run as far as the answered URL request, so later tests begin at the callback.
 * The state in kAuthURL ties the stages together, because a callback must carry it to reach the
 * waiting session. The fakes accumulate calls and alerts over a whole test, so table-driven tests
 * clear alerts and log lines between cases.
 */
#include "account/AuthManager.h"
#include "account/GmailDisclosure.h"
#include "platform/WebAuthSession.h"

#include "session/HookedClientFixture.h"

#include "FakeAlertPresenter.h"
#include "FakePipeline.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;

const QString kStatus = QStringLiteral("/auth/status");
const QString kCallback = QStringLiteral("/auth/gmail/callback");
// Shown when the outcome is known to be a failure: an unusable authorization URL, a refused code,
// or a callback without a usable code.
const QString kFailedTitle = QStringLiteral("Gmail wasn’t connected");
// Shown when the exchange got no clear answer. The connection may exist after all, so the alert
// sends the user to check Settings instead of saying that nothing was saved.
const QString kUnconfirmedTitle = QStringLiteral("Couldn’t confirm the Gmail connection");
// The state st-1 is the value that the test callbacks have to repeat.
const QString kAuthURL = QStringLiteral(
    "https://accounts.google.test/o/oauth2/auth?client_id=x&state=st-1&scope=gmail");

// A signed-in engine client over a fake network, a fake browser, fake alerts and fake time; `log` holds the
// system-log lines.
class GmailHandoff : public HookedClientFixture {
protected:
    // Declared before the manager, so it is destroyed after it.
    std::unique_ptr<FakePipeline> net;
    std::unique_ptr<AuthManager> manager;
    FakeAlertPresenter::Installed alerts;
    FakeWorkspace::Installed browser;

    void SetUp() override
    {
        // The client and scheduler used below belong to the base fixture, so its set-up runs
        // first.
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);
        manager = std::make_unique<AuthManager>();
        manager->setEngine(client.get());
        manager->setScheduler(scheduler);
        // A status with connect_available false makes startGmailHandoff refuse, so the fixture
        // begins with one that offers the connection.
        manager->applyStatus(QJsonObject{{"gmail", QJsonObject{{"connect_available", true}}}});
    }

    // The hand-off URL requests so far.
    QList<FakePipeline::Call> urlRequests() const
    {
        // Matched by prefix because the rest of the target holds a challenge that differs from run
        // to run.
        QList<FakePipeline::Call> out;
        for (const auto& call : net->calls()) {
            if (call.method == "GET" && call.target.startsWith(QLatin1String("/auth/gmail/url?")))
                out.append(call);
        }
        return out;
    }

    // Starts with the user agreeing, and answers the URL request.
    void start(int status, const QJsonObject& reply, const std::optional<QString>& email = std::nullopt)
    {
        // Answer 0 agrees to the disclosure and answer 1 declines it. It has to be queued before
        // the start, which shows the alert.
        alerts.fake->answers = {0};
        manager->startGmailHandoff(email);
        FakePipeline::settle();
        // A failed ASSERT returns from this helper but not from the test that called it, so tests
        // still check for themselves that a session exists or that a callback was delivered.
        ASSERT_TRUE(manager->gmailHandoffInFlight());
        ASSERT_FALSE(urlRequests().isEmpty());
        // Earlier runs in the same test leave their own URL requests behind, so the answer goes to
        // the last one by its full target.
        ASSERT_TRUE(net->answer("GET", urlRequests().last().target, status, reply));
        FakePipeline::settle();
    }
    // Leaves a session waiting for a callback with state st-1.
    void startInBrowser() { start(200, QJsonObject{{"url", kAuthURL}}); }

    QStringList alertTitles() const
    {
        QStringList titles;
        for (const Alert& alert : alerts.fake->shown)
            titles << alert.messageText;
        return titles;
    }
    // Compares whole lines, so a changed suffix or prefix in the message counts as not logged.
    bool logged(const QString& line) const { return log.systemLines().contains(line); }
    int statusCalls() const { return static_cast<int>(net->calls("GET", kStatus).size()); }
};

TEST_F(GmailHandoff, StartsOnlyWhenOfferedAgreedAndNotAlreadyRunning)
{
    // Availability is checked before the disclosure, so a refused start shows no alert at all.
    manager->applyStatus(QJsonObject{{"gmail", QJsonObject{{"connect_available", false}}}});
    manager->startGmailHandoff();
    EXPECT_TRUE(logged(QStringLiteral("[Orvane] Gmail sign-in is not offered (QKT-910)")));
    EXPECT_TRUE(alerts.fake->shown.isEmpty()) << "no disclosure";

    manager->applyStatus(QJsonObject{{"gmail", QJsonObject{{"connect_available", true}}}});
    // Declining must leave no trace: nothing is in flight and no request has gone out.
    alerts.fake->answers = {1};
    manager->startGmailHandoff();
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Connect Gmail to Nembry")});
    EXPECT_FALSE(manager->gmailHandoffInFlight());
    EXPECT_TRUE(net->calls().isEmpty());

    // Agreed: the challenge of a fresh pair, and the address as a hint.
    alerts.fake->answers = {0};
    manager->startGmailHandoff(QStringLiteral("me+x@gmail.test"));
    FakePipeline::settle();
    EXPECT_TRUE(manager->gmailHandoffInFlight());
    ASSERT_EQ(urlRequests().size(), 1);
    const FakePipeline::Call request = urlRequests().first();
    const QUrlQuery query(QUrl(request.target).query());
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"));
    // The challenge is new for each run, so the expected path is rebuilt from the one found in the
    // request.
    EXPECT_EQ(request.target, EngineClient::gmailHandoffPath(QStringLiteral("me+x@gmail.test"), challenge));
    // An S256 challenge is a 32-byte SHA-256 digest in base64url without padding: 256 bits at 6
    // bits a character need 43 characters.
    EXPECT_EQ(challenge.size(), 43);
    EXPECT_EQ(request.timeout, RequestTimeout::s10);
    EXPECT_TRUE(request.retryOnTimeout);

    manager->startGmailHandoff();
    EXPECT_TRUE(logged(QStringLiteral("[Orvane] Gmail sign-in already open")));
    // The two alerts are the declined disclosure and the accepted one; the refused third start
    // adds none.
    EXPECT_EQ(alerts.fake->shown.size(), 2) << "no second disclosure";
    EXPECT_EQ(urlRequests().size(), 1);
}

TEST_F(GmailHandoff, AnUnusableAuthorizationURLFailsBeforeAnyBrowserOpens)
{
    const QString noURL = QStringLiteral("[Orvane] Gmail sign-in: no auth URL");
    const QString noStart = QStringLiteral("[Orvane] Gmail sign-in session did not start");
    // The cases end in one of two ways. With noURL the reply itself is unusable: an error status,
    // or a url that is missing, not a string, empty or without a state. The first state counts, so
    // "?state=&state=s" has an empty one. With noStart the URL has a state, but its scheme is
    // neither https nor http to a loopback host. The host 127.0.0.1.example.test merely begins
    // like a loopback address and is refused.
    const struct {
        int status;
        QJsonObject reply;
        QString line;
    } cases[] = {
        {500, QJsonObject{}, noURL},
        {200, QJsonObject{}, noURL},
        {200, QJsonObject{{"url", 3}}, noURL},
        {200, QJsonObject{{"url", ""}}, noURL},
        {200, QJsonObject{{"url", "https://accounts.google.test/o?client_id=x"}}, noURL},
        {200, QJsonObject{{"url", "https://accounts.google.test/o?state=&state=s"}}, noURL},
        {200, QJsonObject{{"url", "http://accounts.google.test/o?state=s"}}, noStart},
        {200, QJsonObject{{"url", "http://127.0.0.1.example.test/o?state=s"}}, noStart},
        {200, QJsonObject{{"url", "file:///etc/passwd?state=s"}}, noStart},
        {200, QJsonObject{{"url", "orvane://gmail-oauth?state=s&code=c"}}, noStart},
    };
    for (const auto& c : cases) {
        // Most cases share status 200, so the reply is what identifies a failing one.
        const auto label = QJsonDocument(c.reply).toJson(QJsonDocument::Compact).toStdString();
        alerts.fake->shown.clear();
        // Neighbouring cases expect the same line; without clearing, an earlier case's line would
        // satisfy a later check.
        log.clear();
        start(c.status, c.reply);
        EXPECT_FALSE(manager->gmailHandoffInFlight()) << label;
        EXPECT_EQ(manager->gmailHandoffSession(), nullptr) << label;
        // The disclosure comes first because the user agrees before the URL is requested; the
        // failure alert follows it.
        EXPECT_EQ(alertTitles(), (QStringList{QStringLiteral("Connect Gmail to Nembry"), kFailedTitle})) << label;
        EXPECT_EQ(alerts.fake->shown.last().informativeText,
                  QStringLiteral("Nothing was saved. Try connecting again from Settings."));
        EXPECT_TRUE(alerts.fake->shown.last().buttons.isEmpty());
        EXPECT_TRUE(logged(c.line)) << label;
        EXPECT_TRUE(browser.fake->opened().isEmpty()) << label;
    }
}

// A sign-in service on this computer (the local engine) serves its consent page over plain http.
TEST_F(GmailHandoff, ALoopbackConsentPageOpensOverPlainHttp)
{
    for (const QString& url : {QStringLiteral("http://127.0.0.1:8420/auth/gmail/consent?state=st-1"),
                               QStringLiteral("http://localhost:8420/auth/gmail/consent?state=st-1"),
                               QStringLiteral("http://[::1]:8420/auth/gmail/consent?state=st-1")}) {
        SCOPED_TRACE(url.toStdString());
        // The rounds share one manager, so a session still open here would make this start be
        // refused.
        start(200, QJsonObject{{"url", url}});
        ASSERT_FALSE(browser.fake->opened().isEmpty());
        EXPECT_EQ(browser.fake->opened().last(), QUrl(url));
        ASSERT_NE(manager->gmailHandoffSession(), nullptr);
        // Declining ends the session, which frees the manager for the next address.
        EXPECT_TRUE(
            WebAuthSession::deliver(QUrl(QStringLiteral("orvane://gmail-oauth?state=st-1&error=access_denied"))));
        EXPECT_FALSE(manager->gmailHandoffInFlight());
    }
}

TEST_F(GmailHandoff, TheMatchingCallbackMakesOneExchangeWithTheExpectedStateAndVerifier)
{
    startInBrowser();
    EXPECT_EQ(browser.fake->opened(), QList<QUrl>{QUrl(kAuthURL)});
    ASSERT_NE(manager->gmailHandoffSession(), nullptr);

    // Another state is not this session's: nothing is sent and the session waits on.
    EXPECT_FALSE(WebAuthSession::deliver(QUrl(QStringLiteral("orvane://gmail-oauth?state=st-2&code=c"))));
    EXPECT_FALSE(WebAuthSession::deliver(QUrl(QStringLiteral("orvane://gmail-oauth?code=c"))));
    FakePipeline::settle();
    EXPECT_TRUE(net->calls("POST", kCallback).isEmpty());
    EXPECT_TRUE(manager->gmailHandoffInFlight());

    // With a repeated state the first value decides, so st-1 matches although st-2 follows. The
    // exchange below carries st-1 as well.
    EXPECT_TRUE(
        WebAuthSession::deliver(QUrl(QStringLiteral("orvane://gmail-oauth?state=st-1&state=st-2&code=the-code"))));
    // The session ends when the callback is accepted, before the exchange is answered, so
    // in-flight covers the browser stage and not the POST.
    EXPECT_FALSE(manager->gmailHandoffInFlight()) << "free again while the exchange runs";
    EXPECT_EQ(manager->gmailHandoffSession(), nullptr);
    FakePipeline::settle();
    ASSERT_EQ(net->calls("POST", kCallback).size(), 1);
    const FakePipeline::Call exchange = net->calls("POST", kCallback).first();
    EXPECT_EQ(exchange.timeout, RequestTimeout::s45);
    // An authorization code can be redeemed once, so a repeat after a timeout could fail although
    // the first attempt worked. The URL request has no such limit and is retried.
    EXPECT_FALSE(exchange.retryOnTimeout);
    const QString verifier = exchange.body->value("code_verifier").toString();
    EXPECT_EQ(exchange.body->value("code").toString(), QStringLiteral("the-code"));
    EXPECT_EQ(exchange.body->value("state").toString(), QStringLiteral("st-1"));
    const QString challenge = QUrlQuery(QUrl(urlRequests().first().target).query()).queryItemValue("code_challenge");
    // Ties both ends of the run together: the verifier sent now must hash to the challenge sent
    // with the URL request.
    EXPECT_EQ(GmailDisclosure::pkceChallenge(verifier), challenge);
    // The same callback again reaches nobody.
    EXPECT_FALSE(WebAuthSession::deliver(QUrl(QStringLiteral("orvane://gmail-oauth?state=st-1&code=the-code"))));
}

TEST_F(GmailHandoff, EachExchangeOutcomeRefreshesAndTellsTheUserOfAFailure)
{
    // A refusal is a definite answer, either connected false or a 400. A 503 leaves the outcome
    // open and gets the other title.
    const struct {
        int status;
        QJsonObject reply;
        std::optional<QString> alert;
        const char* line;
    } cases[] = {
        {200, QJsonObject{{"connected", true}}, std::nullopt, nullptr},
        {200, QJsonObject{{"connected", false}}, kFailedTitle, "[Orvane] Gmail sign-in: the server refused the code"},
        {400, QJsonObject{{"detail", "invalid_grant"}}, kFailedTitle,
         "[Orvane] Gmail sign-in: the server refused the code"},
        {503, QJsonObject{}, kUnconfirmedTitle, "[Orvane] Gmail sign-in: no answer from the server"},
    };
    // Status requests are never cleared, so the expected total grows by one per case and reaches 4
    // after the last.
    int refreshes = 0;
    for (const auto& c : cases) {
        startInBrowser();
        alerts.fake->shown.clear();
        log.clear();
        ASSERT_TRUE(WebAuthSession::deliver(QUrl(QStringLiteral("orvane://gmail-oauth?state=st-1&code=c"))));
        FakePipeline::settle();
        // No refresh may happen before the exchange is answered; the status read then could miss
        // the new connection.
        EXPECT_EQ(statusCalls(), refreshes) << c.status;
        ASSERT_TRUE(net->answer("POST", kCallback, c.status, c.reply));
        FakePipeline::settle();
        EXPECT_EQ(statusCalls(), ++refreshes) << c.status;
        EXPECT_EQ(alertTitles(), c.alert ? QStringList{*c.alert} : QStringList{}) << c.status;
        if (c.alert == kUnconfirmedTitle) {
            EXPECT_EQ(alerts.fake->shown.first().informativeText,
                      QStringLiteral(
                          "Check Gmail in Settings › Sources in a moment. If it isn’t listed there, connect again."));
        }
        if (c.line) {
            EXPECT_TRUE(logged(QString::fromUtf8(c.line))) << c.status;
        }
    }
}

TEST_F(GmailHandoff, ACallbackWithoutACodeEndsTheSession)
{
    // All four callbacks carry the matching state, so each is delivered and ends the session, even
    // the one to another host. Only access_denied stays quiet; an empty code counts as no code.
    const struct {
        const char* callback;
        bool alert;
    } cases[] = {
        // The user declined at Google: quiet.
        {"orvane://gmail-oauth?state=st-1&error=access_denied", false},
        {"orvane://gmail-oauth?state=st-1&error=server_error", true},
        {"orvane://gmail-oauth?state=st-1&code=", true},
        {"orvane://elsewhere?state=st-1&code=c", true},
    };
    for (const auto& c : cases) {
        startInBrowser();
        // Drops the disclosure alert shown by the start, so that what remains comes from the
        // callback.
        alerts.fake->shown.clear();
        log.clear();
        ASSERT_TRUE(WebAuthSession::deliver(QUrl(QString::fromLatin1(c.callback)))) << c.callback;
        FakePipeline::settle();
        EXPECT_FALSE(manager->gmailHandoffInFlight());
        EXPECT_TRUE(net->calls("POST", kCallback).isEmpty()) << c.callback;
        EXPECT_EQ(alertTitles(), c.alert ? QStringList{kFailedTitle} : QStringList{}) << c.callback;
        EXPECT_EQ(logged(QStringLiteral("[Orvane] Gmail sign-in: the callback has no code for this session")), c.alert)
            << c.callback;
    }
}

TEST_F(GmailHandoff, ASessionWithoutACallbackForTenMinutesEndsQuietly)
{
    startInBrowser();
    alerts.fake->shown.clear();
    // Steps to one second before the limit and then onto it, which pins the end to exactly
    // kTimeout.
    scheduler->advance(WebAuthSession::kTimeout - 1s);
    EXPECT_TRUE(manager->gmailHandoffInFlight());
    scheduler->advance(1s);
    EXPECT_FALSE(manager->gmailHandoffInFlight());
    EXPECT_EQ(manager->gmailHandoffSession(), nullptr);
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
    // The state is right, but the session that expected it is gone, so a late callback is not
    // accepted.
    EXPECT_FALSE(WebAuthSession::deliver(QUrl(QStringLiteral("orvane://gmail-oauth?state=st-1&code=c"))));

    // A new start goes all the way again.
    startInBrowser();
    // Both totals include the run that timed out.
    EXPECT_EQ(urlRequests().size(), 2);
    EXPECT_EQ(browser.fake->opened().size(), 2);
    EXPECT_TRUE(WebAuthSession::deliver(QUrl(QStringLiteral("orvane://gmail-oauth?state=st-1&code=c"))));
    FakePipeline::settle();
    EXPECT_EQ(net->calls("POST", kCallback).size(), 1);
}

} // namespace
} // namespace orvane
