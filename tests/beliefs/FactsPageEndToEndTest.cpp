#include "beliefs/BeliefRow.h"
#include "beliefs/CategorySection.h"
#include "beliefs/FactList.h"
#include "beliefs/FactRow.h"
#include "beliefs/FactsPage.h"
#include "engine/EngineClient.h"
#include "flags/FactFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "foundation/notify/NotificationBus.h"
#include "session/JwtClaims.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsSwitch.h"
#include "uikit/KeyedRowList.h"
#include "uikit/OVLabel.h"

#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QScrollArea>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The facts page as the canvas window holds it, over the app's real client and stores, against the real engine.
class FactsPageEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;
    NotificationBus bus;
    std::unique_ptr<FactFlagStore> store;
    std::unique_ptr<FeedbackVocabularyStore> vocabulary;
    std::unique_ptr<QScrollArea> area;
    FactsPage* page = nullptr;

    QString dbPath() const { return data.filePath(QStringLiteral("engine.sqlite")); }

    // Starts the engine on the database with `args` and signs the demo account in.
    void start(const QStringList& args)
    {
        ASSERT_TRUE(engine.start(QStringList{"--db", dbPath(), "--anon-key", "anon"} + args));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
    }

    // The page in a scroll area, shown: it loads as it comes on screen. Waits for the load to end.
    void open()
    {
        client = std::make_unique<EngineClient>(engine.baseURL());
        store = std::make_unique<FactFlagStore>(FactFlagStore::sendThrough(*client), &currentSessionAccount, bus);
        vocabulary = std::make_unique<FeedbackVocabularyStore>(FeedbackVocabularyStore::fetchThrough(*client));
        area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        page = new FactsPage(*client, {store.get(), vocabulary.get(), &bus, {}});
        area->setWidget(page);
        area->resize(700, 800);
        area->show();
        ASSERT_TRUE(waitUntil([&] { return !page->model().loading(); }, 30s));
    }

    QStringList keysOf(const QList<CommerceFact>& facts) const
    {
        QStringList keys;
        for (const CommerceFact& fact : facts)
            keys.append(fact.fact_key);
        return keys;
    }

    // The fact keys the engine serves the demo account, without or with the expired ones.
    QStringList servedKeys(bool includeStale)
    {
        const QString target = includeStale ? "/api/v1/commerce/facts?include_stale=true" : "/api/v1/commerce/facts";
        const QString token = loadSessionSnapshot()->accessToken;
        const auto reply = http.send("GET", engine.url(target), {}, {{"Authorization", "Bearer " + token.toUtf8()}});
        EXPECT_EQ(reply.status, 200);
        QStringList keys;
        for (const QJsonValue& fact : reply.json().value("facts").toArray())
            keys.append(fact["fact_key"].toString());
        return keys;
    }

    // The facts page in facts mode lists these keys, in order.
    void expectFactsListed(const QStringList& keys)
    {
        EXPECT_FALSE(page->model().beliefsReady());
        EXPECT_FALSE(page->model().failed());
        EXPECT_EQ(keysOf(page->model().facts()), keys);
        ASSERT_TRUE(waitUntil([&] { return page->factList()->keys() == keys; }));
        EXPECT_TRUE(page->factsBlock()->isVisible());
        EXPECT_EQ(page->countLabel()->text(), QStringLiteral("%1 facts").arg(keys.size()));
    }
};

TEST_F(FactsPageEndToEnd, ReadyBeliefsShowWithTheirOlderRulesAndAFlagIsStoredOnce)
{
    start({"--seed", engine::test::demoSeedPath()});
    open();
    ASSERT_TRUE(page->model().beliefsReady());
    ASSERT_TRUE(waitUntil([&] { return !page->model().legacyRules().isEmpty(); }, 30s));
    BeliefsView* view = page->beliefsView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->olderRulesBlock()->isVisible(); }));
    QStringList titles;
    for (const BeliefJumpTarget& target : view->targets())
        titles.append(target.title);
    EXPECT_EQ(titles.first(), QStringLiteral("What stands out"));
    EXPECT_TRUE(titles.contains(QStringLiteral("Taste")) && titles.contains(QStringLiteral("Plans"))
                && titles.contains(QStringLiteral("Pets")));
    EXPECT_EQ(titles.last(), QStringLiteral("From before"));
    EXPECT_EQ(BeliefsPage::visibleHeadlines(page->model().headlines()).size(), 3);
    // The older rules are the served facts but the beliefs' own.
    QStringList expected;
    for (const QString& key : servedKeys(false)) {
        if (!FactsPageModel::isBeliefFactKey(key))
            expected.append(key);
    }
    EXPECT_EQ(keysOf(page->model().legacyRules()), expected);
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("%1 beliefs").arg(page->model().beliefs().size()));

    // "Too strong" on a taste belief, chosen from its row's menu once the chip has brought it into view.
    view->jump(BeliefsPage::categoryTargetId(QStringLiteral("taste")));
    CategorySection* taste = view->section(QStringLiteral("taste"));
    ASSERT_NE(taste, nullptr);
    const QString key = taste->rowList()->ids().first();
    auto* row = static_cast<BeliefRow*>(taste->rowList()->row(key));
    QMenu* menu = row->menuButton()->menu();
    emit menu->aboutToShow();
    QAction* tooStrong = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == label(FactFlagReason::tooStrong))
            tooStrong = action;
    }
    ASSERT_NE(tooStrong, nullptr);
    tooStrong->trigger();
    ASSERT_TRUE(waitUntil([&] { return store->ledger().confirmed.contains(key); }, 30s));
    EXPECT_FALSE(store->ledger().rateLimited);

    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(dbPath());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT kind, subject, body FROM feedback"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "fact");
        EXPECT_EQ(q.value(1).toString(), key);
        const QJsonObject body = QJsonDocument::fromJson(q.value(2).toByteArray()).object();
        EXPECT_EQ(body.value("reason").toString(), "too_strong");
        EXPECT_EQ(body.value("displayed")["category"].toString(), "taste");
        EXPECT_FALSE(q.next()) << "one record";
    }
    QSqlDatabase::removeDatabase(connection);
}

TEST_F(FactsPageEndToEnd, WithoutReadyBeliefsTheFactsShowAndTheSwitchBringsInTheExpired)
{
    const QString seed = data.filePath("seed.json");
    ASSERT_TRUE(engine::test::writeDemoSeedWith(seed, "beliefs_ready", false));
    start({"--seed", seed});
    open();
    expectFactsListed(servedKeys(false));
    EXPECT_TRUE(page->staleCard()->isVisible());

    QTest::mouseClick(page->staleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(page->model().includeStale());
    ASSERT_TRUE(waitUntil([&] { return !page->model().loading(); }, 30s));
    const QStringList all = servedKeys(true);
    EXPECT_EQ(all.size(), servedKeys(false).size() + 2);
    expectFactsListed(all);
}

TEST_F(FactsPageEndToEnd, ABeliefsRouteTheServiceDoesNotKnowFallsBackToTheFacts)
{
    start({"--seed", engine::test::demoSeedPath(), "--fault", "/api/v1/commerce/beliefs,status=404"});
    open();
    expectFactsListed(servedKeys(false));
}

TEST_F(FactsPageEndToEnd, TheRoutesRefuseAStrangerAndAnOlderDatabaseIsUpgradedInPlace)
{
    start({"--seed", engine::test::demoSeedPath()});
    for (const char* target : {"/api/v1/commerce/beliefs", "/api/v1/commerce/facts"})
        EXPECT_EQ(http.send("GET", engine.url(QString::fromLatin1(target))).status, 401) << target;

    // An engine of the previous schema left this database; the next start upgrades it and keeps the account and
    // its session, which now has no beliefs and no facts.
    engine.stop();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), "belief_states"));
    ASSERT_TRUE(engine.start({"--db", dbPath(), "--anon-key", "anon"}));
    open();
    EXPECT_FALSE(page->model().failed());
    EXPECT_FALSE(page->model().beliefsReady());
    // The page redraws once per event-loop turn after the model's change, so its note may show a turn later.
    EXPECT_TRUE(waitUntil([&] { return page->emptyNote()->isVisible(); }, 5s));
}

} // namespace
} // namespace orvane
