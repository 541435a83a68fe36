/*
 * Drives the app's EngineClient against a freshly started engine process and checks that what one
 * call writes shows up in later reads. SetUp starts the engine on a SQLite file in a temporary
 * folder, signs the demo account in, then builds and connects the client. Each test gets its own
 * fixture, so a change made by one is not seen by the next. Client calls finish through a
 * completion, which awaitValue turns into a return value. The feedback tests also open the
 * engine's database file, because the reply alone cannot show how many rows were stored.
 */
#include "BuildPaths.h"
#include "engine/EngineClient.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/HiddenPerson.h"
#include "flags/PeerOverrideMenuContent.h"
#include "flags/SummaryFlagStore.h"
#include "foundation/notify/NotificationBus.h"

#include "AwaitValue.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/FlagOutcome.h"
#include "graph/PendingMerge.h"
#include "graph/PersonDetail.h"
#include "graph/Relationship.h"
#include "standins/engine/EngineTestKit.h"

#include <QAction>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The app's client against the real engine with the demo seed, signed in as the demo account.
class PeopleEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    // Declared last so that it is destroyed first: its environment holds a callback into home, and
    // it talks to engine.
    std::unique_ptr<EngineClient> client;

    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps gtest from running the test body, so the tests use client
        // without checking it for null.
        ASSERT_TRUE(engine.start(
            {"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", engine::test::demoSeedPath()}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        EngineClientEnvironment env = engine::test::isolatedEnvironment([this] { return home.defaults(); });
        env.clock = clock;
        // The scheduler is built on the same clock object as the client, so both share one idea of
        // the time.
        env.scheduler = std::make_shared<FakeScheduler>(clock);
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false, env);
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));
    }

    // A failed read and an account without rows both come back as an empty list, so callers must
    // check for a row before they use one.
    QList<Relationship> relationships()
    {
        return awaitValue<std::optional<QList<Relationship>>>(
                   [&](auto done) { client->fetchRelationships({}, {}, {}, {}, false, false, false, false, {}, done); })
            .value_or(QList<Relationship>());
    }
};

TEST_F(PeopleEndToEnd, AMuteShowsInTheNextRelationshipRead)
{
    const auto before = relationships();
    ASSERT_FALSE(before.isEmpty());
    // Taken by value, so it keeps the state from before the mute for the comparison at the end.
    const Relationship row = before.first();
    // The row must start unmuted, or the last check would pass without the override having done
    // anything.
    ASSERT_FALSE(row.user_muted);
    EXPECT_TRUE(awaitValue<bool>([&](auto done) {
        client->overrideRelationship(row.peer_id, row.channel, std::nullopt, std::nullopt, true, std::nullopt,
                                     std::nullopt, std::nullopt, false, done);
    }));
    const auto after = relationships();
    // Looked up by id, so the test does not depend on both reads giving the same order.
    const auto it = std::find_if(after.begin(), after.end(), [&](const Relationship& r) { return r.id() == row.id(); });
    ASSERT_NE(it, after.end());
    EXPECT_TRUE(it->user_muted);
    EXPECT_EQ(it->user_pinned, row.user_pinned) << "only the mute changed";
}

TEST_F(PeopleEndToEnd, AnAcceptedMergeLeavesThePendingListAndJoinsTheIdentifiers)
{
    using Pending = RequestOutcome<QList<PendingMerge>>;
    const Pending pending = awaitValue<Pending>([&](auto done) { client->fetchPendingMerges(done); });
    // A failed fetch has no value, while a fetch that found nothing has an empty list. Both are
    // ruled out here because first() needs an element.
    ASSERT_TRUE(pending.has_value());
    ASSERT_FALSE(pending->isEmpty());
    const PendingMerge merge = pending->first();
    EXPECT_TRUE(awaitValue<bool>([&](auto done) { client->acceptMerge(merge.id, true, done); }));

    const Pending later = awaitValue<Pending>([&](auto done) { client->fetchPendingMerges(done); });
    // Needed before none_of, which is also true for an empty list and must not be reached with a
    // failed fetch.
    ASSERT_TRUE(later.has_value());
    EXPECT_TRUE(std::none_of(later->begin(), later->end(), [&](const PendingMerge& m) { return m.id == merge.id; }));

    // The demo seed's first pending merge keeps the person "peer-001".
    ASSERT_EQ(merge.id, "merge-001");
    const auto person = awaitValue<std::optional<PersonDetail>>(
        [&](auto done) { client->fetchPersonDetail("peer-001", done); });
    ASSERT_TRUE(person.has_value());
    QStringList identifiers;
    for (const PersonIdentifierInfo& i : person->identifiers)
        identifiers.append(i.identifier);
    // Both sides of the merge are checked, since the kept person must hold its own identifier and
    // the one it took over.
    EXPECT_TRUE(identifiers.contains(*merge.person_a.identifier)) << identifiers.join(", ").toStdString();
    EXPECT_TRUE(identifiers.contains(*merge.person_b.identifier)) << identifiers.join(", ").toStdString();
}

TEST_F(PeopleEndToEnd, AConfirmedPhoneShowsOnTheContactCard)
{
    const auto sent = awaitValue<RequestOutcome<QString>>(
        [&](auto done) { client->startPhoneMessaging("+14155550123", done); });
    ASSERT_EQ(sent, RequestOutcome<QString>(QString("+14155550123")));
    // The code is looked up under the engine's data folder, so this has to follow an answered
    // start call. The size check stops the test before an incomplete code is sent.
    const QString code = engine::test::signInCodeIn(data.path());
    ASSERT_EQ(code.size(), 6);
    const auto confirmed = awaitValue<RequestOutcome<QString>>(
        [&](auto done) { client->confirmPhoneMessaging("+14155550123", code, done); });
    EXPECT_EQ(confirmed, RequestOutcome<QString>(QString("+14155550123")));
    const auto card = awaitValue<std::optional<ContactCard>>([&](auto done) { client->fetchContactCard(done); });
    // The card is tested first, so its phone is not touched when the fetch failed.
    ASSERT_TRUE(card.has_value() && card->phone.has_value());
    EXPECT_EQ(card->phone->identifier, "+14155550123");
    EXPECT_TRUE(card->phone->verified);
}

TEST_F(PeopleEndToEnd, TheSameFeedbackKeyIsStoredOnce)
{
    // Both sends use "key-1" and both must answer recorded: a repeat is no error to the caller,
    // and only the table read below shows that it added no second row.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(awaitValue<FlagOutcome>([&](auto done) {
                      client->sendTierFeedback("peer-001", QString("wrong"), std::nullopt, std::nullopt, "key-1", done);
                  }),
                  FlagOutcome::recorded);
    }
    EXPECT_EQ(awaitValue<FlagOutcome>([&](auto done) {
                  client->sendFactFeedback("fact 1", QString("wrong"), std::nullopt, std::nullopt, "key-2", done);
              }),
              FlagOutcome::recorded);
    // Qt keeps connection names for the whole process, so a random one cannot clash with another
    // open connection.
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(data.filePath("engine.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Sorting by key fixes the row order, so the result can be compared as a list.
        ASSERT_TRUE(q.exec("SELECT idempotency_key, kind, subject FROM feedback ORDER BY idempotency_key"));
        QStringList stored;
        while (q.next())
            stored.append(q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toString());
        EXPECT_EQ(stored, (QStringList{"key-1 tier peer-001", "key-2 fact fact 1"}));
    }
    // Runs after the block has destroyed the query and the database handle; Qt warns that the
    // connection is still in use if either is alive.
    QSqlDatabase::removeDatabase(connection);
}

TEST_F(PeopleEndToEnd, ASummaryFlagIsRecordedUnderItsKeyAndAHiddenPersonIsListed)
{
    const auto rows = relationships();
    // The flag below is about the recent half, so it needs a person who has a recent summary.
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [](const Relationship& r) { return r.summary_recent.has_value(); });
    ASSERT_NE(it, rows.end());
    const Relationship person = *it;

    NotificationBus bus;
    SummaryFlagStore store(
        SummaryFlagStore::sendThrough(*client), [] { return std::optional<QString>("demo"); }, bus);
    store.flag(person, SummaryHalf::recent, SummaryFlagReason::wrongTone, std::nullopt);
    const QString subject = SummaryFlagStore::subject(person.peer_id, SummaryHalf::recent);
    // The ledger entry exists as soon as flag() returns, so its key can be read without waiting.
    // The same key must turn up in the stored row.
    const QString key = store.ledger().shown.value(subject).idempotencyKey;
    // Confirmation arrives with the engine's answer, so waiting for it also ensures the feedback
    // row is there to read later.
    ASSERT_TRUE(waitUntil([&] { return store.ledger().confirmed.contains(subject); }, 30s));
    EXPECT_EQ(store.flaggedReason(person, SummaryHalf::recent), SummaryFlagReason::wrongTone);

    // Hiding the person from the menu puts them on the hidden list under their name.
    FeedbackVocabularyStore vocabulary{[](FeedbackVocabularyStore::Completion) {}};
    int applied = 0;
    PeerOverrideMenuContent content;
    content.vocabulary = &vocabulary;
    content.peerId = person.peer_id;
    content.onApplied = [&] { ++applied; };
    QMenu menu;
    content.fill(menu, PeerOverrideMenuContent::overrideThrough(*client));
    menu.actions().at(1)->trigger(); // "Hide from graph"
    ASSERT_TRUE(waitUntil([&] { return applied == 1; }, 30s));
    // Unlike relationships(), this read passes true for the sixth and seventh arguments, and the
    // hidden person is expected among its rows.
    const auto hidden = awaitValue<std::optional<QList<Relationship>>>(
        [&](auto done) { client->fetchRelationships({}, {}, {}, {}, false, true, true, false, {}, done); });
    ASSERT_TRUE(hidden.has_value());
    const QList<HiddenPerson> listed = HiddenPerson::list(*hidden);
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const HiddenPerson& p) {
        return p.id == person.peer_id && p.name == person.display_name.value_or("Unknown");
    }));

    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(data.filePath("engine.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT idempotency_key, kind, subject FROM feedback"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), key);
        EXPECT_EQ(q.value(1).toString(), "person_summary");
        EXPECT_EQ(q.value(2).toString(), person.peer_id);
        // A single row also shows that hiding the person stored no feedback.
        EXPECT_FALSE(q.next());
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace
} // namespace orvane
