// The checkout the shopping agent runs, as the user sees it: stage lines, titles, stop sentences and the countdown.

#include "checkout/PurchaseBlockProgress.h"

#include "purchases/PurchaseReasonCopy.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

namespace P = PurchaseBlockProgress;
using Status = P::Status;

// Facts and time default to empty and zero for tests where only the kind of step matters.
ExecutorProgressStep step(const QString& kind, P::Facts facts = {}, qint64 atMs = 0)
{
    return {kind, std::move(facts), atMs};
}

// Reduces a stage to its statuses, for checks where the wording of the lines is beside the point.
QList<Status> statuses(const P::Stage& stage)
{
    QList<Status> out;
    for (const P::Line& line : stage.lines)
        out << line.status;
    return out;
}

// Each part can be absent, which differs from blank; `orderPlaced` is tested with both.
P::ExecutorOrder order(std::optional<QString> id, std::optional<QString> total, std::optional<QString> currency)
{
    return {std::move(id), std::move(total), std::move(currency)};
}

// Before any step arrives, the route number alone decides the title, the lines and the closing
// note: 0 runs in Chrome here, 1 stops at the cart and 2 uses the cloud browser. The first line is
// active and the rest are pending.
TEST(PurchaseBlockProgressTest, NoStepsPerRoute)
{
    const P::Stage local = P::stageTitle({}, 0, QString(), std::nullopt);
    EXPECT_EQ(local.title, QStringLiteral("CHROME IS SETTING IT UP"));
    // An empty store name gives "the store" in the first line; the cart route below passes a name
    // and gets it in the text.
    EXPECT_EQ(local.lines, (QList<P::Line>{{"opening", "Opening the store", Status::active},
                                           {"in_cart", "In cart", Status::pending},
                                           {"address_filled", "Address filled from this computer", Status::pending},
                                           {"card_filled", "Card filled · one-time Link card", Status::pending},
                                           {"stopped", "Places the order within your limit", Status::pending}}))
        << "Chrome here places the order itself: it does not stop at payment";
    EXPECT_FALSE(local.waiting);
    EXPECT_FALSE(local.stop);
    EXPECT_EQ(local.note, QStringLiteral("No screenshots or card numbers leave this computer."));

    const P::Stage cart = P::stageTitle({}, 1, QStringLiteral("amazon.com"), std::nullopt);
    EXPECT_EQ(cart.title, QStringLiteral("CHROME IS ADDING IT TO YOUR CART"));
    EXPECT_EQ(cart.lines.first().text, QStringLiteral("Opening amazon.com"));
    EXPECT_EQ(cart.lines.last().text, QStringLiteral("Stops at your cart for you"));
    // This route ends at the cart, so it has no address or card line between adding the item and
    // stopping.
    EXPECT_EQ(cart.lines.size(), 3);
    EXPECT_EQ(cart.note, QStringLiteral("Chrome tells Amazon it is an agent (Agent/Nembry). You place the order."));

    const P::Stage cloud = P::stageTitle({}, 2, QString(), std::nullopt);
    EXPECT_EQ(cloud.title, QStringLiteral("CLOUD BROWSER IS SETTING IT UP"));
    // One line fewer than the local route: the stop line directly follows the address at index 2,
    // with no card line between them.
    EXPECT_EQ(cloud.lines.size(), 4);
    EXPECT_EQ(cloud.lines[2].text, QStringLiteral("Address filled from your saved profile"));
    EXPECT_EQ(cloud.lines.last().text, QStringLiteral("Stops at payment for you"));
    EXPECT_EQ(cloud.note, QStringLiteral("The cloud browser never sees your card."));
}

// Reported steps turn their lines to done, and facts from the steps replace the generic wording.
TEST(PurchaseBlockProgressTest, StepsMakeDoneLines)
{
    // The blank domain is skipped and "shop.test" is taken, so neither "later.test" nor the
    // "pick.test" passed as the store is shown. For the cart the rule is reversed: "Cup" with
    // quantity 2 replaces "Mug".
    const QList<ExecutorProgressStep> steps{
        step("opening", {{"domain", ""}}),           step("opening", {{"domain", "shop.test"}}),
        step("in_cart", {{"item", "Mug"}}),          step("in_cart", {{"item", "Cup"}, {"qty", "2"}}),
        step("opening", {{"domain", "later.test"}}),
    };
    const P::Stage stage = P::stageTitle(steps, 0, QStringLiteral("pick.test"), std::nullopt);
    // The domain comes from the first step naming one; the later step of a kind makes its line.
    EXPECT_EQ(stage.lines[0], (P::Line{"opening", "Opening shop.test", Status::done}));
    EXPECT_EQ(stage.lines[1], (P::Line{"in_cart", "In cart: Cup, qty 2", Status::done}));
    // The first stage after the finished ones becomes active although no step has named it yet.
    EXPECT_EQ(statuses(stage).mid(2), (QList<Status>{Status::active, Status::pending, Status::pending}));
}

// A stopped step can mean a placed order, a filled cart, a hand-over at payment or a real failure.
// Evidence of an order is considered first, so an order id turns even a `login_timeout` into
// "Order placed".
TEST(PurchaseBlockProgressTest, StoppedStages)
{
    const struct {
        const char* name;
        // Amounts arrive as text. "120" shows as $120 and "9.5" as $9.50, while "12O" ends in a
        // letter, so the total is left out and only the limit is shown. A lower-case "eur" is
        // shown as EUR, and a missing currency is shown as dollars.
        P::Facts facts;
        // The order's own total and currency win over those in the facts: 2500 GBP is shown
        // although the step says 1 USD.
        std::optional<P::ExecutorOrder> order;
        // For `total_changed`, the suggested limit is the total rounded up to a whole dollar, so
        // 43.19 gives $44. Without a readable total, both the amounts and the advice are dropped.
        // An unknown reason is taken as a stop at payment if there is a total, and otherwise gets
        // its sentence from `PurchaseReasonCopy`.
        QString line;
        // Done is for a placed order or a filled cart; the remaining endings, including the
        // hand-over at payment, count as stopped.
        Status status;
        QString title;
    } cases[] = {
        {"login timeout",
         {{"reason", "login_timeout"}},
         std::nullopt,
         "Stopped — sign-in took too long",
         Status::stopped,
         "STOPPED"},
        {"captcha timeout",
         {{"reason", "captcha_timeout"}},
         std::nullopt,
         "Stopped — the human check took too long",
         Status::stopped,
         "STOPPED"},
        {"at payment",
         {{"reason", "final_click_unavailable"}, {"total", "120"}, {"cap", "150"}, {"currency", "USD"}},
         std::nullopt,
         "Stopped at payment · $120 incl. tax · under your $150 limit",
         Status::stopped,
         "READY FOR YOU"},
        {"at payment, unreadable total",
         {{"reason", "cloud_payment_handoff"}, {"total", "12O"}, {"cap", "1500.5"}, {"currency", "eur"}},
         std::nullopt,
         "Stopped at payment · under your EUR 1,500.50 limit",
         Status::stopped,
         "READY FOR YOU"},
        {"order id wins",
         {{"reason", "login_timeout"}, {"total", "9.5"}},
         P::ExecutorOrder{"A-1", std::nullopt, std::nullopt},
         "Order placed · $9.50",
         Status::done,
         "ORDER PLACED"},
        {"order total and currency",
         {{"total", "1"}, {"currency", "USD"}},
         P::ExecutorOrder{std::nullopt, "2500", "GBP"},
         "Order placed · GBP 2,500",
         Status::done,
         "ORDER PLACED"},
        {"order without an amount",
         {},
         P::ExecutorOrder{"A-1", "n/a", std::nullopt},
         "Order placed",
         Status::done,
         "ORDER PLACED"},
        {"in cart",
         {{"reason", "in_cart"}},
         std::nullopt,
         "In your Amazon cart · place the order there",
         Status::done,
         "IN YOUR CART"},
        {"unknown reason with total",
         {{"reason", "mystery"}, {"total", "5"}},
         std::nullopt,
         "Stopped at payment · $5 incl. tax",
         Status::stopped,
         "READY FOR YOU"},
        {"over the cap: the total, the cap and the limit that buys it",
         {{"reason", "total_changed"}, {"total", "43.19"}, {"cap", "40"}, {"currency", "USD"}},
         std::nullopt,
         "Stopped · The checkout's total, $43.19, was above the $40 cap you approved. No order was placed. Start "
         "over with a spending limit of at least $44 to buy it.",
         Status::stopped,
         "STOPPED"},
        {"over the cap without a readable total",
         {{"reason", "total_changed"}, {"total", "n/a"}, {"cap", "40"}},
         std::nullopt,
         "Stopped · The checkout's total was above the cap you approved. No order was placed.",
         Status::stopped,
         "STOPPED"},
        {"unknown reason",
         {{"reason", "mystery"}},
         std::nullopt,
         QStringLiteral("Stopped · ") + PurchaseReasonCopy::copy(QStringList{QStringLiteral("mystery")}),
         Status::stopped,
         "STOPPED"},
    };
    for (const auto& c : cases) {
        // Only the opening comes before the stop, so the stages in between were never reached.
        const QList<ExecutorProgressStep> steps{step("opening"), step("stopped", c.facts)};
        const P::Stage stage = P::stageTitle(steps, 0, QStringLiteral("shop.test"), c.order);
        // Stages the run did not get to have no line.
        ASSERT_EQ(stage.lines.size(), 2) << c.name;
        EXPECT_EQ(stage.lines[1], (P::Line{"stopped", c.line, c.status})) << c.name;
        EXPECT_EQ(stage.title, c.title) << c.name;
        EXPECT_FALSE(stage.waiting) << c.name;
        // The log shows the same sentence.
        EXPECT_EQ(P::waitingText("stopped", c.facts, 0, QString(), c.order), c.line) << c.name;
    }
}

// A wait counts only while it is the newest step, and its deadline is the step's time plus
// `wait_s` in seconds.
TEST(PurchaseBlockProgressTest, WaitingForTheUser)
{
    const qint64 t = 1'800'000'000'000;
    // The wait step names no domain, so "shop.test" has to come from the opening step. The
    // deadline is t plus 90 times 1000 milliseconds.
    const QList<ExecutorProgressStep> steps{step("opening", {{"domain", "shop.test"}}, t - 5000),
                                            step("wait_captcha", {{"wait_s", "90"}}, t)};
    const P::Stage stage = P::stageTitle(steps, 0, QString(), std::nullopt);
    EXPECT_EQ(stage.waiting, (P::Waiting{P::Waiting::Kind::humanCheck, "shop.test", t + 90'000}));
    EXPECT_EQ(stage.title, QStringLiteral("WAITING FOR YOU"));
    // The next stage stays pending instead of becoming active, because the run is held up until
    // the user acts.
    EXPECT_EQ(statuses(stage),
              (QList<Status>{Status::done, Status::pending, Status::pending, Status::pending, Status::pending}));

    // A wait that is not the last step is over.
    QList<ExecutorProgressStep> moved = steps;
    moved << step("in_cart");
    EXPECT_FALSE(P::stageTitle(moved, 0, QString(), std::nullopt).waiting);

    // A wait without a usable length is still shown, just without a countdown. "1.5" and "ninety"
    // are not whole numbers. 9223372036854775 seconds still fits in 64 bits as milliseconds but
    // overflows once t is added, and the last row overflows when 1000 is added to the largest
    // value.
    const struct {
        const char* waitS;
        qint64 atMs;
    } noDeadline[] = {{"1.5", t}, {"ninety", t}, {"9223372036854775", t}, {"1", std::numeric_limits<qint64>::max()}};
    for (const auto& c : noDeadline) {
        const P::Stage waiting = P::stageTitle({step("wait_sign_in", {{"wait_s", c.waitS}}, c.atMs)}, 2, "pick.test",
                                               std::nullopt);
        // With no opening step to name a domain, the store passed by the caller is used.
        EXPECT_EQ(waiting.waiting, (P::Waiting{P::Waiting::Kind::signIn, "pick.test", std::nullopt})) << c.waitS;
        // The real clock is harmless here, since without a deadline there is no text at any time.
        EXPECT_EQ(P::timeLeftText(waiting.waiting->deadlineMs, QDateTime::currentDateTimeUtc()), std::nullopt);
    }
}

// Covers the single-step sentences: `waitingText` for a step in the log and `doneText` for a
// finished line.
TEST(PurchaseBlockProgressTest, StepTexts)
{
    const QString store = QStringLiteral("pick.test");
    EXPECT_EQ(P::waitingText("wait_sign_in", {}, 0, store, std::nullopt),
              QStringLiteral("Waiting: sign in at pick.test"));
    // A domain in the step's own facts wins over the store passed in.
    EXPECT_EQ(P::waitingText("wait_captcha", {{"domain", "shop.test"}}, 0, store, std::nullopt),
              QStringLiteral("Waiting: the human check at shop.test"));
    EXPECT_EQ(P::waitingText("opening", {}, 0, store, std::nullopt), QStringLiteral("Opening pick.test"));
    // Route 1 speaks of the saved profile; the "from this computer" wording belongs to the local
    // route.
    EXPECT_EQ(P::waitingText("address_filled", {}, 1, store, std::nullopt),
              QStringLiteral("Address filled from your saved profile"));
    EXPECT_EQ(P::waitingText("card_filled", {}, 0, store, std::nullopt),
              QStringLiteral("Card filled · one-time Link card"));
    // A kind of step without a sentence gives an empty string, so a caller can tell that there is
    // nothing to show.
    EXPECT_EQ(P::waitingText("checkout_seen", {}, 0, store, std::nullopt), QString());

    EXPECT_EQ(P::doneText("in_cart", std::nullopt, 0, store), QStringLiteral("In cart"));
    EXPECT_EQ(P::doneText("in_cart", P::Facts{{"item", "Mug"}, {"qty", "2"}}, 0, store),
              QStringLiteral("In cart: Mug, qty 2"));
    // Blank facts are treated as absent, so no stray comma or "qty" is left around the variant.
    EXPECT_EQ(P::doneText("in_cart", P::Facts{{"item", ""}, {"variant", "Blue"}, {"qty", ""}}, 0, store),
              QStringLiteral("In cart: Blue"));

    // Without an amount this returns nothing, not a bare "Order placed"; a missing currency on the
    // next line falls back to dollars.
    EXPECT_EQ(P::orderPlacedText(std::nullopt, QStringLiteral("USD")), std::nullopt);
    EXPECT_EQ(P::orderPlacedText(1234.5, std::nullopt), QStringLiteral("Order placed · $1,234.50"));
    EXPECT_FALSE(P::orderPlaced(std::nullopt));
    // A total with a blank id and blank currency is not proof of an order. The same total with a
    // currency is, even without an id.
    EXPECT_FALSE(P::orderPlaced(order("", "10", "")));
    EXPECT_TRUE(P::orderPlaced(order(std::nullopt, "10", "USD")));
}

// The countdown shows whole seconds and disappears when less than one is left or the deadline has
// passed.
TEST(PurchaseBlockProgressTest, TimeLeft)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // 125,700 ms is cut to 125 seconds and shown as 2:05, while 400 ms is cut to zero and shows
    // nothing. An hour stays 60:00, as minutes do not roll over into hours. The smallest 64-bit
    // value checks that a deadline too far back to subtract from still gives no text.
    const struct {
        std::optional<qint64> deadlineMs;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},      {nowMs + 125'700, "2:05 left"},
        {nowMs + 400, std::nullopt},       {nowMs - 10'000, std::nullopt},
        {nowMs + 3'600'000, "60:00 left"}, {std::numeric_limits<qint64>::min(), std::nullopt},
    };
    // The -1 only labels a failure for the row that has no deadline.
    for (const auto& c : cases)
        EXPECT_EQ(P::timeLeftText(c.deadlineMs, now), c.expected) << c.deadlineMs.value_or(-1);
}

} // namespace
} // namespace orvane
