// A basket of two seeded suggestions through the real pipeline and the real engine: both lines found, their carts
// opened, and a removed line's card gone from the next rack poll; and the same basket in its window, driven through
// its buttons.

#include "BuildPaths.h"
#include "commerce/CommercePrepareTracker.h"
#include "engine/EngineClient.h"
#include "foundation/time/Scheduler.h"
#include "session/JwtClaims.h"
#include "sheets/BasketLineRow.h"
#include "sheets/BasketPurchaseSheetController.h"
#include "sheets/BasketPurchaseSheetModel.h"
#include "sheets/BasketPurchaseSheetView.h"
#include "sheets/CommercePurchaseSheetModel.h"

#include "FakeWorkspace.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/Suggestion.h"
#include "standins/engine/EngineTestKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using BasketPresentation::LineStatus;

// The engine process is declared before the client, so the client is destroyed while the process
// object still exists. The lambdas made in this class capture the fixture itself, so a basket
// model built from deps() must not outlive the test that made it.
class BasketEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    FakeWorkspace::Installed workspace;
    std::unique_ptr<EngineClient> client;
    CommercePrepareTracker tracker;

    // The order matters: sign-in needs the address of a running engine, and the saved session must
    // exist before the client connects. A failed ASSERT returns from SetUp at once, and GoogleTest
    // then skips the test body, so the tests may use client without a null check.
    void SetUp() override
    {
        // The database lies in this test's own temporary directory, so each test starts from the
        // seed file and not from what another test dismissed.
        ASSERT_TRUE(engine.start(QStringList{"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                                             buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false,
                                                engine::test::isolatedEnvironment([this] { return home.defaults(); }));
        // The client and the sheet models from deps() get the same tracker object, so both sides
        // work on one record of prepares.
        client->setPrepareTracker(&tracker);
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));
    }

    BasketPurchaseSheetModel::Dependencies deps()
    {
        BasketPurchaseSheetModel::Dependencies d;
        d.client = client.get();
        // Called by the basket to get a sheet model for a suggestion. Each call makes a new model,
        // but they all share the fixture's client and tracker.
        d.makeSheet = [this](const Suggestion& s) {
            PurchaseBlockModel::Dependencies deps;
            deps.client = client.get();
            deps.prepareTracker = &tracker;
            deps.signedInUserID = [] { return currentSessionAccount(); };
            deps.scheduler = Scheduler::live();
            return std::make_unique<CommercePurchaseSheetModel>(s, deps);
        };
        d.signedInAccount = [] { return currentSessionAccount(); };
        // Texting is off for every account, and send does no more than call its completion with -1
        // and false, so the test sends no message.
        d.textingEnabled = [](const std::optional<QString>&) { return false; };
        d.textingHandle = [](const std::optional<QString>&) { return QString(); };
        d.send = [](const QString&, const QString&, PurchaseLinkDelivery::SendCompletion done) { done(-1, false); };
        return d;
    }

    // Reads the client's present list without polling, which lets waitUntil call it again and
    // again while a reply is on its way.
    QStringList rackIDs() const
    {
        QStringList ids;
        for (const RackCard& c : client->pendingRackCards())
            ids << c.suggestionId;
        return ids;
    }
};

TEST_F(BasketEndToEnd, FindsBothLinesOpensTheirCartsAndRemovesALineAtItsSource)
{
    client->pollRackCards();
    ASSERT_TRUE(waitUntil([&] { return rackIDs().contains(QStringLiteral("rack-demo-001")); }, 30s));
    // Copied by value, because the test later empties the client's list while the removal callback
    // and the final checks still need this card.
    const RackCard card = client->pendingRackCards().first();

    QList<BasketItem> items;
    // Only the id is filled in; names and carts have to come from the engine. Both lines carry a
    // callback that dismisses the same rack card, so removing either one would dismiss it.
    for (const QString& id : {QStringLiteral("buy-demo-003"), QStringLiteral("buy-demo-004")}) {
        Suggestion s;
        s.id = id;
        items.append({s, [this, card] { client->dismissRackCard(card); }});
    }
    auto basket = BasketPurchaseSheetModel::make(items, QStringLiteral("2 things on your list"), deps());
    basket->findItems();
    ASSERT_TRUE(waitUntil([&] { return basket->readyLines().size() == 2; }, 30s))
        << BasketPresentation::summary({basket->lines()[0]->status(), basket->lines()[1]->status()}).toStdString();

    basket->openCarts();
    // Waits for the work to end and for a message, since the checks below dereference the message.
    ASSERT_TRUE(waitUntil([&] { return !basket->isWorking() && basket->message(); }, 30s));
    const QList<QUrl> opened = workspace.fake->opened();
    EXPECT_FALSE(opened.isEmpty()) << basket->message()->toStdString();
    for (const QUrl& url : opened)
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(basket->message()->startsWith(QStringLiteral("Opened "))) << basket->message()->toStdString();

    basket->remove(*basket->lines().first());
    // Checked with no wait after remove(), so the dismissal has to drop the card from the client's
    // own list at once, before a server reply could do it.
    EXPECT_FALSE(rackIDs().contains(card.suggestionId));
    // The next poll that follows the dismissal to the server leaves the card out; a poll may overtake it.
    bool gone = false;
    // The list is emptied before each poll, so a list that is no longer empty must have been
    // filled by a reply. If the first reply still holds the card, gone stays false and the next
    // round asks again, up to ten times. The wait needs at least one other card on the seeded
    // rack, as an empty reply would never end it.
    for (int round = 0; round < 10 && !gone; ++round) {
        client->setPendingRackCards({});
        client->pollRackCards();
        ASSERT_TRUE(waitUntil([&] { return !rackIDs().isEmpty(); }, 30s));
        gone = !rackIDs().contains(card.suggestionId);
    }
    EXPECT_TRUE(gone);
}

TEST_F(BasketEndToEnd, TheSheetShowsTheFoundLinesAndOpensTheirCartsFromItsButtons)
{
    QStringList removed;
    QList<BasketItem> items;
    for (const QString& id : {QStringLiteral("buy-demo-003"), QStringLiteral("buy-demo-004")}) {
        Suggestion s;
        s.id = id;
        // Here removal only records the id and leaves the engine alone, so the order of the two
        // removals can be compared at the end.
        items.append({s, [&removed, id] { removed << id; }});
    }
    BasketPurchaseSheetController::Dependencies controllerDeps;
    // The controller builds its model through this hook, so the window runs on the same live
    // client and dependencies as the test above.
    controllerDeps.makeModel = [this](const QList<BasketItem>& basketItems, const QString& title) {
        return BasketPurchaseSheetModel::make(basketItems, title, deps());
    };
    BasketPurchaseSheetController controller(controllerDeps);
    controller.show(items, QStringLiteral("2 things on your list"));
    ASSERT_NE(controller.window(), nullptr);
    auto* view = controller.window()->findChild<BasketPurchaseSheetView*>();
    ASSERT_NE(view, nullptr);

    // Reads the status from the rows on screen and not from the model, so it also proves that the
    // view was updated. Events are processed on each try so that queued updates reach the widgets.
    // The size check is needed because all_of is true for an empty list.
    const auto rowsReady = [view] {
        QApplication::processEvents();
        const QList<BasketLineRow*> rows = view->rows();
        return rows.size() == 2 && std::ranges::all_of(rows, [](const BasketLineRow* row) {
                   return row->shown().status == LineStatus::ready;
               });
    };
    ASSERT_TRUE(waitUntil(rowsReady, 30s)) << view->summaryLabel()->text().toStdString();
    EXPECT_EQ(view->summaryLabel()->text(), QStringLiteral("2 ready"));
    for (const BasketLineRow* row : view->rows())
        EXPECT_FALSE(row->shown().title.isEmpty()) << "the prepared product's name";
    ASSERT_TRUE(view->openButton()->isEnabled());
    EXPECT_EQ(view->openButton()->text(), QStringLiteral("Open 2 items"));

    view->openButton()->click();
    // The button was already enabled before the click, so that condition alone could hold too
    // early; the message is what shows that the opening came to a result.
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return view->messageText() != nullptr && view->openButton()->isEnabled();
        },
        30s));
    EXPECT_FALSE(workspace.fake->opened().isEmpty());
    EXPECT_TRUE(controller.model()->message()->startsWith(QStringLiteral("Opened ")));

    // The rows are fetched anew for the second click, because the first removal may have changed
    // them. The last row is buy-demo-004 in either case.
    view->rows().first()->removeButton()->click();
    view->rows().last()->removeButton()->click();
    EXPECT_EQ(removed, (QStringList{"buy-demo-003", "buy-demo-004"}));
    EXPECT_EQ(controller.window(), nullptr) << "the last removal closed the sheet";
    // Carries out pending deleteLater calls while the controller and the fixture still exist;
    // processEvents() by itself leaves such deletions waiting here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace orvane
