/*
 * Drives the expertise page through the app's client against a running engine process, from
 * sign-in to the rows in the engine's database. Each test starts the engine, signs in so that a
 * session is saved, and only then calls openPage, which connects with that session and waits for
 * the load to end. The tests cover the seeded list with one item flagged away, the pending state,
 * and a database taken back to an older schema. The database sits in the fixture's temporary
 * directory, so an engine stopped and started within a test finds the same data again.
 */
#include "beliefs/ExpertiseRow.h"
#include "beliefs/YouPage.h"
#include "engine/EngineClient.h"
#include "flags/ExpertiseFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/FlagGesture.h"
#include "flags/MarkWrongRow.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/time/Clock.h"
#include "session/JwtClaims.h"
#include "uikit/OVLabel.h"

#include "DemoSeed.h"
#include "MenuClick.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QString kDemoEmail = QStringLiteral("demo@nembry.test");

// The page as the canvas window builds it, over the app's client against the real engine, signed in through the
// engine's e-mail code as a user signs in.
class YouPageEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;
    NotificationBus bus;
    std::unique_ptr<ExpertiseFlagStore> store;
    std::unique_ptr<FeedbackVocabularyStore> vocabulary;
    // Declared last and so destroyed first, while the client, the stores and the bus it was built
    // on still exist.
    std::unique_ptr<YouPage> page;

    QString dbPath() const { return data.filePath("engine.sqlite"); }

    bool startEngine(const std::optional<QString>& seed)
    {
        // Without a seed the engine runs on whatever the database already holds, which the upgrade
        // test relies on.
        QStringList args{"--db", dbPath(), "--anon-key", "anon"};
        if (seed)
            args << "--seed" << *seed;
        return engine.start(args);
    }

    // Connects the client to the running engine with the saved session and shows the page, once it has loaded.
    void openPage()
    {
        // An earlier page must go before the client and stores are replaced below, since it was
        // given pointers to them.
        page.reset();
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false,
                                                engine::test::isolatedEnvironment([this] { return home.defaults(); }));
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));
        store = std::make_unique<ExpertiseFlagStore>(ExpertiseFlagStore::sendThrough(*client), &currentSessionAccount,
                                                     bus);
        vocabulary = std::make_unique<FeedbackVocabularyStore>(FeedbackVocabularyStore::fetchThrough(*client));
        page = std::make_unique<YouPage>(*client,
                                         YouPage::Services{store.get(), &bus, vocabulary.get(), Clock::live()});
        page->resize(640, 900);
        // Shown before the wait because Qt reports a child of a hidden widget as not visible: the
        // spinner would seem gone before it was ever drawn.
        page->show();
        // The page redraws a turn after its model's change: loaded is when the spinner has gone.
        ASSERT_TRUE(waitUntil([&] { return !page->model().loading() && !page->spinner()->isVisible(); }, 30s));
        ASSERT_FALSE(page->model().failed());
    }

    // The feedback rows of the engine's database: key, kind and subject.
    QStringList storedFeedback() const
    {
        QStringList stored;
        // A fresh name keeps this connection apart from Qt's other named ones. The inner block
        // ends the lives of db and q before removeDatabase, which Qt requires: a connection still
        // in use cannot be removed cleanly.
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
            db.setDatabaseName(dbPath());
            // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
            // returns void.
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec("SELECT idempotency_key, kind, subject FROM feedback"));
            while (q.next())
                stored.append(q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toString());
        }
        QSqlDatabase::removeDatabase(connection);
        return stored;
    }
};

TEST_F(YouPageEndToEnd, TheSeededGroupsShowAndMadeUpTakesAnItemOffForGood)
{
    ASSERT_TRUE(startEngine(engine::test::demoSeedPath()));
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), kDemoEmail));
    EXPECT_EQ(http.send("GET", engine.url("/api/v1/user/expertise")).status, 401) << "no bearer, no items";
    openPage();

    // Order counts in this comparison: the titles run alphabetically, with Other held to the end.
    EXPECT_EQ(page->groupTitles(),
              (QStringList{"Board games", "Food & drink", "Law & medicine", "Sports", "Technology", "Other"}));
    EXPECT_TRUE(page->list()->isVisible());
    EXPECT_EQ(page->updatedLine()->text(), "Updated 3h ago");
    const qsizetype before = page->model().items().size();

    ExpertiseRow* wine = page->row("exp-you-5");
    ASSERT_NE(wine, nullptr);
    // Copied out because the row disappears once flagged, while the id and key parts are needed
    // afterwards to work out the expected key.
    const ExpertiseItem item = wine->state().item;
    ASSERT_TRUE(clickMenuEntry(wine->markWrongRow()->menuButton(), "Made up"));
    ASSERT_TRUE(waitUntil([&] { return page->row("exp-you-5") == nullptr; }, 30s));
    EXPECT_EQ(page->model().items().size(), before - 1);
    EXPECT_NE(page->row("exp-you-2"), nullptr) << "the rest of its group stays";

    // The key is worked out again from the item and the reason, so it must come out the same for
    // the same flag. Comparing with a one-element list also proves that a single feedback row was
    // stored.
    const QString key = FlagGesture::makeIdempotencyKey(item.id, item.flagKeyParts("made_up"));
    EXPECT_EQ(storedFeedback(), QStringList{key + " expertise exp-you-5"});
}

TEST_F(YouPageEndToEnd, ThePendingSeedShowsThePendingText)
{
    const auto demo = demoSeedDocument();
    ASSERT_TRUE(demo.has_value());
    // A missing key or index gives an undefined value, which toObject turns into an empty object.
    // The check below therefore catches a demo seed whose shape has changed.
    QJsonObject entry = (*demo)["accounts"][0]["expertise"].toObject();
    ASSERT_FALSE(entry.isEmpty());
    // Only the status changes and the items stay in the entry, which is why the model still has
    // some at the end of the test.
    entry.insert("status", "pending");
    const QString seed = data.filePath("seed.json");
    ASSERT_TRUE(engine::test::writeDemoSeedWith(seed, "expertise", entry));
    ASSERT_TRUE(startEngine(seed));
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), kDemoEmail));
    openPage();

    EXPECT_TRUE(page->pendingText()->isVisible());
    EXPECT_EQ(page->pendingText()->text(), "Still reading your history.");
    EXPECT_FALSE(page->list()->isVisible());
    EXPECT_FALSE(page->updatedLine()->isVisible());
    EXPECT_FALSE(page->model().items().isEmpty()) << "kept, not shown";
}

// An engine of the schema version before the expertise table: started again on the same database, it keeps the
// account and its session and serves no items until it is seeded.
TEST_F(YouPageEndToEnd, AnOlderDatabaseIsUpgradedInPlace)
{
    ASSERT_TRUE(startEngine(engine::test::demoSeedPath()));
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), kDemoEmail));
    // The engine is stopped first so that it does not have the database open while the schema is
    // rewound.
    engine.stop();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), "user_expertise"));

    // Started without a seed, since seeding would fill the new table and hide whether the upgrade
    // alone leaves it empty.
    ASSERT_TRUE(startEngine(std::nullopt));
    // There is no second sign-in: the page loads with the session saved before the rewind, and
    // openPage has already checked that the load did not fail, so the empty text means no items.
    openPage();
    EXPECT_TRUE(page->emptyText()->isVisible());
    EXPECT_TRUE(page->model().items().isEmpty());
}

} // namespace
} // namespace orvane
