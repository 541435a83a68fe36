/*
 * Drives the Gmail accounts and checkout details of the Sources page, first inside the settings
 * window over a fake HTTP server, then against a seeded engine process. The window test feeds the
 * auth status by hand and counts the shipping request on the server. The engine tests share a
 * fixture that signs the demo account in and hands one client to the page, the auth manager and
 * the switches store. Their results are read from page state, widgets and, for Gmail, the engine's
 * own status reply. Requests finish asynchronously, so a test waits on state first and lets the
 * views redraw before it reads widgets.
 */
#include "sources/CheckoutDetailsSection.h"
#include "sources/CheckoutDetailsSectionView.h"
#include "sources/ConnectedSourcesList.h"
#include "sources/GmailAccountTile.h"
#include "sources/GmailAccountsSection.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTab.h"

#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "engine/EngineClientEnvironment.h"
#include "purchases/ShippingAddressFields.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsView.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "EngineTestKit.h"
#include "FakeHttpServer.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "WindowClick.h"
#include "commerce/CommerceShippingProfile.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace orvane::testing;

// The views' coalesced redraws done.
void letViewsRedraw()
{
    // Several turns, because handling one event may queue another redraw. The count is fixed, so
    // this does not wait for a network reply; callers wait on the state they need first.
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
}

TEST(GmailCheckoutPage, TheSettingsWindowPutsBothSectionsInTheirSlotsAndShowingThePageLoadsTheDetails)
{
    // Declared first and so destroyed last, after the view, the manager and the engine that are
    // built on the stored session.
    TempHome home;
    const QString user = QStringLiteral("1d3f0c52-4b8e-4a47-9d0e-6c2f3f1a8b21");
    // The session is saved before the engine and the view exist. The token's subject is the id the
    // page must later report as shippingAccount, and an expiry one hour ahead keeps it valid
    // throughout the test.
    ASSERT_TRUE(AuthSessionStore::standard().saveSignIn(JwtBuilder()
                                                            .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
                                                            .sub(user)
                                                            .exp(QDateTime::currentSecsSinceEpoch() + 3600)
                                                            .token(),
                                                        QStringLiteral("refresh-1"), loadSessionSnapshot()));
    FakeHttpServer server;
    // The body is the JSON literal null with status 200. The page must take it as a finished load,
    // not a failed one, and leave the form enabled.
    server.enqueue("GET", "/api/v1/commerce/settings/shipping",
                   FakeHttpServer::Reply::text(200, "null", "application/json"));
    EngineClient engine(server.baseURL(), false, true, EngineClientEnvironment::live());
    // The manager's status request is replaced by a function that answers at once with a single
    // Gmail account, so the tile needs no status reply from the server.
    AuthManager auth([](auto done) {
        done(QJsonObject{{"gmail", QJsonObject{{"connect_available", true},
                                               {"accounts", QJsonArray{QJsonObject{{"email", "pia@gmail.test"}}}}}}});
    });
    SettingsRouter::shared().setPage(SettingsPage::sources);
    SettingsView view(engine, nullptr, auth, {});
    view.show();
    // The cast gives null if the window built another page, so the assertion below also checks
    // that the router's choice was followed.
    auto* page = qobject_cast<SourcesTab*>(view.pageContent());
    ASSERT_NE(page, nullptr);

    GmailAccountsSection* gmail = page->gmailAccounts();
    ASSERT_NE(gmail, nullptr);
    EXPECT_EQ(gmail->parentWidget(), page->connectedSources()->gmailSlot());
    ASSERT_TRUE(waitUntil([&] { return gmail->tile("pia@gmail.test") != nullptr; }, 5s));
    EXPECT_TRUE(gmail->isVisible());

    QWidget* slot = page->checkoutDetailsSlot();
    EXPECT_TRUE(slot->isVisible());
    ASSERT_TRUE(slot->isAncestorOf(page->checkoutDetailsView()));
    auto* card = slot->findChild<SettingsCard*>();
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->label(), nullptr);
    EXPECT_EQ(card->label()->accessibleName(), "Checkout details");

    // Shown: the section loaded the signed-in account's details from the server.
    EXPECT_EQ(page->state().fields().shippingAccount, user);
    // The account id is checked right after showing, but the reply needs the event loop, hence a
    // wait for the end of loading.
    ASSERT_TRUE(waitUntil([&] { return !page->state().fields().shippingLoading; }, 10s));
    // The form follows the loaded state in the section's next redraw.
    letViewsRedraw();
    EXPECT_EQ(server.hits("GET", "/api/v1/commerce/settings/shipping"), 1);
    EXPECT_FALSE(page->state().fields().shippingLoadFailed);
    EXPECT_TRUE(page->checkoutDetailsView()->form()->isEnabled());

    // The router is shared by the whole process and outlives this test, so the sources page is not
    // left selected for the next one.
    SettingsRouter::shared().setPage(SettingsPage::about);
}

// The demo account's page against the real stand-in engine.
class GmailCheckoutEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    // Members are destroyed in reverse order: the store and the manager, which both use the
    // client, go before it, and the client goes before the engine process it talks to.
    engine::test::EngineProcess engineProcess;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<SourceSettingsStore> switches;

    void SetUp() override
    {
        // The database lies in this fixture's temporary directory and is filled from the seed, so
        // what one test saves or disconnects does not reach the other.
        ASSERT_TRUE(engineProcess.start(
            {"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", engine::test::demoSeedPath()}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engineProcess, data.path(), "demo@nembry.test"));
        client = std::make_unique<EngineClient>(engineProcess.baseURL());
        // Reads the session saved just above, so the sign-in has to come first.
        client->loadAuthState();
        ASSERT_TRUE(engine::test::connectToEngine(*client, engineProcess));
        auth = std::make_unique<AuthManager>();
        auth->setEngine(client.get());
        switches = std::make_unique<SourceSettingsStore>(
            [this](auto done) { client->fetchSourceSettings(std::move(done)); },
            [this](const auto& sources, auto done) { client->updateSourceSettings(sources, std::move(done)); }, [] {});
    }

    // A page as the settings window shows it, its first load of the details done.
    std::unique_ptr<SourcesTab> shownPage()
    {
        // The page is built on the fixture's client, manager and store, so a test has to let go of
        // it before the fixture is torn down.
        auto page = std::make_unique<SourcesTab>(*client, *auth, *switches);
        // Tall enough for every card at its natural height, as the settings window's scrolling column gives it.
        page->resize(560, 2400);
        page->show();
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function with a
        // result cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Not loading could also mean not yet started, so the account must be set as well.
        EXPECT_TRUE(waitUntil(
            [&] { return page->state().fields().shippingAccount && !page->state().fields().shippingLoading; }, 15s));
        letViewsRedraw();
        return page;
    }

    // The demo account's Gmail accounts as the engine itself reports them.
    QJsonArray engineGmailAccounts()
    {
        const auto session = loadSessionSnapshot();
        // Asks over a separate HTTP client with the stored token, so the answer does not depend on
        // what the page or its manager believes.
        const engine::test::HttpResult reply = http.send(
            "GET", engineProcess.url("/auth/status"), {},
            {{"Authorization", "Bearer " + session->accessToken.toUtf8()}});
        return reply.json()["gmail"].toObject()["accounts"].toArray();
    }
};

TEST_F(GmailCheckoutEndToEnd, DetailsAreSavedLoadedByAFreshPageAndRemoved)
{
    // The values follow the struct's declaration order. They are all strings, so a swapped pair
    // would still compile.
    const CommerceShippingProfile typed{QStringLiteral("demo@nembry.test"),
                                        QStringLiteral("Dana"),
                                        QStringLiteral("Moreau"),
                                        QStringLiteral("48 Rue Oberkampf"),
                                        QString(),
                                        QStringLiteral("Paris"),
                                        QString(),
                                        QStringLiteral("FR"),
                                        QStringLiteral("75011")};
    {
        auto page = shownPage();
        CheckoutDetailsSectionView* view = page->checkoutDetailsView();
        EXPECT_FALSE(page->state().fields().shippingSaved) << "the demo account starts without details";
        EXPECT_EQ(view->form()->field("Country")->text(), "US");
        // Walks the form's own field table, whose member pointer picks the matching value from the
        // typed profile. Typing replaces a selection, but an empty value types nothing, so
        // Backspace is what clears a prefilled field.
        for (const ShippingAddressFields::Field& field : ShippingAddressFields::fields()) {
            QLineEdit* edit = view->form()->field(field.label);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, typed.*field.member);
        }
        EXPECT_EQ(page->state().fields().shippingProfile, typed);
        letViewsRedraw();
        ASSERT_TRUE(view->saveButton()->isEnabled());
        clickInWindow(view->saveButton());
        ASSERT_TRUE(waitUntil([&] { return !page->state().fields().shippingMessage.isEmpty(); }, 15s));
        EXPECT_EQ(page->state().fields().shippingMessage, "Saved securely.");
    }
    {
        // The first page is gone by now, so these details can come only from what was saved.
        auto page = shownPage();
        EXPECT_EQ(page->state().fields().shippingProfile, typed);
        CheckoutDetailsSectionView* view = page->checkoutDetailsView();
        EXPECT_EQ(view->form()->field("Street address")->text(), "48 Rue Oberkampf");
        ASSERT_TRUE(view->removeButton()->isVisible());
        clickInWindow(view->removeButton());
        ASSERT_TRUE(waitUntil([&] { return !page->state().fields().shippingMessage.isEmpty(); }, 15s));
        EXPECT_EQ(page->state().fields().shippingMessage, "Removed.");
        EXPECT_EQ(page->state().fields().shippingProfile, CheckoutDetailsSection::emptyProfile());
    }
    {
        // A third page shows that the removal was stored and did not merely empty the page that
        // asked for it.
        auto page = shownPage();
        EXPECT_FALSE(page->state().fields().shippingSaved);
        EXPECT_EQ(page->state().fields().shippingProfile, CheckoutDetailsSection::emptyProfile());
        EXPECT_FALSE(page->checkoutDetailsView()->removeButton()->isVisible());
    }
}

TEST_F(GmailCheckoutEndToEnd, TheSeededAccountsCommerceSwitchReachesTheEngineAndDisconnectingRemovesIt)
{
    const QString address = QStringLiteral("demo@nembry.test");
    ASSERT_EQ(engineGmailAccounts().size(), 1);
    // Whatever the seed holds is the starting point, and the test expects its opposite after the
    // click.
    const bool commerceBefore = engineGmailAccounts()[0].toObject()["use_for_commerce"].toBool();

    auto page = shownPage();
    GmailAccountsSection* gmail = page->gmailAccounts();
    ASSERT_TRUE(waitUntil([&] { return gmail->tile(address) != nullptr; }, 15s));
    GmailAccountTile* tile = gmail->tile(address);
    EXPECT_EQ(tile->commerce().control->isChecked(), commerceBefore);
    clickInWindow(tile->commerce().control);
    // Polls the engine itself, so a switch that merely moved on screen does not end the wait.
    ASSERT_TRUE(waitUntil(
        [&] { return engineGmailAccounts()[0].toObject()["use_for_commerce"].toBool() == !commerceBefore; }, 15s));
    EXPECT_TRUE(engineGmailAccounts()[0].toObject()["sync_enabled"].toBool()) << "only Commerce was sent";

    // A status refresh from the server keeps the new value.
    bool refreshed = false;
    auth->refreshStatus([&](bool applied) { refreshed = applied; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }, 15s));
    letViewsRedraw();
    // The same tile object must survive the refresh; the pointer is used again below for the
    // switch and Disconnect.
    ASSERT_EQ(gmail->tile(address), tile);
    EXPECT_EQ(tile->commerce().control->isChecked(), !commerceBefore);

    clickInWindow(tile->disconnectButton());
    ASSERT_TRUE(waitUntil([&] { return gmail->tiles().isEmpty(); }, 15s));
    EXPECT_TRUE(engineGmailAccounts().isEmpty());
    // Still true from the first refresh; without the reset the next wait would end before the
    // second one had run.
    refreshed = false;
    auth->refreshStatus([&](bool applied) { refreshed = applied; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }, 15s));
    letViewsRedraw();
    EXPECT_TRUE(gmail->tiles().isEmpty());
    EXPECT_EQ(gmail->connectButton()->text(), "Connect Gmail");
}

} // namespace
} // namespace orvane
