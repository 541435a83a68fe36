/*
 * Checks the sources page as built widgets. One test opens it through the settings window over a
 * fake server and compares the order of its parts and the cards shown for each product. The other
 * starts an engine process on an edited demo seed, signs in, and compares the card texts with
 * figures asked from the engine directly. There the order of steps matters: the seed is written
 * before the engine starts, the session is saved before the client loads it, and the source
 * switches are saved before the page is built.
 */
#include "sources/ConnectedSourcesList.h"
#include "sources/SourceCard.h"
#include "sources/SourceLifecycleBadge.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTab.h"

#include "account/AuthManager.h"
#include "account/OldRecordsNoticeView.h"
#include "engine/EngineClient.h"
#include "engine/EngineClientEnvironment.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsPageScaffold.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "BuildPaths.h"
#include "DemoSeed.h"
#include "EngineTestKit.h"
#include "FakeHttpServer.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The widgets a layout holds, top to bottom.
QList<QWidget*> widgetsOf(QLayout* layout)
{
    QList<QWidget*> out;
    for (int i = 0; i < layout->count(); ++i) {
        // Spacers and nested layouts give a null widget and are passed over, while hidden widgets
        // are still listed.
        if (QWidget* widget = layout->itemAt(i)->widget())
            out.append(widget);
    }
    return out;
}

// Goes by isHidden, which tells whether the card itself was hidden, so the result doesn't depend
// on its parents being on screen.
QStringList shownCards(const ConnectedSourcesList& list)
{
    QStringList names;
    for (const SourceCard* card : list.cards()) {
        if (!card->isHidden())
            names << card->nameLabel()->text();
    }
    return names;
}

TEST(SourcesTabPage, TheSettingsWindowBuildsThePartsInOrderAndTheEditionHidesCards)
{
    TempHome home;
    FakeHttpServer server;
    EngineClient engine(server.baseURL(), false, true, EngineClientEnvironment::live());
    AuthManager auth([](auto done) { done(std::nullopt); });
    // Chosen before the window is built, so that the window opens on this page and pageContent
    // gives a SourcesTab; for another page the cast below would be null.
    SettingsRouter::shared().setPage(SettingsPage::sources);
    SettingsView view(engine, nullptr, auth, {});
    view.show();
    auto* page = qobject_cast<SourcesTab*>(view.pageContent());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->scaffold()->titleLabel()->text(), "Sources");

    QList<QWidget*> blocks = widgetsOf(page->scaffold()->layout());
    // The title sits in the same layout as the blocks, so it is taken out before the order is
    // compared.
    blocks.removeAll(page->scaffold()->titleLabel());
    EXPECT_EQ(blocks,
              (QList<QWidget*>{page->oldRecordsView(), page->banner(), page->connectedSourcesCard(), page->note(),
                               page->commerceMemorySlot(), page->checkoutDetailsSlot(), page->shoppingAgentSlot()}));
    EXPECT_TRUE(page->banner()->isHidden());
    EXPECT_EQ(page->note()->text(), "Sign-in link credentials are filtered from shared browser "
                                    "context. Local navigation is unchanged.");

    const ConnectedSourcesList& list = *page->connectedSources();
    const QList<QWidget*> rows = widgetsOf(list.layout());
    const QList<SourceCard*>& cards = list.cards();
    // Stops the test on a wrong count, because the cards are indexed up to 6 below.
    ASSERT_EQ(cards.size(), 7);
    // Compares the rest of the layout after the error row, so an extra widget at the end would
    // fail too. The Gmail slot stands between the second and third card but is not among the
    // seven.
    EXPECT_EQ(
        rows.mid(rows.indexOf(list.loadErrorRow()) + 1),
        (QList<QWidget*>{cards[0], cards[1], list.gmailSlot(), cards[2], cards[3], cards[4], cards[5], cards[6]}));
    EXPECT_LT(rows.indexOf(list.setupNotice()), rows.indexOf(list.loadErrorRow()));
    // Signed out, nothing loaded: neither notice row.
    EXPECT_TRUE(list.setupNotice()->isHidden());
    EXPECT_TRUE(list.loadErrorRow()->isHidden());

    EXPECT_EQ(shownCards(list), (QStringList{"iMessage", "WhatsApp", "Call History", "Contacts", "Browser History",
                                             "Chrome Extension", "Open Tabs"}));
    page->setProduct(OrvaneProduct::graph);
    EXPECT_EQ(shownCards(list), (QStringList{"iMessage", "WhatsApp", "Call History", "Contacts"}));
    // Switching straight from graph also shows that cards hidden for one product come back for the
    // next: the browser cards return while calls and contacts go.
    page->setProduct(OrvaneProduct::commerce);
    EXPECT_EQ(shownCards(list),
              (QStringList{"iMessage", "WhatsApp", "Browser History", "Chrome Extension", "Open Tabs"}));
    EXPECT_EQ(list.card("chrome_ext")->badge()->text(), "In development");
    EXPECT_TRUE(page->model().isShown());

    // Another page: this one is gone and its timer with it.
    SettingsRouter::shared().setPage(SettingsPage::about);
    SettingsRouter::shared().setPage(SettingsPage::behavior);
}

// The page of the demo account against the real stand-in engine.
TEST(SourcesTabEndToEnd, ASignedInPageShowsTheEnginesHealthRows)
{
    TempHome home;
    QTemporaryDir data;
    // The demo account, with iMessage and WhatsApp connected elsewhere (a phone, an earlier computer): their data still
    // shows on the cards of this computer, which cannot read them itself.
    std::optional<QJsonDocument> seed = demoSeedDocument();
    ASSERT_TRUE(seed);
    QJsonObject root = seed->object();
    QJsonArray accounts = root.value("accounts").toArray();
    // JSON objects and arrays are values, so root, accounts and demo are separate copies. Edits to
    // demo reach the file only because it is put back into accounts, and accounts into root,
    // before writing.
    QJsonObject demo = accounts.first().toObject();
    QJsonArray connected = demo.value("sources_connected").toArray();
    connected.prepend("whatsapp");
    connected.prepend("imessage");
    demo.insert("sources_connected", connected);
    QJsonArray states = demo.value("source_states").toArray();
    // The 1240 loaded messages in this running job are what the card must later show as
    // "backfilling (1240)".
    states.prepend(
        QJsonObject{{"source", "whatsapp"},
                    {"token_status", "valid"},
                    {"ingestion_state_last_synced_at", "-17m"},
                    {"active_backfill_job", QJsonObject{{"job_id", "bf-whatsapp"},
                                                        {"started_at", "-25m"},
                                                        {"progress", QJsonObject{{"messages_loaded", 1240}}}}},
                    {"last_backfill_status", "running"}});
    states.prepend(
        QJsonObject{{"source", "imessage"}, {"token_status", "valid"}, {"ingestion_state_last_synced_at", "-6m"}});
    demo.insert("source_states", states);
    accounts.replace(0, demo);
    root.insert("accounts", accounts);
    QFile seedFile(data.filePath("seed.json"));
    ASSERT_TRUE(seedFile.open(QIODevice::WriteOnly));
    seedFile.write(QJsonDocument(root).toJson());
    // Closing flushes the seed to disk before the engine is told to read it.
    seedFile.close();
    engine::test::EngineProcess engineProcess;
    ASSERT_TRUE(engineProcess.start(
        {"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", data.filePath("seed.json")}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engineProcess, data.path(), "demo@nembry.test"));
    EngineClient client(engineProcess.baseURL());
    // Picks up the session that the sign-in step has just saved, so it has to come after it.
    client.loadAuthState();
    ASSERT_TRUE(engine::test::connectToEngine(client, engineProcess));

    // What the engine reports, asked directly.
    const auto session = loadSessionSnapshot();
    ASSERT_TRUE(session.has_value());
    // Uses the access token of the saved session, so the engine answers for the same account the
    // page shows.
    const engine::test::HttpResult reply = http.send("GET", QUrl(engineProcess.baseURL() + "/api/v1/oauth/health"), {},
                                                     {{"Authorization", "Bearer " + session->accessToken.toUtf8()}});
    ASSERT_EQ(reply.status, 200);
    // The expected counts are taken from the engine's own answer, so the test needn't be changed
    // when the seed's message numbers do.
    QMap<QString, qint64> counts;
    for (const QJsonValue& source : QJsonDocument::fromJson(reply.body)["sources"].toArray())
        counts.insert(source["source"].toString(), source["messages_count"].toInteger());
    // Without this, value() would give 0 for a missing source and the later comparison would be
    // against a made-up count.
    ASSERT_TRUE(counts.contains("whatsapp"));

    AuthManager auth;
    auth.setEngine(&client);
    SourceSettingsStore switches(
        [&](auto done) { client.fetchSourceSettings(std::move(done)); },
        [&](const auto& sources, auto done) { client.updateSourceSettings(sources, std::move(done)); }, [] {});
    // The user chose the sources in setup.
    bool saved = false;
    switches.save({{"imessage", true},
                   {"whatsapp", true},
                   {"ios_calls", true},
                   {"contacts", true},
                   {"browser", true},
                   {"tabs", true}},
                  [&](bool ok) { saved = ok; });
    // The page is built after the save has succeeded, so it starts from a recorded choice.
    ASSERT_TRUE(waitUntil([&] { return saved; }, 15s));
    SourcesTab page(client, auth, switches);
    page.resize(500, 1200);
    page.show();
    ConnectedSourcesList& list = *page.connectedSources();
    SourceCard* whatsapp = list.card("whatsapp");
    SourceCard* imessage = list.card("imessage");
    ASSERT_TRUE(whatsapp && imessage);
    // The page loads its health asynchronously after being shown, and the cards have nothing to
    // compare before it arrives.
    ASSERT_TRUE(waitUntil([&] { return !page.state().fields().healthBySource.isEmpty(); }, 15s));
    // Connected elsewhere: readiness comes from the status flags.
    ASSERT_TRUE(waitUntil([&] { return auth.whatsappAvailable(); }, 15s));
    // Redraws the list and both cards by hand, so that the looks read below reflect the health and
    // status flags just waited for.
    list.refresh();
    for (SourceCard* card : {whatsapp, imessage})
        card->refresh();
    ASSERT_TRUE(whatsapp->look().health.has_value()) << whatsapp->detailLabel()->text().toStdString();
    EXPECT_EQ(whatsapp->look().health->backfill, "backfilling (1240)");
    EXPECT_EQ(whatsapp->look().health->count, QString::number(counts.value("whatsapp")) + " msgs");
    // Only the start is compared, since the age that follows depends on how long the test has been
    // running.
    EXPECT_TRUE(whatsapp->look().health->synced.value_or("").startsWith("synced "));
    // The WhatsApp card must have a health line; the iMessage count is compared when that card
    // shows one.
    if (imessage->look().health) {
        EXPECT_EQ(imessage->look().health->count, QString::number(counts.value("imessage")) + " msgs");
    }
    EXPECT_TRUE(page.banner()->isHidden());

    // "Install extension" on the missing extension's card leads to the shopping agent's set-up on
    // this page, not to a web page.
    FakeWorkspace::Installed workspace;
    // The button leads into this slot, so the click has to wait until the slot is shown.
    ASSERT_TRUE(waitUntil([&] { return !page.shoppingAgentSlot()->isHidden(); }, 15s));
    OVButton* install = nullptr;
    for (OVButton* button : list.card("chrome_ext")->findChildren<OVButton*>()) {
        if (button->text() == QStringLiteral("Install extension"))
            install = button;
    }
    ASSERT_NE(install, nullptr);
    // focusWidget reports the focus of the active window, so the page is made active before the
    // click that should move the focus.
    QApplication::setActiveWindow(&page);
    QTest::mouseClick(install, Qt::LeftButton, {}, install->rect().center());
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
    // Focus on any widget inside the slot is enough, so the test doesn't depend on which control
    // takes it.
    EXPECT_TRUE(page.shoppingAgentSlot()->isAncestorOf(QApplication::focusWidget()));
}

} // namespace
} // namespace orvane
