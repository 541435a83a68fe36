/*
 * Drives the basket purchase sheet through its controller, with the model's outside calls supplied
 * by the fixture and by stub lambdas. Each show() builds a model through makeModel, puts it in a
 * window and reports the opening to the recorder; the tests read the results back from the
 * controller, the fixture's events and the network calls. An earlier window is replaced, or kept
 * aside if one of its lines awaits Link approval. Where a test checks a window's destruction, it
 * first delivers deferred deletes by hand.
 */
#include "sheets/BasketPurchaseSheetController.h"
#include "sheets/BasketPurchaseSheetView.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "uikit/OVPalette.h"

#include "SheetFixture.h"
#include "engine/Suggestion.h"

namespace orvane::testing {
namespace {

class BasketWindow : public SheetFixture {
protected:
    std::shared_ptr<BasketPurchaseSheetController> controller;

    void SetUp() override
    {
        SheetFixture::SetUp();
        BasketPurchaseSheetController::Dependencies deps;
        deps.makeModel = [this](const QList<BasketItem>& items, const QString& title) {
            BasketPurchaseSheetModel::Dependencies d;
            d.client = client.get();
            d.makeSheet = [this](const Suggestion& s) { return makeSheet(s.id); };
            d.signedInAccount = [] { return currentSessionAccount(); };
            d.textingEnabled = [](const std::optional<QString>&) { return false; };
            d.textingHandle = [](const std::optional<QString>&) { return QString(); };
            // Completes at once, inside the send call, with -1 and false, so no test has to wait
            // for a reply.
            d.send = [](const QString&, const QString&, PurchaseLinkDelivery::SendCompletion done) { done(-1, false); };
            return BasketPurchaseSheetModel::make(items, title, d);
        };
        deps.capture = recorder();
        controller = std::make_shared<BasketPurchaseSheetController>(deps);
    }

    void TearDown() override
    {
        // The order matters: the controller closes its window, then goes, then queued deletions
        // run, all before the base class takes down the fixture objects the model was given.
        // close() is also reached with no window left, as after the test that removes the last
        // line.
        controller->close();
        controller.reset();
        // A null receiver runs the pending deleteLater() calls of all this thread's objects at
        // once; no event loop is running here to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SheetFixture::TearDown();
    }

    static QList<BasketItem> items(const QStringList& ids)
    {
        QList<BasketItem> out;
        for (const QString& id : ids) {
            Suggestion s;
            s.id = id;
            out.append({s, {}});
        }
        return out;
    }
};

TEST_F(BasketWindow, ShowingOpensTheSheetReportsItAndFindsEveryItem)
{
    controller->show(items({"s1", "s2"}), QStringLiteral("2 things on your list"));
    BasketPurchaseSheetWindow* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("2 things on your list"));
    EXPECT_EQ(window->size(), QSize(520, 560));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed size";
    // With this attribute off, closing only hides the window and leaves its deletion to its owner.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    auto* view = window->findChild<BasketPurchaseSheetView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model(), controller->model());
    EXPECT_EQ(window->grab().toImage().pixelColor(5, 5), OVPalette::paper().color());

    ASSERT_EQ(events("commerce_sheet_opened").size(), 1);
    EXPECT_EQ(events("commerce_sheet_opened").first().properties,
              (AnalyticsProperties{{"card_id", "s1"}, {"source", "basket"}}));
    EXPECT_EQ(net->calls().size(), 2) << "every line asked for its intent";
    EXPECT_TRUE(events("commerce_sheet_closed").isEmpty());
}

TEST_F(BasketWindow, ASecondShowClosesTheFirstWindowAndReplacesItsModel)
{
    controller->show(items({"s1"}), QStringLiteral("1"));
    QPointer<BasketPurchaseSheetWindow> first = controller->window();
    std::weak_ptr<BasketPurchaseSheetModel> firstModel = controller->model();
    controller->show(items({"s2"}), QStringLiteral("2"));
    // A weak_ptr keeps nothing alive, so expiry proves that no owner of the first model survived
    // the second show, even though no deferred delete has been delivered yet.
    EXPECT_TRUE(firstModel.expired());
    EXPECT_NE(controller->window(), first.data());
    // Both outcomes are accepted: the QPointer is null if the window is already destroyed, and
    // otherwise the window must at least be hidden.
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("2"));

    // The model's close goes through the controller; the last removed line closes the window.
    controller->model()->remove(*controller->model()->lines().first());
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(controller->model(), nullptr);
}

// A line waits for Link when the next basket comes: the window stays as it is, the new one opens beside it.
TEST_F(BasketWindow, AWindowWhereTheUserIsMidPurchaseStaysAndTheNextOpensBesideIt)
{
    controller->show(items({"s1", "s2"}), QStringLiteral("2 things on your list"));
    QPointer<BasketPurchaseSheetWindow> first = controller->window();
    std::weak_ptr<BasketPurchaseSheetModel> firstModel = controller->model();
    // One waiting line out of two is enough to keep the window.
    controller->model()->lines().first()->sheet->setIsAwaitingLinkApproval(true);
    const QPoint at = first->pos();

    controller->show(items({"s3"}), QStringLiteral("1 thing on your list"));
    // Without this, a first window merely queued for deletion would still look alive to the checks
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_TRUE(first);
    ASSERT_FALSE(firstModel.expired());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), at);
    EXPECT_EQ(first->findChild<BasketPurchaseSheetView*>()->model(), firstModel.lock());
    EXPECT_TRUE(firstModel.lock()->lines().first()->sheet->isAwaitingLinkApproval());
    EXPECT_EQ(controller->windowsAside(), QList<QWidget*>{first.data()});
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_NE(controller->window(), first.data());
    EXPECT_NE(controller->window()->pos(), at);
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("1 thing on your list"));
    EXPECT_TRUE(events("commerce_sheet_closed").isEmpty());

    // Its own close closes it alone; the next show lets it go.
    firstModel.lock()->onClose()();
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(controller->window()->isVisible());
    // The s3 window has no line awaiting approval, so this show replaces it and also drops the
    // closed first window, which leaves the list of windows aside empty.
    controller->show(items({"s4"}), QStringLiteral("1 thing on your list"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_TRUE(firstModel.expired());
    EXPECT_TRUE(controller->windowsAside().isEmpty());
}

TEST_F(BasketWindow, AnEmptyBasketOpensAnEmptySheetWithoutACardID)
{
    controller->show({}, QStringLiteral("0 things on your list"));
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_TRUE(controller->model()->lines().isEmpty());
    ASSERT_EQ(events("commerce_sheet_opened").size(), 1);
    EXPECT_EQ(events("commerce_sheet_opened").first().properties.value("card_id"), QString());
    // The check above looks at the recorded value of card_id; this one reads the event from the
    // analytics fake, where the key itself must be absent.
    const auto sent = analytics.fake->events(QStringLiteral("commerce_sheet_opened"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent.first().properties.contains("card_id")) << "the commerce filter drops the empty text";
    EXPECT_EQ(sent.first().properties.value("source"), QStringLiteral("basket"));
}

} // namespace
} // namespace orvane::testing
