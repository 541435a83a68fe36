/*
 * Checks how EngineClient turns pending-merge replies from a fake server into user notifications.
 * Most tests connect a client with start(), run one full round with poll(), then look at what the
 * fake centre recorded and at lastNotifiedMerges. The centre belongs to the fixture, so its record
 * carries on when start() replaces the client, which is how a restart is played out. The last test
 * takes the live environment's poll hook and lets the timer drive it.
 */
#include "CardClientFixture.h"
#include "FakeUserNotificationCenter.h"

#include "engine/CardNotifications.h"

#include "QtPrinters.h"
#include "graph/PendingMerge.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

const QByteArray kPending = "/api/v1/persons/pending-merges";

// An undefined platform or identifier leaves the member out, while an empty string is sent as it
// is.
QJsonObject side(const QString& name, const QJsonValue& platform = QJsonValue::Undefined,
                 const QJsonValue& identifier = QJsonValue::Undefined)
{
    QJsonObject out{{"name", name}};
    if (!platform.isUndefined())
        out.insert("platform", platform);
    if (!identifier.isUndefined())
        out.insert("identifier", identifier);
    return out;
}

QJsonObject merge(const QString& id, const QJsonObject& a, const QJsonObject& b)
{
    return {{"id", id}, {"person_a", a}, {"person_b", b}, {"confidence", 0.9}, {"status", "pending"}};
}

Reply pendingReply(const QJsonArray& merges)
{
    return Reply::json(200, QJsonObject{{"pending_merges", merges}});
}

// A connected client whose bundle may have an identifier, posting to a recording centre.
class MergeSuggestions : public CardClientFixture {
protected:
    std::shared_ptr<FakeUserNotificationCenter> center = std::make_shared<FakeUserNotificationCenter>();
    std::optional<QString> bundle = QStringLiteral("com.orvane.app");

    // Each call signs in the default account and swaps in a new client. A failed ASSERT ends only
    // this helper, so the test body would carry on unconnected.
    void start(bool connect = true)
    {
        signIn();
        answerHealthy();
        auto env = environment();
        // With no hooks the client does not poll for merges by itself, so poll() counts only
        // explicit calls.
        env.hooks = {};
        env.bundleIdentifier = [this] { return bundle; };
        env.notificationCenter = [this] { return std::static_pointer_cast<UserNotificationCenter>(center); };
        client = std::make_unique<EngineClient>(server.baseURL(), false, false, env);
        if (!connect)
            return;
        client->checkHealth();
        ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    }

    // One poll to its end: the reply applied and any category answer delivered.
    void poll()
    {
        const int before = server.hits("GET", kPending);
        client->checkPendingMerges();
        ASSERT_TRUE(waitUntil([&] { return server.hits("GET", kPending) == before + 1; }));
        // A hit shows only that the request reached the server. The client still has to handle the
        // reply, which takes more event-loop turns before the results can be checked.
        fence();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

// start(false) skips the health check, so the client is signed in but not connected.
TEST_F(MergeSuggestions, NotConnectedSendsNothing)
{
    start(false);
    client->checkPendingMerges();
    fence();
    EXPECT_EQ(server.hits("GET", kPending), 0);
}

TEST_F(MergeSuggestions, NewMergesAreNotifiedOnceInReplyOrder)
{
    start();
    // Listing m-2 before m-1 makes posting in id order fail. The unnamed side of m-2 reads
    // "someone"; that of m-1 falls back to its identifier, and its empty platform adds nothing.
    const QJsonArray merges{merge("m-2", side("Mom", "sms"), side("")),
                            merge("m-1", side("Ada Okafor"), side("", "", "ada@x.test"))};
    server.setHandler("GET", kPending, [&](const auto&) { return pendingReply(merges); });
    poll();
    const auto requests = center->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].identifier, "merge-m-2");
    EXPECT_EQ(requests[0].content.title, "Same person?");
    EXPECT_EQ(requests[0].content.body, "Is Mom (sms) the same as someone?");
    EXPECT_EQ(requests[0].content.categoryIdentifier, "PERSON_MERGE");
    EXPECT_EQ(requests[0].content.userInfo, (QVariantMap{{"merge_id", "m-2"}}));
    EXPECT_TRUE(requests[0].content.defaultSound);
    EXPECT_EQ(requests[1].identifier, "merge-m-1");
    EXPECT_EQ(requests[1].content.body, "Is Ada Okafor the same as ada@x.test?");
    EXPECT_EQ(client->lastNotifiedMerges, (QSet<QString>{"m-1", "m-2"}));

    poll();
    EXPECT_EQ(center->requests().size(), 2) << "the same ids later: none";
}

TEST_F(MergeSuggestions, ASessionChangeBetweenArrivalAndApplyDropsTheReply)
{
    start();
    server.setHandler("GET", kPending, [](const auto&) { return pendingReply({merge("m-1", side("A"), side("B"))}); });
    // Armed only after start(), so the account changes during the poll and not while connecting.
    afterNextSessionRead = [] { signIn(kCardUser2); };
    poll();
    EXPECT_TRUE(center->requests().isEmpty());
    EXPECT_TRUE(client->lastNotifiedMerges.isEmpty());
}

// A question the user has not answered yet is notified once: not again after a restart, nor after signing out and in
// as the same account. A new question still is, and another account keeps a memory of its own.
TEST_F(MergeSuggestions, AnUnansweredQuestionIsNotifiedOnceAcrossStartsAndSignIns)
{
    QJsonArray merges{merge("m-1", side("A"), side("B"))};
    server.setHandler("GET", kPending, [&](const auto&) { return pendingReply(merges); });
    const auto notified = [&] {
        QStringList ids;
        for (const auto& request : center->requests())
            ids << request.identifier;
        return ids;
    };
    start();
    poll();
    ASSERT_EQ(notified(), QStringList{"merge-m-1"});

    // The order matters: each step starts from the client, account and merges the previous one
    // left, and added names only the notifications that step brings.
    const struct {
        const char* step;
        std::function<void()> act;
        QStringList added;
    } steps[] = {
        {"restart", [&] { start(); }, {}},
        {"sign-out and sign-in",
         [&] {
             signOut();
             client->loadAuthState();
             signIn();
             client->loadAuthState();
         },
         {}},
        {"a new question", [&] { merges.append(merge("m-2", side("C"), side("D"))); }, {"merge-m-2"}},
        {"the first answered, then a restart",
         [&] {
             merges.removeFirst();
             start();
         },
         {}},
        {"another account",
         [&] {
             // m-1 has left the list by now, so this account is asked only about m-2, although the
             // first account was already notified of it.
             signIn(kCardUser2);
             client->loadAuthState();
         },
         {"merge-m-2"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        const QStringList before = notified();
        step.act();
        poll();
        // mid() drops what was recorded earlier: for the new question, before holds merge-m-1, and
        // mid(1) of the two leaves merge-m-2.
        EXPECT_EQ(notified().mid(before.size()), step.added);
    }
}

TEST_F(MergeSuggestions, SideLabels)
{
    // The label is the trimmed name, else the identifier, else "someone", followed by a non-empty
    // platform in parentheses. A bracketed tag ending the text is cut: "Ada Okafor (sms_ab12)"
    // gives "Ada Okafor", while the "(sms)" after "Mom" comes from the platform field.
    const struct {
        const char* name;
        PersonMergeSide side;
        const char* label;
    } rows[] = {
        {"name and platform", {"Mom", QString("sms"), {}, {}}, "Mom (sms)"},
        {"empty platform", {"Mom", QString(""), {}, {}}, "Mom"},
        {"nothing to show", {"", {}, {}, {}}, "someone"},
        {"nothing but a platform", {"  ", QString("imessage"), {}, {}}, "someone (imessage)"},
        {"identifier as fallback",
         {"", QString("whatsapp"), QString("+1 415 555 0102"), {}},
         "+1 415 555 0102 (whatsapp)"},
        {"tags trimmed", {"  Ada Okafor (sms_ab12) ", {}, {}, {}}, "Ada Okafor"},
        {"tags trimmed from the identifier", {"", {}, QString("grace@x.test [SMS-X]"), {}}, "grace@x.test"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EngineClient::mergeSideLabel(row.side), row.label);
    }
}

TEST_F(MergeSuggestions, AnEarlierMergeCategoryIsReplacedByOurs)
{
    start();
    // The stale category shares our identifier and is listed twice below, so removing only the
    // first match would fail.
    const UserNotificationCategory stale{"PERSON_MERGE", {{"MERGE_MAYBE", "Maybe", true}}};
    const UserNotificationCategory other{"ASK_CARD", {}};
    center->setNotificationCategories({stale, other, stale});
    server.setHandler("GET", kPending, [](const auto&) { return pendingReply({merge("m-1", side("A"), side("B"))}); });
    poll();
    ASSERT_EQ(center->requests().size(), 1);
    const auto sets = center->categorySets();
    // One set is the test's own call above, the other the client's, which must keep the unrelated
    // category.
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets.last(), (QList<UserNotificationCategory>{other, personMergeCategory()}));
}

TEST_F(MergeSuggestions, WithoutABundleIdentifierNothingIsPostedButTheIdsAreMarked)
{
    bundle.reset();
    start();
    server.setHandler("GET", kPending, [](const auto&) {
        return pendingReply({merge("m-1", side("A"), side("B")), merge("m-2", side("C"), side("D"))});
    });
    poll();
    EXPECT_TRUE(center->requests().isEmpty());
    EXPECT_TRUE(center->categorySets().isEmpty());
    // Marking does not depend on posting: both ids are remembered though the centre received
    // nothing.
    EXPECT_EQ(client->lastNotifiedMerges, (QSet<QString>{"m-1", "m-2"}));
}

// The application's own wiring: the constructor and the 60-second timer reach the merge poll.
TEST_F(MergeSuggestions, TheLiveEnvironmentPollsMergesOnItsTimer)
{
    signIn();
    answerHealthy();
    server.setHandler("GET", kPending, [](const auto&) { return pendingReply({}); });
    EngineClientEnvironment env = EngineClientEnvironment::live();
    ASSERT_TRUE(env.hooks.checkPendingMerges);
    // Copied out first because clearing the hooks would drop it; putting back this one alone keeps
    // the other live hooks from running.
    const auto merges = env.hooks.checkPendingMerges;
    env.hooks = {};
    env.hooks.checkPendingMerges = merges;
    env.scheduler = scheduler;
    env.clock = clock;
    // The live notification centre is not replaced here, and without a bundle identifier nothing
    // is posted to it.
    env.bundleIdentifier = [] { return std::optional<QString>(); };
    client = std::make_unique<EngineClient>(server.baseURL(), true, false, env);
    // The start-up poll comes before the first health reply, so the connection gate holds it back.
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    fence();
    EXPECT_EQ(server.hits("GET", kPending), 0);
    // Total hits must equal the tick, 1 after 60 s and 2 after 120 s, so the second round shows
    // that the timer repeats.
    for (int tick = 1; tick <= 2; ++tick) {
        scheduler->advance(60s);
        ASSERT_TRUE(waitUntil([&] { return server.hits("GET", kPending) == tick; }));
    }
}

} // namespace
} // namespace orvane
