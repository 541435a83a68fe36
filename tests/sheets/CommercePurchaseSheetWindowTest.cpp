/*
 * Exercises the purchase sheet on real widgets: first the view on its own, then the window and the
 * controller that opens and closes it. View tests change the model, call redraw() and read what
 * the widgets show. Controller tests open sheets through show(), send keys and clicks, and follow
 * the window, the model and the captured events. Requests wait in net until a test answers them,
 * and a window the controller has dropped is deleted in settle(), so checks on its deletion come
 * after that call. Where keys are tested, the right window has to be made active first.
 */
#include "SheetFixture.h"

#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"
#include "foundation/time/AppTimeZone.h"
#include "sheets/CommercePurchaseSheetController.h"
#include "sheets/CommercePurchaseSheetSections.h"
#include "sheets/CommercePurchaseSheetView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace orvane {
namespace {

using namespace orvane::testing;
using Middle = CommercePurchaseSheetView::Middle;

const QString kOpened = QStringLiteral("commerce_sheet_opened");
const QString kClosed = QStringLiteral("commerce_sheet_closed");

Suggestion suggestion(const QString& id)
{
    Suggestion made;
    made.id = id;
    return made;
}

// The intent and prepare reply a caller hands over, built in place.
std::optional<CommercePurchaseSheetController::Prepared> preparedWith(const QString& fixture)
{
    std::optional<CommercePurchaseSheetController::Prepared> prepared;
    prepared.emplace();
    prepared->first = intentRecord();
    prepared->second = prepareFixture(fixture);
    return prepared;
}

// Runs what the event loop would: queued refreshes and the deletion of closed sheets.
void settle()
{
    FakePipeline::settle();
    // Outside a running event loop, processing events leaves deleteLater() requests in the queue,
    // so they are sent here by type; nullptr stands for every receiver. They come last so that
    // deletions asked for by the queued work above are carried out too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Counts the key presses that reach the object it watches.
struct KeyPressCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++count;
        // Returning false lets the press go on to the watched object, so counting changes nothing.
        return false;
    }
};

void activate(QWidget* window)
{
    // Sets the active window from within Qt instead of waiting for the desktop to grant focus; the
    // activation events then run before the next key is sent.
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();
}

class CommercePurchaseSheetViewTest : public SheetFixture {
protected:
    std::unique_ptr<CommercePurchaseSheetView> view;

    void SetUp() override
    {
        SheetFixture::SetUp();
        // The base makes the model first, as the view is built on a reference to it; TearDown goes
        // the other way round.
        view = std::make_unique<CommercePurchaseSheetView>(AppTimeZoneRevision::shared(), *sheet);
    }

    void TearDown() override
    {
        view.reset();
        SheetFixture::TearDown();
    }

    void redraw()
    {
        // Runs refreshes that model changes have queued, then refreshes directly, so that a check
        // does not depend on the queue.
        QCoreApplication::processEvents();
        view->refresh();
    }
};

TEST_F(CommercePurchaseSheetViewTest, TheMiddleFollowsTheLoadState)
{
    // Nothing has been applied yet, so a new sheet starts out loading. It can be dismissed at this
    // point but not applied.
    EXPECT_EQ(view->middleShown(), Middle::loading);
    EXPECT_TRUE(view->dismissButton()->isEnabled());
    EXPECT_FALSE(view->applyButton()->isEnabled());

    sheet->setState(PurchaseBlockModel::LoadState::failed(QStringLiteral("Couldn't set up checkout right now.")));
    redraw();
    EXPECT_EQ(view->middleShown(), Middle::failed);
    EXPECT_EQ(view->failureShown(), QStringLiteral("Couldn't set up checkout right now."));
    EXPECT_TRUE(view->dismissButton()->isEnabled());

    sheet->setState(PurchaseBlockModel::LoadState::ready());
    redraw();
    EXPECT_EQ(view->middleShown(), Middle::empty);

    apply(kShopifyCart);
    redraw();
    EXPECT_EQ(view->middleShown(), Middle::content);
    EXPECT_GE(view->scrollArea()->minimumHeight(), 420);
    EXPECT_LE(view->scrollArea()->maximumHeight(), 560);
    EXPECT_EQ(view->width(), 560);
}

TEST_F(CommercePurchaseSheetViewTest, CardsShowTheSectionsAndButtonsTheBar)
{
    apply(kFallbackSearch);
    redraw();
    for (const SheetSection& section : view->sectionsShown()) {
        // The set-up is drawn by its own view, not by a card.
        if (section.id == SheetSectionID::purchaseSetup)
            continue;
        SheetSectionCard* card = view->card(section.id);
        ASSERT_TRUE(card);
        EXPECT_FALSE(card->isHidden());
        EXPECT_EQ(card->shownTitle(), section.title.toUpper());
    }
    // A section the reply lacks keeps its card, only hidden, so card() still returns one.
    EXPECT_TRUE(view->card(SheetSectionID::checkoutPlan)->isHidden());
    EXPECT_TRUE(view->card(SheetSectionID::bestFit)->isHidden());
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Search Merchant"));
    EXPECT_TRUE(view->primaryButton()->isEnabled());
    EXPECT_FALSE(view->sendToPhoneButton());

    sheet->setIsRefreshingSelection(true);
    redraw();
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    sheet->setIsRefreshingSelection(false);
    sheet->setIsPreparingCheckout(true);
    redraw();
    // A spinner stands in for the title while the checkout is prepared.
    EXPECT_TRUE(view->primaryButton()->text().isEmpty());
    sheet->setIsPreparingCheckout(false);
    redraw();
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Search Merchant"));
}

TEST_F(CommercePurchaseSheetViewTest, DismissTheCloseControlAndReturnReachTheModel)
{
    int closes = 0;
    sheet->setOnClose([&] { ++closes; });
    view->dismissButton()->click();
    view->closeButton()->click();
    EXPECT_EQ(closes, 2);

    apply(kBigcommerceCheckout);
    redraw();
    // The key press needs a shown and active window; Return then starts the checkout, seen as one
    // post to the runs path.
    view->show();
    activate(view.get());
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(net->calls("POST", kRunsPath).size(), 1);
    EXPECT_TRUE(sheet->tookAction());
}

TEST_F(CommercePurchaseSheetViewTest, TheContentScrollsToTheSetUpOnlyWhenItStarts)
{
    apply(kShopifyCart);
    redraw();
    PurchaseSetupState setup;
    setup.plan = {PurchaseSetupStep::address};
    setup.remaining = setup.plan;

    sheet->setPurchaseSetup(setup);
    redraw();
    // The count goes up when a set-up replaces none: 1 here, still 1 for the busy update and for
    // the end, then 2 when it starts again. Scrolling on each update would drag the user back
    // while they fill it in.
    EXPECT_EQ(view->setupScrolls(), 1);
    setup.busy = true;
    sheet->setPurchaseSetup(setup);
    redraw();
    EXPECT_EQ(view->setupScrolls(), 1);
    sheet->setPurchaseSetup(std::nullopt);
    redraw();
    EXPECT_EQ(view->setupScrolls(), 1);
    sheet->setPurchaseSetup(setup);
    redraw();
    EXPECT_EQ(view->setupScrolls(), 2);
    EXPECT_EQ(view->purchaseSetupView()->objectName(), QStringLiteral("purchaseSetup"));
}

TEST_F(CommercePurchaseSheetViewTest, ATimeZoneChangeRedraws)
{
    apply(kShopifyCart);
    redraw();
    // Changed behind the view's back: only the revision makes it redraw.
    sheet->blockSignals(true);
    sheet->setLastConfirmResponse(confirmFixture(kConfirmSettled));
    sheet->blockSignals(false);
    // The revision is shared by the whole process, so it is raised by one rather than set to a
    // fixed number, which could equal the present value and so change nothing.
    AppTimeZoneRevision::shared().setValue(AppTimeZoneRevision::shared().value() + 1);
    // redraw() is not used here: it refreshes the view itself and would hide a missing reaction to
    // the revision.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Order Placed"));
}

// --- The window and its controller ---

class CommercePurchaseSheetControllerTest : public SheetFixture {
protected:
    std::unique_ptr<CommercePurchaseSheetController> controller;
    // The number of requests made when the opening event went out.
    std::optional<qsizetype> requestsAtOpening;

    void SetUp() override
    {
        SheetFixture::SetUp();
        CommercePurchaseSheetController::Dependencies deps;
        deps.makeModel = [this](const Suggestion& shown) { return makeSheet(shown.id); };
        deps.capture = [this, record = recorder()](const QString& name, const AnalyticsProperties& properties) {
            // Counted before the event is recorded, and only for the first opening, so a later
            // sheet does not overwrite the number.
            if (name == kOpened && !requestsAtOpening)
                requestsAtOpening = net->calls().size();
            record(name, properties);
        };
        controller = std::make_unique<CommercePurchaseSheetController>(deps);
    }

    void TearDown() override
    {
        // The controller's callbacks use this fixture, and its windows may still await deletion,
        // so both are finished before the base takes its parts down.
        controller.reset();
        settle();
        SheetFixture::TearDown();
    }

    void showPrepared(const QString& fixture, const QString& id = QStringLiteral("s1"))
    {
        controller->show(suggestion(id), QStringLiteral("buyer"), preparedWith(fixture));
        activate(controller->window());
    }

    QList<AnalyticsProperties> closedEvents() const
    {
        QList<AnalyticsProperties> out;
        for (const CapturedEvent& event : events(kClosed))
            out.append(event.properties);
        return out;
    }
};

TEST_F(CommercePurchaseSheetControllerTest, TheWindowIsAFixedPurchaseWindowThatStaysWhenClosed)
{
    showPrepared(kShopifyCart);
    CommercePurchaseSheetWindow* window = controller->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(560, 680));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Purchase"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), window);

    // The close button keeps the window and its model until the next show.
    window->close();
    settle();
    // settle() has run the pending deletions, so a window that asked to be deleted on close would
    // be gone by now.
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(controller->model());
}

TEST_F(CommercePurchaseSheetControllerTest, ArrowKeysPageThroughTheOptionsOfTheActiveSheetOnly)
{
    showPrepared(kShopifyCart);
    CommercePurchaseSheetModel* model = controller->model();
    QWidget* window = controller->window();
    ASSERT_EQ(model->options().size(), 3);

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int index;
    };
    // The cases share one sheet and build on each other, so their order matters: 0 to 1, to 2,
    // stopped at 2, held there by the keys that pass, then back to 1.
    const QList<Case> cases{
        {"right steps", Qt::Key_Right, Qt::NoModifier, 1},
        {"shift does not matter", Qt::Key_Right, Qt::ShiftModifier, 2},
        {"at the end nothing moves", Qt::Key_Right, Qt::NoModifier, 2},
        {"control passes", Qt::Key_Left, Qt::ControlModifier, 2},
        {"alt passes", Qt::Key_Left, Qt::AltModifier, 2},
        {"meta passes", Qt::Key_Left, Qt::MetaModifier, 2},
        {"another key passes", Qt::Key_Up, Qt::NoModifier, 2},
        {"left steps back", Qt::Key_Left, Qt::NoModifier, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyClick(window, c.key, c.modifiers);
        EXPECT_EQ(model->currentOptionIndex(), c.index);
    }
}

TEST_F(CommercePurchaseSheetControllerTest, ATextFieldOfTheSheetKeepsItsArrowKeys)
{
    showPrepared(kShopifyCart);
    auto* field = new QLineEdit(QStringLiteral("SPRING10"), controller->view());
    field->show();
    field->setFocus();
    // Place 4 of 8 leaves room both ways: right gives 5, two lefts give 3, while the option stays
    // at 0. If the sheet took the keys first, the cursor would not move.
    field->setCursorPosition(4);
    QTest::keyClick(field, Qt::Key_Right);
    EXPECT_EQ(field->cursorPosition(), 5);
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_EQ(controller->model()->currentOptionIndex(), 0);
}

TEST_F(CommercePurchaseSheetControllerTest, AnotherActiveWindowGetsTheArrowKeys)
{
    showPrepared(kShopifyCart);
    QWidget other;
    auto* field = new QLineEdit(QStringLiteral("abc"), &other);
    Q_UNUSED(field);
    other.show();
    activate(&other);
    KeyPressCounter keys;
    other.installEventFilter(&keys);
    QTest::keyClick(&other, Qt::Key_Right);
    EXPECT_EQ(keys.count, 1);
    EXPECT_EQ(controller->model()->currentOptionIndex(), 0);

    // Once the sheet's own close button closed it, nothing of the sheet's takes keys.
    activate(controller->window());
    // This close keeps the window and its model, so the index can still be read; that the model
    // lives on must not let the sheet take keys.
    controller->window()->close();
    activate(&other);
    QTest::keyClick(&other, Qt::Key_Right);
    EXPECT_EQ(keys.count, 2);
    EXPECT_EQ(controller->model()->currentOptionIndex(), 0);
}

TEST_F(CommercePurchaseSheetControllerTest, ArrowKeysOnASheetWithoutOptionsAreConsumed)
{
    controller->show(suggestion(QStringLiteral("s1")), QStringLiteral("basket"), std::nullopt);
    QWidget* window = controller->window();
    activate(window);
    KeyPressCounter reached;
    // Qt runs filters on the application before those on the object, and the newest of an object's
    // filters first, so this counter sees a press only if nothing further out has taken it.
    window->installEventFilter(&reached);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Left);
    // Both keys are used up although there is nothing to page, so they cannot set off anything
    // else in the window.
    EXPECT_EQ(reached.count, 0);
    EXPECT_EQ(controller->model()->currentOptionIndex(), 0);
    EXPECT_TRUE(controller->model()->selectedProductCandidateID().isEmpty());
    window->removeEventFilter(&reached);
}

TEST_F(CommercePurchaseSheetControllerTest, TheSheetReportsItsOpeningBeforeItsFirstRequest)
{
    controller->show(suggestion(QStringLiteral("s1")), QStringLiteral("restock"), std::nullopt);
    FakePipeline::settle();
    ASSERT_TRUE(requestsAtOpening);
    // One request has gone out by now, but the number kept at the opening is still 0, which fixes
    // the order: event first, then request.
    EXPECT_EQ(*requestsAtOpening, 0);
    EXPECT_EQ(net->calls("POST", kIntentPath).size(), 1);
    const auto opened = events(kOpened);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().properties, (AnalyticsProperties{{"card_id", "s1"}, {"source", "restock"}}));
}

TEST_F(CommercePurchaseSheetControllerTest, EachSheetReportsItsClosingOnce)
{
    struct Case {
        const char* name;
        std::function<void(CommercePurchaseSheetController&)> act;
        std::function<void(CommercePurchaseSheetController&)> close;
        bool withoutAction;
    };
    const auto nothing = [](CommercePurchaseSheetController&) {};
    const auto closeButton = [](CommercePurchaseSheetController& c) { c.window()->close(); };
    const auto dismiss = [](CommercePurchaseSheetController& c) { c.view()->dismissButton()->click(); };
    // A click on the primary button counts as an action whatever comes of the checkout later,
    // since no answer is given here.
    const auto checkout = [](CommercePurchaseSheetController& c) { c.view()->primaryButton()->click(); };
    const QList<Case> cases{
        {"close button right after opening", nothing, closeButton, true},
        {"dismiss right after opening", nothing, dismiss, true},
        {"close button after a checkout", checkout, closeButton, false},
        {"dismiss after a checkout", checkout, dismiss, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captured.clear();
        showPrepared(kBigcommerceCheckout);
        settle();
        c.act(*controller);
        c.close(*controller);
        settle();
        // A second close on a sheet already closed by its button must stay silent, even though the
        // controller may still hold the window.
        controller->close();
        settle();
        EXPECT_EQ(closedEvents(),
                  (QList<AnalyticsProperties>{
                      {{"card_id", "s1"}, {"source", "buyer"}, {"closed_without_action", c.withoutAction}}}));
    }
}

TEST_F(CommercePurchaseSheetControllerTest, CloseIfShowingClosesOnlyTheMatchingIntent)
{
    controller->closeIfShowing(QStringLiteral("i1")); // nothing shown: nothing happens
    controller->show(suggestion(QStringLiteral("s1")), QStringLiteral("buyer"), std::nullopt);
    controller->closeIfShowing(QStringLiteral("i1")); // no intent yet
    EXPECT_TRUE(controller->window());
    EXPECT_TRUE(closedEvents().isEmpty());

    // The fixture's intent has the id i1. This show also closes the s1 sheet, and captured is
    // emptied so that its closing event does not count below.
    controller->show(suggestion(QStringLiteral("s2")), QStringLiteral("buyer"), preparedWith(kShopifyCart));
    captured.clear();
    controller->closeIfShowing(QStringLiteral("i2"));
    EXPECT_TRUE(controller->window());
    EXPECT_TRUE(closedEvents().isEmpty());

    // The controller lets go of the window at once, but the window itself is deleted later; this
    // pointer turns null only then, after settle().
    QPointer<CommercePurchaseSheetWindow> window = controller->window();
    controller->closeIfShowing(QStringLiteral("i1"));
    EXPECT_FALSE(controller->window());
    EXPECT_FALSE(controller->model());
    EXPECT_EQ(closedEvents().size(), 1);
    settle();
    EXPECT_FALSE(window);
}

TEST_F(CommercePurchaseSheetControllerTest, ASecondShowClosesTheFirstSheetWhichReportsFirst)
{
    showPrepared(kShopifyCart, QStringLiteral("s1"));
    QPointer<CommercePurchaseSheetWindow> first = controller->window();
    captured.clear();
    controller->show(suggestion(QStringLiteral("s2")), QStringLiteral("basket"), std::nullopt);

    QStringList order;
    // Joining name and card id checks in one comparison which sheet reported and in what order.
    for (const CapturedEvent& event : captured)
        order.append(event.name + u' ' + event.properties.value("card_id").toString());
    EXPECT_EQ(order, (QStringList{"commerce_sheet_closed s1", "commerce_sheet_opened s2"}));
    settle();
    EXPECT_FALSE(first);
    EXPECT_TRUE(controller->window());
    EXPECT_EQ(controller->model()->suggestion().id, QStringLiteral("s2"));
}

// The sheet waits for Link when another purchase comes: it stays as it was, and the other opens beside it.
TEST_F(CommercePurchaseSheetControllerTest, ASheetWaitingForApprovalStaysAndTheNextOpensBesideIt)
{
    showPrepared(kShopifyCart, QStringLiteral("s1"));
    QPointer<CommercePurchaseSheetWindow> first = controller->window();
    // Guarded pointers turn null if the sheet is deleted after all, so the asserts below fail
    // instead of reading freed memory.
    QPointer<CommercePurchaseSheetModel> firstModel = controller->model();
    // This flag is what spares the sheet: without it the next show() would close it, as in the
    // test before.
    firstModel->setIsAwaitingLinkApproval(true);
    const QPoint at = first->pos();
    captured.clear();

    controller->show(suggestion(QStringLiteral("s2")), QStringLiteral("buyer"), std::nullopt);
    settle();

    ASSERT_TRUE(first);
    ASSERT_TRUE(firstModel);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), at);
    EXPECT_TRUE(firstModel->isAwaitingLinkApproval());
    EXPECT_EQ(controller->windowsAside(), QList<QWidget*>{first.data()});
    EXPECT_NE(controller->window(), first.data());
    // The new window is placed elsewhere, so it does not cover the waiting one exactly.
    EXPECT_NE(controller->window()->pos(), at);
    EXPECT_EQ(controller->model()->suggestion().id, QStringLiteral("s2"));
    EXPECT_TRUE(closedEvents().isEmpty());

    // It keeps its arrow keys, and its Dismiss closes it alone.
    activate(first);
    QTest::keyClick(first, Qt::Key_Right);
    EXPECT_EQ(firstModel->currentOptionIndex(), 1);
    // onClose() returns the callback and the second pair of parentheses calls it, which is what a
    // click on Dismiss ends in.
    firstModel->onClose()();
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(controller->window()->isVisible());
    ASSERT_EQ(closedEvents().size(), 1);
    EXPECT_EQ(closedEvents().first().value("card_id"), QStringLiteral("s1"));
}

TEST_F(CommercePurchaseSheetControllerTest, AReplyAfterCloseChangesNothing)
{
    controller->show(suggestion(QStringLiteral("s1")), QStringLiteral("buyer"), std::nullopt);
    ASSERT_TRUE(net->answer("POST", kIntentPath, 200, QJsonObject{{"intent", intentRecord().encode()}}));
    FakePipeline::settle();
    // The answered intent has led to the prepare request, so the sheet closes with one reply
    // outstanding.
    ASSERT_EQ(net->pending("POST", kPreparePath), 1);
    controller->close();
    settle();
    captured.clear();

    // Applied, this reply would open on a network purchase and report it.
    CommercePrepareResponse reply = prepareFixture(kNetworkNudges);
    reply.purchaseSheet.productName.clear();
    reply.purchaseSheet.selectedProductCandidateId.reset();
    reply.purchaseSheet.productCandidates->move(1, 0);
    // The request is still open after the close, so the reply can be delivered; it finds no sheet
    // to change.
    ASSERT_TRUE(net->answer("POST", kPreparePath, 200, reply.encode()));
    settle();
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_FALSE(controller->window());
    EXPECT_FALSE(controller->model());
}

} // namespace
} // namespace orvane
