/*
 * Tests how EngineClient follows the saved session, runs its timers, applies health and status
 * replies and publishes its state, using a fake HTTP server and hand-driven time. The fixture's
 * environment() feeds the client and records what it does: hooks append to calls, and sign-in
 * notifications go to posted. A session is normally written with signIn before start, because the
 * client reads it during construction. Tests then move the clock or scheduler and wait for replies
 * with waitUntil; to show that nothing happened they first process events or wait a short while.
 */
#include "engine/EngineClient.h"
#include "engine/EmailCodeSignInClient.h"
#include "foundation/defaults/Defaults.h"
#include "session/AuthSessionStore.h"

#include "CapturingLog.h"
#include "FakeClock.h"
#include "FakeHttpServer.h"
#include "FakeScheduler.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The hooks record only the first four characters of an id, so this user appears in calls as 0f8f.
const QString kUser1 = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kUser2 = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

// Builds an access token for the given user. With an empty email the claim is left out altogether,
// which is how tests get a signed-in user without an e-mail address.
QString token(const QString& sub, const QString& email = QString())
{
    JwtBuilder jwt;
    jwt.iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
        .sub(sub)
        .exp(QDateTime::currentSecsSinceEpoch() + 3600);
    // The expiry above is one hour ahead of the real time, not of the FakeClock, so advancing fake
    // time does not move it.
    if (!email.isEmpty())
        jwt.email(email);
    return jwt.token();
}

// A client over a fake scheduler and clock, a temporary home and a fake server, with hooks that
// record what the client starts.
class EngineClientTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the client, declared last, goes before the lists
    // its hooks write to and before the bus, scheduler, server and home.
    TempHome home;
    FakeHttpServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Shares the clock above, so the clock has to be declared first. Advancing the scheduler lets
    // cached replies age as well as running timers.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    NotificationBus bus;
    QList<QVariantMap> posted;
    QStringList calls;
    std::unique_ptr<EngineClient> client;

    EngineClientTest()
    {
        // Subscribed before a client exists, so the notification posted during the client's
        // construction is caught too.
        bus.observe(QString::fromLatin1(kAuthStateChangedNotification), &bus,
                    [this](const QVariantMap& info) { posted.append(info); });
    }

    EngineClientEnvironment environment()
    {
        EngineClientEnvironment env;
        env.scheduler = scheduler;
        env.clock = clock;
        // Reads the saved session at each call, so what signIn or signOut writes shows up at the
        // client's next read.
        env.loadSession = [] { return loadSessionSnapshot(); };
        env.sessionEnd = [] { return AuthSessionStore::standard().endReason(); };
        env.defaults = [this] { return home.defaults(); };
        env.notifications = &bus;
        // The source of the label "ada lovelace", which selfLabels holds even when nobody is
        // signed in.
        env.fullName = QStringLiteral("Ada Lovelace");
        env.hooks.checkPendingMerges = [this](EngineClient&) { calls << "merges"; };
        env.hooks.setUpCardPolling = [this](EngineClient&) { calls << "cardPolling"; };
        env.hooks.pollCards = [this](EngineClient&) { calls << "pollCards"; };
        env.hooks.reportTimeZoneIfNeeded = [this] { calls << "timeZone"; };
        // Entries are made in the order the client calls the hooks, which lets a test compare the
        // whole list and so check the order of start-up.
        env.hooks.identifyAnalyticsUser = [this](const QString& id) { calls << "identify:" + id.left(4); };
        env.hooks.startOtpOfferWatcher = [this] { calls << "otpWatcher"; };
        env.hooks.refreshMeCardHandles = [this](const std::optional<QString>& id) {
            calls << "meCard:" + id.value_or("none").left(4);
        };
        return env;
    }

    void start(bool autostart = true, bool passive = false)
    {
        // The new client is built before the one it replaces is destroyed, so a test that calls
        // start repeatedly should reset client in between.
        client = std::make_unique<EngineClient>(server.baseURL(), autostart, passive, environment());
    }

    // Writes a session file with a new local session id, as a sign-in does.
    void signIn(const QString& accessToken)
    {
        const auto store = AuthSessionStore::standard();
        // Stays in scope until the function returns, so the write below is done while the lock is
        // held.
        auto lock = store.lockSessionFile();
        // ASSERT_TRUE returns from this helper only. The calling test is marked as failed but goes
        // on.
        ASSERT_TRUE(lock.has_value());
        const auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
        // Both ids are new at each call, so signing in again gives a different local session,
        // which is what makes the client reset its account state.
        ASSERT_TRUE(store.writeSnapshot({accessToken, QStringLiteral("refresh"), uuid(), uuid()}).has_value());
    }

    void signOut()
    {
        const auto store = AuthSessionStore::standard();
        auto lock = store.lockSessionFile();
        ASSERT_TRUE(lock.has_value());
        auto current = store.readSnapshot();
        ASSERT_TRUE(current.has_value());
        // clear is given the snapshot just read under the same lock, so no other sign-in can slip
        // in between the read and the clearing for code that takes the lock.
        ASSERT_TRUE(store.clear(*current).has_value());
    }

    void answerHealth(const QJsonObject& reply)
    {
        // Queues a reply for a single request. Tests where health checks repeat use setHandler
        // instead, which answers each of them.
        server.enqueue("GET", "/health", FakeHttpServer::Reply::json(200, reply));
    }
};

TEST_F(EngineClientTest, PassiveClientLogsNothingReadsNoSessionAndSendsNothing)
{
    // A usable session is present, so the client below looks signed out because it is passive and
    // not because there is nothing to read.
    signIn(token(kUser1, "ada@example.com"));
    CapturingLog log;
    int sessionReads = 0;
    auto env = environment();
    env.loadSession = [&] {
        ++sessionReads;
        return loadSessionSnapshot();
    };
    // Autostart is on as well, which shows that passive wins over it.
    EngineClient passive(server.baseURL(), true, true, env);
    // Long enough for 24 health checks at 5 s and four status checks at 30 s, had their timers
    // been started.
    scheduler->advance(120s);
    QCoreApplication::processEvents();

    EXPECT_TRUE(log.systemLines().isEmpty());
    EXPECT_EQ(sessionReads, 0);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(scheduler->pendingCount(), 0);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(passive.isConnected());
    EXPECT_FALSE(passive.isAuthenticated());
    EXPECT_EQ(passive.engineState(), EngineState::offline());
    // Only the configured full name, in lower case; the e-mail in the saved token adds nothing
    // because the session was not read.
    EXPECT_EQ(passive.selfLabels(), QSet<QString>{"ada lovelace"});
}

// Pins down the order of start-up and the period of each timer by advancing fake time in steps and
// counting requests and hook calls after each one.
TEST_F(EngineClientTest, ConstructionOrderAndTimerIntervals)
{
    signIn(token(kUser1));
    server.setHandler("GET", "/health", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
    });
    server.setHandler("GET", "/status", [](const auto&) { return FakeHttpServer::Reply::json(200, QJsonObject()); });
    CapturingLog log;
    start();

    EXPECT_EQ(log.systemLines(), QStringList{"[Orvane] API: " + server.baseURL()});
    // The order matters here: the user is identified first, from the session read, before any work
    // that depends on the account is set up.
    EXPECT_EQ(calls, (QStringList{"identify:0f8f", "merges", "cardPolling", "otpWatcher", "meCard:0f8f"}));
    EXPECT_EQ(posted.size(), 1);
    // Health every 5 s, status every 30 s and merges every 60 s, as the counts below bear out.
    EXPECT_EQ(scheduler->pendingCount(), 3);
    EXPECT_EQ(scheduler->nextDue(), 5000ms);

    // Health at once; the first status check came before any connection, so only the health
    // reply's follow-up asks for the status.
    ASSERT_TRUE(waitUntil([&] { return server.hits("GET", "/status") == 1; }));
    // Card polling is set up by a hook that only records the call, so no card requests mix with
    // these counts.
    EXPECT_EQ(server.hits("GET", "/health"), 1);
    EXPECT_TRUE(client->isConnected());

    // Every 5 s a health check (with its follow-up), and at 30 s the status check as well.
    for (int step = 1; step <= 6; ++step) {
        scheduler->advance(5s);
        // One status request came at start and each step adds a follow-up. Step 5 gives 1 + 5 = 6;
        // step 6 gives 1 + 6 + 1 = 8, because the 30 s check falls due as well.
        const int statusHits = 1 + step + (step == 6 ? 1 : 0);
        // Both counts must be reached before time moves again: a follow-up is sent only after its
        // health reply has arrived, so advancing early would blur which step a request belongs to.
        ASSERT_TRUE(waitUntil([&] {
            return server.hits("GET", "/health") == 1 + step && server.hits("GET", "/status") == statusHits;
        })) << "step "
            << step;
    }
    // After 30 s there is still only the call made at start. The second comes at 60 s.
    EXPECT_EQ(calls.count("merges"), 1);
    scheduler->advance(30s);
    EXPECT_EQ(calls.count("merges"), 2);
    EXPECT_EQ(calls.count("cardPolling"), 1);
    // Many healthy replies have arrived by now, but only the first one of the session starts a
    // card poll.
    EXPECT_EQ(calls.count("pollCards"), 1);
}

TEST_F(EngineClientTest, AutostartOffReadsTheSessionButStartsNothing)
{
    signIn(token(kUser1));
    start(false);
    EXPECT_TRUE(client->isAuthenticated());
    EXPECT_EQ(scheduler->pendingCount(), 0);
    // The user is identified as part of reading the session. The hooks that start work (merges,
    // cardPolling, otpWatcher) and the meCard refresh are not called.
    EXPECT_EQ(calls, QStringList{"identify:0f8f"});
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

// The per-account state a new sign-in session resets: how a test fills each field, and whether it holds its initial
// value.
struct AccountField {
    const char* name;
    std::function<void(EngineClient&)> fill;
    std::function<bool(const EngineClient&)> isInitial;
};

// The poll counters are included on purpose: clearing the cards but leaving pollsStarted at 1
// would not count as a reset.
template <class Card>
bool isEmpty(const PendingCardActions<Card>& actions)
{
    return actions.inFlight.isEmpty() && actions.acknowledgedAt.isEmpty() && actions.pollsStarted == 0
           && actions.newestApplied == 0;
}

// Lists the fields for the tests that check initial values and resets. The outreachTimer entry
// captures both arguments by reference, so the scheduler and the handle must outlive the returned
// list. A new per-account field needs an entry here to be covered.
QList<AccountField> accountFields(Scheduler& scheduler, TimerHandle& outreachPoll)
{
    RestockCard restock;
    restock.suggestionId = "restock-1";
    RackCard rack;
    rack.suggestionId = "rack-1";
    AskCard ask;
    ask.suggestionId = "ask-1";
    OutreachRecord outreach;
    outreach.outreachId = "outreach-1";
    outreach.status = "searching";
    // The lambdas copy the cards above, so they stay valid after this function returns. For
    // connectedSources an empty reply is enough to fill the field, since the list names sources
    // that are not connected too.
    return {
        {"pendingRestockCards", [=](EngineClient& c) { c.setPendingRestockCards({restock}); },
         [](const EngineClient& c) { return c.pendingRestockCards().isEmpty(); }},
        {"pendingRackCards", [=](EngineClient& c) { c.setPendingRackCards({rack}); },
         [](const EngineClient& c) { return c.pendingRackCards().isEmpty(); }},
        {"pendingAskCards", [=](EngineClient& c) { c.setPendingAskCards({ask}); },
         [](const EngineClient& c) { return c.pendingAskCards().isEmpty(); }},
        {"askActions",
         [=](EngineClient& c) {
             // begin and startPoll touch different parts of the actions, the cards in flight and
             // the poll count, so a reset has to clear both.
             c.askActions().begin(ask);
             c.askActions().startPoll();
         },
         [](const EngineClient& c) { return isEmpty(c.askActions()); }},
        {"askActionError", [](EngineClient& c) { c.setAskActionError("failed"); },
         [](const EngineClient& c) { return !c.askActionError().has_value(); }},
        {"pendingOutreach", [=](EngineClient& c) { c.setPendingOutreach({outreach}); },
         [](const EngineClient& c) { return c.pendingOutreach().isEmpty(); }},
        {"contactSellerAvailable", [](EngineClient& c) { c.setContactSellerAvailable(true); },
         [](const EngineClient& c) { return !c.contactSellerAvailable(); }},
        {"marketplaceAvailable", [](EngineClient& c) { c.setMarketplaceAvailable(true); },
         [](const EngineClient& c) { return !c.marketplaceAvailable(); }},
        {"outreachActionError", [](EngineClient& c) { c.setOutreachActionError("failed"); },
         [](const EngineClient& c) { return !c.outreachActionError().has_value(); }},
        {"outreachActions",
         [=](EngineClient& c) {
             c.outreachActions().begin(outreach);
             c.outreachActions().startPoll();
         },
         [](const EngineClient& c) { return isEmpty(c.outreachActions()); }},
        // The test keeps a copy of the handle, so only a real cancel stops the poll.
        {"outreachTimer",
         [&](EngineClient& c) {
             // The callback is empty because only whether the timer is active matters. No test
             // that uses this table advances time.
             c.outreachTimer = scheduler.every(4s, &c, [] {});
             outreachPoll = c.outreachTimer;
         },
         [&](const EngineClient& c) { return !c.outreachTimer.isActive() && !outreachPoll.isActive(); }},
        {"outreachPollInFlight", [](EngineClient& c) { c.outreachPollInFlight = true; },
         [](const EngineClient& c) { return !c.outreachPollInFlight; }},
        {"purchaseHistory", [](EngineClient& c) { c.setPurchaseHistory(PurchaseHistoryLoad::loaded({}, 3)); },
         [](const EngineClient& c) { return c.purchaseHistory() == PurchaseHistoryLoad::idle(); }},
        {"connectedSources", [](EngineClient& c) { c.updateConnectedSources(QJsonObject()); },
         [](const EngineClient& c) { return c.connectedSources().isEmpty(); }},
        {"lastNotifiedMerges", [](EngineClient& c) { c.lastNotifiedMerges.insert("m1"); },
         [](const EngineClient& c) { return c.lastNotifiedMerges.isEmpty(); }},
        {"notifiedRestock", [](EngineClient& c) { c.notifiedRestock.insert("k9", QDateTime::currentDateTimeUtc()); },
         [](const EngineClient& c) { return c.notifiedRestock.isEmpty(); }},
        {"didInitialRestockKick", [](EngineClient& c) { c.didInitialRestockKick = true; },
         [](const EngineClient& c) { return !c.didInitialRestockKick; }},
    };
}

TEST_F(EngineClientTest, AccountStateStartsEmpty)
{
    // Passive, so no session is read and the values checked are the ones construction gives. This
    // also shows that each isInitial test can succeed before the reset test relies on it.
    start(false, true);
    TimerHandle outreachPoll;
    for (const AccountField& field : accountFields(*scheduler, outreachPoll))
        EXPECT_TRUE(field.isInitial(*client)) << field.name;
    // Not in the table, because a new session leaves this count alone.
    EXPECT_EQ(client->outreachEdits, 0);
    EXPECT_FALSE(client->restockTimer.isActive());
    EXPECT_FALSE(client->cardTimer.isActive());
}

// Fills each listed field, then loads the session twice, first unchanged and then replaced, to
// show that the local session decides whether state is reset.
TEST_F(EngineClientTest, NewSessionResetsAccountStateAndSameSessionOnlyPostsAgain)
{
    // Mixed case on purpose: signedInEmail keeps it as written, while selfLabels holds lower-case
    // forms.
    signIn(token(kUser1, "Ada.Lovelace@example.com"));
    // Stored before start, because the client loads this map for the user while it is being
    // constructed. The entry "bad" is a string and must be skipped.
    home.defaults()->set("notifiedRestock." + kUser1, QJsonObject{{"k1", 1000.5}, {"bad", "x"}});
    start(false);

    EXPECT_TRUE(client->isAuthenticated());
    EXPECT_EQ(client->signedInEmail(), QStringLiteral("Ada.Lovelace@example.com"));
    EXPECT_EQ(client->lastAuthUserID(), kUser1);
    // The whole address, the part before the @, and the configured full name.
    EXPECT_EQ(client->selfLabels(), (QSet<QString>{"ada.lovelace@example.com", "ada.lovelace", "ada lovelace"}));
    ASSERT_EQ(client->notifiedRestock.size(), 1);
    // Times are stored as seconds with a fraction: 1000.5 s becomes 1000500 ms.
    EXPECT_EQ(client->notifiedRestock.value("k1").toMSecsSinceEpoch(), 1000500);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.last(), (QVariantMap{{"authenticated", true}}));

    TimerHandle outreachPoll;
    const QList<AccountField> fields = accountFields(*scheduler, outreachPoll);
    // Changes each field first; otherwise the reset below would pass without having done anything.
    for (const AccountField& field : fields)
        field.fill(*client);
    client->outreachEdits = 5;

    // Same session: nothing reset, posted again.
    client->loadAuthState();
    EXPECT_EQ(posted.size(), 2);
    for (const AccountField& field : fields)
        EXPECT_FALSE(field.isInitial(*client)) << field.name;

    // A new local session (another sign-in) resets the listed fields; the outreach edit count keeps counting.
    signIn(token(kUser2));
    // Nothing is stored under notifiedRestock for kUser2, so that map ends up empty and does not
    // keep the entries of the first user.
    client->loadAuthState();
    EXPECT_EQ(posted.size(), 3);
    for (const AccountField& field : fields)
        EXPECT_TRUE(field.isInitial(*client)) << field.name;
    // With autostart off the outreach poll was the only timer, so zero means that it was cancelled
    // in the scheduler and not just forgotten by the client.
    EXPECT_EQ(scheduler->pendingCount(), 0);
    EXPECT_EQ(client->outreachEdits, 5);
    EXPECT_EQ(client->lastAuthUserID(), kUser2);
    // The second token was built without an e-mail, so the address of the first user must not
    // linger.
    EXPECT_FALSE(client->signedInEmail().has_value());
}

// Writes each published property with equal and different values and counts the signals, since
// observers should be told only when something has changed.
TEST_F(EngineClientTest, PublishedSettersSignalOnlyARealChange)
{
    RestockCard restock;
    restock.suggestionId = "restock-1";
    restock.price = 12.5;
    // Each pair of cards shares its id and differs in one field. A setter that compared ids alone
    // would miss the change.
    RestockCard repriced = restock;
    repriced.price = 11.0;
    RackCard rack;
    rack.suggestionId = "rack-1";
    rack.quantity = 1;
    RackCard twoOf = rack;
    twoOf.quantity = 2;
    AskCard ask;
    ask.suggestionId = "ask-1";
    ask.excerpt = "milk";
    AskCard reworded = ask;
    reworded.excerpt = "oat milk";
    OutreachRecord outreach;
    outreach.outreachId = "outreach-1";
    outreach.status = "searching";
    OutreachRecord found = outreach;
    found.status = "found";

    using Write = std::function<void(EngineClient&)>;
    const struct {
        const char* name;
        Write first;
        Write other; // differs from `first`
        // Entries that name no signal are checked against changed; localAgentState has a signal of
        // its own.
        void (EngineClient::*signal)() = &EngineClient::changed;
    } setters[] = {
        // A card that keeps its id but changes a field is a change.
        {"pendingRestockCards", [=](EngineClient& c) { c.setPendingRestockCards({restock}); },
         [=](EngineClient& c) { c.setPendingRestockCards({repriced}); }},
        {"pendingRackCards", [=](EngineClient& c) { c.setPendingRackCards({rack}); },
         [=](EngineClient& c) { c.setPendingRackCards({twoOf}); }},
        {"pendingAskCards", [=](EngineClient& c) { c.setPendingAskCards({ask}); },
         [=](EngineClient& c) { c.setPendingAskCards({reworded}); }},
        {"askActionError", [](EngineClient& c) { c.setAskActionError("failed"); },
         [](EngineClient& c) { c.setAskActionError(std::nullopt); }},
        {"featureMigrationStatus", [](EngineClient& c) { c.setFeatureMigrationStatus("running"); },
         [](EngineClient& c) { c.setFeatureMigrationStatus("done"); }},
        {"contactSellerAvailable", [](EngineClient& c) { c.setContactSellerAvailable(true); },
         [](EngineClient& c) { c.setContactSellerAvailable(false); }},
        {"marketplaceAvailable", [](EngineClient& c) { c.setMarketplaceAvailable(true); },
         [](EngineClient& c) { c.setMarketplaceAvailable(false); }},
        {"outreachActionError", [](EngineClient& c) { c.setOutreachActionError("failed"); },
         [](EngineClient& c) { c.setOutreachActionError("failed again"); }},
        {"pendingOutreach", [=](EngineClient& c) { c.setPendingOutreach({outreach}); },
         [=](EngineClient& c) { c.setPendingOutreach({found}); }},
        {"purchaseHistory", [](EngineClient& c) { c.setPurchaseHistory(PurchaseHistoryLoad::loaded({}, 3)); },
         [](EngineClient& c) { c.setPurchaseHistory(PurchaseHistoryLoad::loaded({}, 4)); }},
        {"localAgentState", [](EngineClient& c) { c.setLocalAgentState(LocalAgentState::crashed("exit 1")); },
         [](EngineClient& c) { c.setLocalAgentState(LocalAgentState::crashed("exit 2")); },
         &EngineClient::localAgentStateChanged},
    };
    // A passive client does no work by itself, so the signals counted below come from the setters
    // alone.
    start(false, true);
    for (const auto& setter : setters) {
        SCOPED_TRACE(setter.name);
        setter.first(*client);
        // Created after the first write, so that write is not counted. The count then goes 0 for
        // the same value, 1 for the other value and stays 1 when that is repeated.
        QSignalSpy spy(client.get(), setter.signal);
        setter.first(*client);
        EXPECT_EQ(spy.count(), 0) << "equal write";
        setter.other(*client);
        EXPECT_EQ(spy.count(), 1) << "different write";
        setter.other(*client);
        EXPECT_EQ(spy.count(), 1) << "equal write again";
    }
}

TEST_F(EngineClientTest, EmailCodeSignInIsMadeOnceForTheClientsURLAndSessionFile)
{
    start(false, true);
    EmailCodeSignInClient& signIn = client->emailCodeSignIn();
    // Comparing addresses shows that the second call returns the same object and not a new one
    // with equal settings.
    EXPECT_EQ(&signIn, &client->emailCodeSignIn());
    EXPECT_EQ(signIn.baseURL(), server.baseURL());
    EXPECT_EQ(signIn.store().path(), home.configDirectory() + "/token.json");
}

TEST_F(EngineClientTest, SignOutClearsStatusAndPostsUnauthenticated)
{
    signIn(token(kUser1, "ada@example.com"));
    // The first four keys must be gone after sign-out. The key "other" shows that the rest of the
    // defaults are left alone.
    for (const char* key :
         {"notifiedAskIds", "notifiedAskIdsSession", "notifiedRackIds", "notifiedRackIdsSession", "other"})
        home.defaults()->setString(key, "x");
    server.setHandler("GET", "/health", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
    });
    server.setHandler("GET", "/status", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"version", "9"}, {"message_count", 4}});
    });
    start();
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    // Asks for the status directly, so the test need not advance the scheduler to the 30 s check.
    client->fetchStatus();
    ASSERT_TRUE(waitUntil([&] { return client->status().has_value(); }));

    signOut();
    // Rereads the session at once; in normal running the next health tick would notice the change.
    client->loadAuthState();
    EXPECT_FALSE(client->isAuthenticated());
    EXPECT_FALSE(client->status().has_value());
    EXPECT_FALSE(client->signedInEmail().has_value());
    EXPECT_FALSE(client->lastAuthUserID().has_value());
    // The labels taken from the e-mail are gone, and only the configured name is left.
    EXPECT_EQ(client->selfLabels(), QSet<QString>{"ada lovelace"});
    EXPECT_TRUE(client->connectedSources().isEmpty());
    EXPECT_FALSE(client->healthCache().has_value());
    EXPECT_EQ(posted.last(), (QVariantMap{{"authenticated", false}}));
    EXPECT_EQ(home.defaults()->keys(), QStringList{"other"});
}

// What ends or replaces the session outside the client (the servers refusing it, a file that can no longer be read,
// a sign-in in another window or process) shows at the next health tick, with why nobody is signed in.
TEST_F(EngineClientTest, ASessionEndedOutsideTheClientShowsAtTheNextHealthTick)
{
    // Each row changes the saved session behind the client's back and gives the sign-in state and
    // reason expected after one tick.
    const struct {
        const char* name;
        std::function<void()> change;
        bool authenticated;
        SessionEnd reason;
    } rows[] = {
        {"the servers refused it",
         [] {
             // The ASSERT macros return from this lambda only, so a failure here does not stop the
             // loop over the rows.
             const auto current = loadSessionSnapshot();
             ASSERT_TRUE(current);
             ASSERT_EQ(AuthSessionStore::standard().endRefused(*current), true);
         },
         false, SessionEnd::refused},
        {"its file can no longer be read",
         [] {
             QFile file(AuthSessionStore::standard().path());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // Broken in two ways: the access token is a number, and the closing brace is missing.
             file.write(R"({"access_token": 12, "refresh_token": "r")");
         },
         false, SessionEnd::unreadable},
        {"another sign-in replaced it", [this] { signIn(token(kUser2)); }, true, SessionEnd::signedOut},
    };
    server.setHandler("GET", "/health", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
    });
    server.setHandler("GET", "/status", [](const auto&) { return FakeHttpServer::Reply::json(200, QJsonObject()); });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears away what the previous row left, which may be a damaged file, so each row begins
        // with a plain sign-in.
        QFile::remove(AuthSessionStore::standard().path());
        signIn(token(kUser1));
        start();
        ASSERT_TRUE(client->isAuthenticated());
        // posted keeps growing over the rows, so the checks compare with its size at this point.
        const qsizetype posts = posted.size();

        row.change();
        EXPECT_TRUE(client->isAuthenticated()) << "nothing is read between ticks";
        // No wait is needed after this: the tick reads the session itself and does not depend on
        // the health reply.
        scheduler->advance(EngineClient::kHealthInterval);
        EXPECT_EQ(client->isAuthenticated(), row.authenticated);
        // The reason tells the first two rows apart. In the third somebody is signed in, and it
        // reads signedOut.
        EXPECT_EQ(client->signedOutReason(), row.reason);
        ASSERT_EQ(posted.size(), posts + 1);
        EXPECT_EQ(posted.last(), (QVariantMap{{"authenticated", row.authenticated}}));
        if (row.authenticated) {
            EXPECT_EQ(client->lastAuthUserID(), kUser2);
        }

        // Nothing changed since: the next tick publishes nothing.
        scheduler->advance(EngineClient::kHealthInterval);
        EXPECT_EQ(posted.size(), posts + 1);
        // Destroys this client and its timers before the next row; otherwise start would build the
        // new client while the old one was still alive on the same scheduler.
        client.reset();
    }
}

TEST_F(EngineClientTest, EmptyTokenCountsAsSignedOut)
{
    // The session file's reader already refuses such a file; the client holds to the rule on its own.
    std::optional<AuthSessionSnapshot> current = AuthSessionSnapshot{"", "r", "local-a", "1"};
    auto env = environment();
    // Returns whatever current holds at the time of the call, so assigning to it below acts like a
    // changed session file.
    env.loadSession = [&] { return current; };
    // Built directly and not through start, which would use the fixture's own environment and read
    // the real file.
    client = std::make_unique<EngineClient>(server.baseURL(), false, false, env);
    EXPECT_FALSE(client->isAuthenticated());
    EXPECT_FALSE(client->lastAuthUserID().has_value());
    EXPECT_EQ(posted.last(), (QVariantMap{{"authenticated", false}}));

    // A token that is not a JWT still counts as signed in, with no user id or e-mail.
    current = AuthSessionSnapshot{"opaque", "r", "local-a", "1"};
    // The local session id is the same as before and only the token differs, so the change to
    // signed in comes from the token alone.
    client->loadAuthState();
    EXPECT_TRUE(client->isAuthenticated());
    EXPECT_FALSE(client->lastAuthUserID().has_value());
    EXPECT_FALSE(client->signedInEmail().has_value());
    EXPECT_EQ(posted.last(), (QVariantMap{{"authenticated", true}}));
}

TEST_F(EngineClientTest, HealthRepliesSetTheConnectionState)
{
    struct Row {
        QJsonObject reply;
        bool connected;
        EngineState state;
    };
    // Healthy means that status is exactly "ok" or engine is true. The trailing space in "ok " and
    // the number 1 do not match, and such a reply means the server is reachable but still
    // starting, which is not an error.
    const Row rows[] = {
        {{{"status", "ok"}}, true, EngineState::running()},
        {{{"engine", true}}, true, EngineState::running()},
        {{{"status", "ok "}}, false, EngineState::starting()},
        {{{"status", 1}, {"engine", false}}, false, EngineState::starting()},
    };
    signIn(token(kUser1));
    server.setHandler("GET", "/status", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"sources_connected", QJsonArray{"gmail:me@x"}}});
    });
    // Autostart is off, so the health requests counted below are the ones made by the loop.
    start(false);
    for (const Row& row : rows) {
        clock->advance(10s); // past the cache
        const int before = server.hits("GET", "/health");
        answerHealth(row.reply);
        client->checkHealth();
        // The check time takes the fake clock's value when a reply is applied. Since the clock
        // moved 10 s in this round, the time of an earlier row cannot satisfy the wait.
        ASSERT_TRUE(waitUntil([&] { return client->lastHealthCheckTime() == clock->now(); }));
        EXPECT_EQ(server.hits("GET", "/health"), before + 1);
        EXPECT_EQ(client->isConnected(), row.connected);
        EXPECT_EQ(client->engineState(), row.state);
        EXPECT_FALSE(client->error().has_value());
    }
    // Only the first healthy reply of the session starts a card poll; every healthy one reports the zone.
    EXPECT_EQ(calls.count("pollCards"), 1);
    // Two of the four rows are healthy, which also explains the two status requests expected
    // below.
    EXPECT_EQ(calls.count("timeZone"), 2);
    ASSERT_TRUE(waitUntil([&] { return server.hits("GET", "/status") == 2 && !client->connectedSources().isEmpty(); }));
    // "gmail:me@x" names the source before the colon, and Gmail is at index 2 of the list.
    EXPECT_TRUE(client->connectedSources().at(2).isConnected);
}

// Signed out, a healthy server is shown as connected, and nothing that needs the account is asked.
TEST_F(EngineClientTest, SignedOutHealthAsksNothingOfTheAccount)
{
    start(false);
    answerHealth({{"status", "ok"}});
    client->checkHealth();
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    // The condition is never true, so this spends the full 100 ms and gives an unwanted follow-up
    // request time to arrive. Its result is ignored on purpose.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(server.hits("GET", "/status"), 0);
    EXPECT_EQ(calls.count("pollCards"), 0);
    EXPECT_EQ(calls.count("timeZone"), 0);
}

// Follows one cached reply through its 5 s life: a check inside the window, a failed check just
// after it, and a retry with no further change of time.
TEST_F(EngineClientTest, FailureKeepsTheCacheAndTheCacheSuppressesRequests)
{
    signIn(token(kUser1));
    server.setHandler("GET", "/status", [](const auto&) { return FakeHttpServer::Reply::json(200, QJsonObject()); });
    start(false);

    answerHealth({{"status", "ok"}});
    client->checkHealth();
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    // Waits for the follow-up to fill the list, so that finding it empty later is the work of the
    // failure.
    ASSERT_TRUE(waitUntil([&] { return client->connectedSources().size() == 7; }));
    const QDateTime firstReply = *client->lastHealthCheckTime();

    // Inside the window: nothing is sent.
    clock->advance(4900ms);
    // Only 4.9 s have passed since the reply, less than the 5 s the cache lasts.
    client->checkHealth();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.hits("GET", "/health"), 1);

    // After it: a failure marks the server unreachable but leaves the cache and the check time.
    clock->advance(200ms);
    // In all 5.1 s have now passed, so the cache has expired and this check goes out.
    server.enqueue("GET", "/health", FakeHttpServer::Reply::empty(503));
    client->checkHealth();
    ASSERT_TRUE(waitUntil([&] { return client->error().has_value(); }));
    EXPECT_EQ(client->error(), QStringLiteral("Cannot reach cloud server"));
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->engineState(), EngineState::offline());
    EXPECT_TRUE(client->connectedSources().isEmpty());
    // A failed check does not count as a check made. If it moved this time or renewed the cache,
    // the retry below would be held back for another 5 s.
    EXPECT_EQ(client->lastHealthCheckTime(), firstReply);
    ASSERT_TRUE(client->healthCache().has_value());
    EXPECT_EQ(client->healthCache()->timestamp, firstReply);
    EXPECT_EQ(client->healthCache()->ttl, 5.0);

    // The stale cache does not hold back the next try.
    answerHealth({{"status", "ok"}});
    client->checkHealth();
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    // The first check, the failed one and the retry. The check made inside the window sent
    // nothing.
    EXPECT_EQ(server.hits("GET", "/health"), 3);
}

TEST_F(EngineClientTest, StatusCheckNeedsAConnectionAndKeepsTheLastStatusOnFailure)
{
    signIn(token(kUser1));
    start(false);
    // checkStatus does nothing without a connection. fetchStatus, used below, asks regardless,
    // which is why it works here although no health check has run.
    client->checkStatus();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.hits("GET", "/status"), 0);

    server.enqueue("GET", "/status",
                   FakeHttpServer::Reply::json(200, QJsonObject{{"version", "2"}, {"open_suggestions", 3}}));
    client->fetchStatus();
    ASSERT_TRUE(waitUntil([&] { return client->status().has_value(); }));
    EXPECT_EQ(client->status()->version, "2");
    EXPECT_EQ(client->status()->openSuggestions, 3);

    // Two ways to fail: a reply whose version is a number where text is expected, and then an HTTP
    // error.
    server.enqueue("GET", "/status", FakeHttpServer::Reply::json(200, QJsonObject{{"version", 3}}));
    server.enqueue("GET", "/status", FakeHttpServer::Reply::empty(500));
    CapturingLog log{QStringList{"com.orvane.API"}};
    client->fetchStatus();
    client->fetchStatus();
    // The server counts a request before the client has handled its reply, so the count alone is
    // not enough. The log line shows that the undecodable reply has been processed.
    ASSERT_TRUE(waitUntil([&] { return server.hits("GET", "/status") == 3 && log.contains("DECODE ERROR"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(client->status()->version, "2");
}

TEST_F(EngineClientTest, ReplyForAnEarlierSessionIsDropped)
{
    signIn(token(kUser1));
    server.setHandler("GET", "/health", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
    });
    server.setHandler("GET", "/status", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"version", "1"}});
    });

    // The session as the client reads it: the reply's arrival read sees one session, the apply
    // on the GUI thread another.
    std::optional<AuthSessionSnapshot> current = AuthSessionSnapshot{"a", "r", "local-a", "1"};
    std::function<void()> afterNextRead;
    auto env = environment();
    // Takes its copy before running the callback, so this read returns the old session and the
    // next read sees the new one. The exchange empties the callback before calling it, so it runs
    // once, and an empty callback tells the test that the read took place.
    env.loadSession = [&] {
        const auto seen = current;
        if (afterNextRead)
            std::exchange(afterNextRead, {})();
        return seen;
    };
    // Built before afterNextRead is set, so the read during construction does not use up the
    // callback.
    client = std::make_unique<EngineClient>(server.baseURL(), false, false, env);

    int applied = 0;
    QObject::connect(client.get(), &EngineClient::changed, client.get(), [&] { ++applied; });
    // The local session id changes from local-a to local-b, as if someone else had signed in while
    // the reply was on its way to the GUI thread.
    afterNextRead = [&] { current = AuthSessionSnapshot{"b", "r", "local-b", "1"}; };
    client->checkHealth();
    ASSERT_TRUE(waitUntil([&] { return !afterNextRead; }));
    QCoreApplication::processEvents();
    // No changed signal at all: a dropped reply leaves the connection, the check time and the
    // cache as they were.
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(client->lastHealthCheckTime().has_value());
    EXPECT_FALSE(client->healthCache().has_value());

    // This time the session disappears instead of being replaced; a status reply must be dropped
    // then as well.
    afterNextRead = [&] { current.reset(); };
    client->fetchStatus();
    ASSERT_TRUE(waitUntil([&] { return !afterNextRead; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(client->status().has_value());

    // Same session on both reads: applied.
    client->fetchStatus();
    // current is still empty from the step above, yet the reply is applied. What counts is that
    // the two reads agree, not that somebody is signed in.
    ASSERT_TRUE(waitUntil([&] { return client->status().has_value(); }));
}

TEST_F(EngineClientTest, HealthCheckCutShortBySignInElsewhereIsNotAnOutage)
{
    signIn(token(kUser1));
    start(false);
    // Replaces the session inside the handler, so the change falls after the request was sent and
    // before its reply arrives.
    server.setHandler("GET", "/health", [this](const auto&) {
        signIn(token(kUser2)); // another sign-in while the request is out
        return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
    });
    int applied = 0;
    QObject::connect(client.get(), &EngineClient::changed, client.get(), [&] { ++applied; });
    client->checkHealth();
    ASSERT_TRUE(waitUntil([&] { return server.hits("GET", "/health") == 1; }));
    // A dropped reply leaves nothing to wait for, so the test lets 200 ms pass for it to be
    // handled.
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(applied, 0);
    // A real outage would set "Cannot reach cloud server" here. The offline state below is simply
    // the one a new client starts in.
    EXPECT_FALSE(client->error().has_value());
    EXPECT_EQ(client->engineState(), EngineState::offline());
}

TEST_F(EngineClientTest, LoadNotifiedRestockReadsNumbersOnly)
{
    // Needs neither a client nor a session: the function works on the user id and the defaults it
    // is given.
    auto defaults = Defaults::inMemory();
    defaults->set("notifiedRestock.u", QJsonObject{{"a", 10}, {"b", "no"}, {"c", 2.25}});
    const auto map = EngineClient::loadNotifiedRestock(QStringLiteral("u"), *defaults);
    // The text entry "b" is skipped without spoiling the others, and whole numbers are accepted as
    // well as fractions.
    EXPECT_EQ(map.size(), 2);
    // Stored in seconds, so 2.25 becomes 2250 ms.
    EXPECT_EQ(map.value("c").toMSecsSinceEpoch(), 2250);
    // An empty id, no id and a user with nothing stored all give an empty map, so callers need no
    // check of their own.
    EXPECT_TRUE(EngineClient::loadNotifiedRestock(QString(), *defaults).isEmpty());
    EXPECT_TRUE(EngineClient::loadNotifiedRestock(std::nullopt, *defaults).isEmpty());
    EXPECT_TRUE(EngineClient::loadNotifiedRestock(QStringLiteral("v"), *defaults).isEmpty());
}

} // namespace
} // namespace orvane
