/*
 * Turns the steps a checkout run reports into the wording the user sees: a stage with a title, a
 * note and lines, the text of a single step, and a countdown. For the stage, stageTitle keeps the
 * last step of each kind, lets stopOutcome classify a stop, and hands that one result to stopText
 * and titleFor, so heading and line agree. For a single step, waitingText follows the same path.
 * Facts arrive as strings and are parsed where an amount or a wait is needed, so a missing or
 * malformed value usually costs a phrase rather than the whole text.
 */
#include "checkout/PurchaseBlockProgress.h"

#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerRouteText.h"
#include "checkout/ExecutorCap.h"
#include "commerce/CommerceRunVocabulary.h"
#include "foundation/strict/Strict.h"
#include "purchases/PurchaseReasonCopy.h"

#include <QHash>

#include <cmath>

namespace orvane::PurchaseBlockProgress {

namespace {

using Kind = ExecutorProgressKind;
using Fact = ExecutorProgressFact;

// A missing key gives nullopt, while a key present with empty text gives an empty string, so a
// caller can tell the two apart.
std::optional<QString> fact(const Facts& facts, QLatin1StringView key)
{
    const auto it = facts.constFind(key);
    return it == facts.cend() ? std::nullopt : std::optional<QString>(*it);
}

// A missing key and text that does not parse both come back as nullopt, so callers need a single
// test before using the number.
std::optional<double> amountFact(const Facts& facts, QLatin1StringView key)
{
    const auto it = facts.constFind(key);
    return it == facts.cend() ? std::nullopt : strict::parseDouble(*it);
}

// Routes outside 0...2 are a caller's mistake; they read as route 0 rather than index out of bounds.
int checkedRoute(int route)
{
    // The assertion stops debug builds only; where it is compiled out, the next line alone keeps
    // the index within the three routes.
    Q_ASSERT(route >= 0 && route <= 2);
    return route >= 0 && route <= 2 ? route : 0;
}

// `at_ms` plus the wait; none when `wait_s` is not a whole number or the sum leaves 64 bits.
std::optional<qint64> deadline(const ExecutorProgressStep& step)
{
    const auto it = step.facts.constFind(Fact::kWaitS);
    if (it == step.facts.cend())
        return std::nullopt;
    const std::optional<qint64> seconds = strict::parseInt64(*it);
    qint64 waitMs = 0;
    qint64 result = 0;
    // The builtins return true on overflow, where plain signed arithmetic would be undefined. The
    // order matters: seconds is read only after its null test, and waitMs is set before it is
    // added. With at_ms 1000000 and a wait of 90, waitMs is 90000 and the deadline 1090000.
    if (!seconds || __builtin_mul_overflow(*seconds, qint64(1000), &waitMs)
        || __builtin_add_overflow(step.atMs, waitMs, &result))
        return std::nullopt;
    return result;
}

// A stop outranks a wait, and the route words the title only while the run has neither.
QString titleFor(const std::optional<StopOutcome>& stop, const std::optional<Waiting>& waiting, int route)
{
    if (stop) {
        switch (stop->kind) {
        case StopOutcome::Kind::orderPlaced:
            return QStringLiteral("ORDER PLACED");
        case StopOutcome::Kind::atPayment:
            return QStringLiteral("READY FOR YOU");
        case StopOutcome::Kind::inCart:
            return QStringLiteral("IN YOUR CART");
        case StopOutcome::Kind::message:
        case StopOutcome::Kind::reason:
            return QStringLiteral("STOPPED");
        }
    }
    if (waiting)
        return QStringLiteral("WAITING FOR YOU");
    switch (route) {
    case 1:
        return QStringLiteral("CHROME IS ADDING IT TO YOUR CART");
    case 2:
        return QStringLiteral("CLOUD BROWSER IS SETTING IT UP");
    default:
        return QStringLiteral("CHROME IS SETTING IT UP");
    }
}

// Depends on the route alone, so the note stays the same while the run waits or after it stops.
QString noteFor(int route)
{
    switch (route) {
    case 1:
        return QStringLiteral("Chrome tells Amazon it is an agent (Agent/Nembry). You place the order.");
    case 2:
        return QStringLiteral("The cloud browser never sees your card.");
    default:
        return QStringLiteral("No screenshots or card numbers leave this computer.");
    }
}

} // namespace

// The array index is the route, and the order of the kinds is the order of the lines on the stage.
// Each list ends with the stopped kind: stageTitle words a stop only when it meets that entry, so
// a route without it would show no line for its stop. A reported step whose kind is absent from
// the route's list gets no line either.
const std::array<QStringList, 3>& stageKinds()
{
    static const std::array<QStringList, 3> kinds{
        QStringList{Kind::kOpening, Kind::kInCart, Kind::kAddressFilled, Kind::kCardFilled, Kind::kStopped},
        QStringList{Kind::kOpening, Kind::kInCart, Kind::kStopped},
        QStringList{Kind::kOpening, Kind::kInCart, Kind::kAddressFilled, Kind::kStopped},
    };
    return kinds;
}

const QSet<QString>& paymentStopReasons()
{
    static const QSet<QString> reasons{QStringLiteral("final_click_unavailable"),
                                       QStringLiteral("cloud_payment_handoff"),
                                       QStringLiteral("final_order_user_only")};
    return reasons;
}

// No order at all reads as not placed.
bool orderPlaced(const std::optional<ExecutorOrder>& order)
{
    return order && order->isPlaced();
}

// A total above the approved cap, said with the total the run named, the limit approved here (else the run's) and the
// limit that would have let it through.
std::optional<QString> overCapText(const Facts& facts, const std::optional<Approved>& limit)
{
    const std::optional<double> total = amountFact(facts, Fact::kTotal);
    // Rejects NaN, infinities, zero, negatives and sums beyond 1e15. The caller then falls back on
    // the general copy for the reason.
    if (!total || !std::isfinite(*total) || *total <= 0 || *total > 1e15)
        return std::nullopt;
    const std::optional<QString> currency = fact(facts, Fact::kCurrency);
    // An approval kept here wins even when its total does not parse: the sentence then says "the
    // cap" without an amount instead of quoting the run's figure as the approved one.
    const std::optional<double> cap = limit ? strict::parseDouble(limit->total) : amountFact(facts, Fact::kCap);
    const std::optional<QString> capCurrency = limit ? std::optional<QString>(limit->currency) : currency;
    const QString approved = cap ? QStringLiteral("the ") + buyerPriceText(*cap, capCurrency) + QStringLiteral(" cap")
                                 : QStringLiteral("the cap");
    // The suggested limit is the total rounded up to a whole unit, so it never falls below what
    // the checkout asked: 104.20 suggests 105, while 104.00 stays 104.
    return QStringLiteral("The checkout's total, ") + buyerPriceText(*total, currency) + QStringLiteral(", was above ")
           + approved
           + QStringLiteral(" you approved. No order was placed. Start over with a spending limit of at "
                            "least ")
           + buyerPriceText(std::ceil(*total), currency) + QStringLiteral(" to buy it.");
}

// Without a total there is no sentence, and stopText substitutes a plain "Order placed".
std::optional<QString> orderPlacedText(std::optional<double> total, const std::optional<QString>& currency)
{
    if (!total)
        return std::nullopt;
    return QStringLiteral("Order placed · ") + buyerPriceText(*total, currency);
}

// The first matching test decides, so the order of the tests is part of the meaning: specific
// reasons come before the lookup in the shared copy, which has an answer for the rest.
StopOutcome stopOutcome(const Facts& facts, const std::optional<ExecutorOrder>& order,
                        const std::optional<Approved>& approved)
{
    // A placed order overrides whatever reason the step gives. Tested later, an order with the
    // reason "final_order_user_only" would be shown as still waiting at payment.
    if (orderPlaced(order))
        return StopOutcome::orderPlaced();
    const QString reason = fact(facts, Fact::kReason).value_or(QString());
    if (reason == Fact::kReasonLoginTimeout)
        return StopOutcome::message(QStringLiteral("Stopped — sign-in took too long"));
    if (reason == Fact::kReasonCaptchaTimeout)
        return StopOutcome::message(QStringLiteral("Stopped — the human check took too long"));
    if (paymentStopReasons().contains(reason))
        return StopOutcome::atPayment();
    // The name of the cart step doubles as a stop reason here.
    if (reason == Kind::kInCart)
        return StopOutcome::inCart();
    // A reason the copy does not know, with a total, still means the run got as far as paying.
    if (PurchaseReasonCopy::reason(reason) == PurchaseReasonCopy::Reason::generic && facts.contains(Fact::kTotal))
        return StopOutcome::atPayment();
    // When overCapText has no usable total, control drops through to the general copy below.
    if (PurchaseReasonCopy::reason(reason) == PurchaseReasonCopy::Reason::overCap)
        if (const std::optional<QString> said = overCapText(facts, approved))
            return StopOutcome::reason(*said);
    return StopOutcome::reason(PurchaseReasonCopy::copy(QStringList{reason}));
}

// Expects the outcome that stopOutcome gave for the same facts, order and approval. For a message
// or a reason the outcome's own text is used; the other kinds are worded here from the facts and
// the order.
QString stopText(const Facts& facts, const StopOutcome& outcome, const std::optional<ExecutorOrder>& order,
                 const std::optional<Approved>& approved)
{
    // The limit as approved here, else as the run's steps report it.
    const std::optional<QString> limit = approved ? std::optional<QString>(approved->total) : fact(facts, Fact::kCap);
    // Chosen by the same test as the limit, so an approved amount is never paired with the
    // currency the run reported.
    const std::optional<QString> limitCurrency = approved ? std::optional<QString>(approved->currency)
                                                          : fact(facts, Fact::kCurrency);
    switch (outcome.kind) {
    case StopOutcome::Kind::message:
        return outcome.text;
    case StopOutcome::Kind::reason:
        return QStringLiteral("Stopped · ") + outcome.text;
    case StopOutcome::Kind::inCart:
        return QStringLiteral("In your Amazon cart · place the order there");
    // Each amount joins the text only if it parses; with neither, "Stopped at payment" stands
    // alone.
    case StopOutcome::Kind::atPayment: {
        const std::optional<QString> currency = fact(facts, Fact::kCurrency);
        QStringList parts{QStringLiteral("Stopped at payment")};
        if (const std::optional<double> total = amountFact(facts, Fact::kTotal))
            parts << buyerPriceText(*total, currency) + QStringLiteral(" incl. tax");
        if (const std::optional<double> cap = limit ? strict::parseDouble(*limit) : std::nullopt)
            parts << QStringLiteral("under your ") + buyerPriceText(*cap, limitCurrency) + QStringLiteral(" limit");
        return parts.join(QStringLiteral(" · "));
    }
    case StopOutcome::Kind::orderPlaced: {
        std::optional<QString> currency = fact(facts, Fact::kCurrency);
        // The order's own currency takes precedence over the one in the step, unless it is empty.
        if (order && order->currency && !order->currency->isEmpty())
            currency = order->currency;
        std::optional<double> amount;
        if (order && order->total)
            amount = strict::parseDouble(*order->total);
        // Also reached when the order has a total that does not parse, so the step's total is the
        // fallback for both cases.
        if (!amount)
            amount = amountFact(facts, Fact::kTotal);
        const QString placed = orderPlacedText(amount, currency).value_or(QStringLiteral("Order placed"));
        // An order told back above the limit approved here, or in another currency, says so where it is shown.
        if (amount && limit && currency)
            if (const auto beyond = beyondApprovedSpend(QString::number(*amount, 'f', 2), *currency, *limit,
                                                        limitCurrency.value_or(*currency)))
                return placed + QStringLiteral(", ") + *beyond;
        return placed;
    }
    }
    // Every outcome kind returns above. The switch has no default, which lets the compiler warn
    // when a new kind is added without its text.
    return {};
}

// Words steps not yet reached as well: stageTitle passes no facts for those, and the cart line
// then reads just "In cart". A kind not handled here gives an empty string.
QString doneText(const QString& kind, const std::optional<Facts>& facts, int route, const QString& domain)
{
    if (kind == Kind::kOpening)
        return QStringLiteral("Opening ") + storeOrDefault(domain);
    if (kind == Kind::kInCart) {
        QStringList parts;
        if (facts) {
            // value() returns an empty string for a missing key, so missing and empty details are
            // skipped alike. An item "Mug" with no variant and a quantity of 2 gives "In cart:
            // Mug, qty 2".
            const QString item = facts->value(Fact::kItem);
            const QString variant = facts->value(Fact::kVariant);
            const QString qty = facts->value(Fact::kQty);
            if (!item.isEmpty())
                parts << item;
            if (!variant.isEmpty())
                parts << variant;
            if (!qty.isEmpty())
                parts << QStringLiteral("qty ") + qty;
        }
        return parts.isEmpty() ? QStringLiteral("In cart") : QStringLiteral("In cart: ") + parts.join(u", ");
    }
    if (kind == Kind::kAddressFilled)
        return route == 0 ? QStringLiteral("Address filled from this computer")
                          : QStringLiteral("Address filled from your saved profile");
    if (kind == Kind::kCardFilled)
        return QStringLiteral("Card filled · one-time Link card");
    return {};
}

QString waitingText(const QString& kind, const Facts& facts, int route, const QString& storeDomain,
                    const std::optional<ExecutorOrder>& order, const std::optional<Approved>& approved)
{
    // Only this step's own domain is considered before the store's, unlike stageTitle, which
    // searches all the steps.
    const QString named = facts.value(Fact::kDomain);
    const QString domain = named.isEmpty() ? storeDomain : named;
    if (kind == Kind::kWaitSignIn)
        return QStringLiteral("Waiting: sign in at ") + domain;
    if (kind == Kind::kWaitCaptcha)
        return QStringLiteral("Waiting: the human check at ") + domain;
    if (kind == Kind::kStopped)
        return stopText(facts, stopOutcome(facts, order, approved), order, approved);
    return doneText(kind, facts, route, domain);
}

std::optional<QString> timeLeftText(std::optional<qint64> deadlineMs, const QDateTime& now)
{
    if (!deadlineMs)
        return std::nullopt;
    // Whole milliseconds, floored to seconds: exact, and a gap too large for 64 bits shows no countdown.
    qint64 leftMs = 0;
    if (__builtin_sub_overflow(*deadlineMs, now.toMSecsSinceEpoch(), &leftMs))
        return std::nullopt;
    // Covers deadlines already past as well, since the difference is then negative; the countdown
    // therefore ends at "0:01 left" and never shows "0:00".
    if (leftMs < 1000)
        return std::nullopt;
    const qint64 seconds = leftMs / 1000;
    // Seconds are padded to two digits: 125900 ms left is 125 seconds and reads "2:05 left".
    return QString::asprintf("%lld:%02lld left", static_cast<long long>(seconds / 60),
                             static_cast<long long>(seconds % 60));
}

Stage stageTitle(const QList<ExecutorProgressStep>& steps, int route, const QString& storeDomain,
                 const std::optional<ExecutorOrder>& order, const std::optional<Approved>& approved)
{
    // Must come before the table lookup; everything below uses the corrected route too.
    route = checkedRoute(route);
    const QStringList& kinds = stageKinds()[route];

    // Holds pointers into `steps`, which stays unchanged for the whole call. insert replaces an
    // earlier entry, so when a kind was reported twice the later step supplies the facts.
    QHash<QString, const ExecutorProgressStep*> byKind;
    for (const ExecutorProgressStep& step : steps)
        byKind.insert(step.kind, &step);

    QString domain = storeDomain;
    // The first step that names a domain wins for the whole stage, even if a later one names
    // another.
    for (const ExecutorProgressStep& step : steps) {
        const QString named = step.facts.value(Fact::kDomain);
        if (!named.isEmpty()) {
            domain = named;
            break;
        }
    }

    Stage stage;
    // Null when the run has not stopped, because value() gives a default pointer for a missing
    // key.
    const ExecutorProgressStep* stopped = byKind.value(Kind::kStopped);
    if (stopped) {
        stage.stop = stopOutcome(stopped->facts, order, approved);
    } else if (!steps.isEmpty()
               && (steps.last().kind == Kind::kWaitSignIn || steps.last().kind == Kind::kWaitCaptcha)) {
        // Only the last step can be a wait in progress; once another step follows it, the wait is
        // over.
        const ExecutorProgressStep& last = steps.last();
        stage.waiting = Waiting{last.kind == Kind::kWaitSignIn ? Waiting::Kind::signIn : Waiting::Kind::humanCheck,
                                domain, deadline(last)};
    }

    // Lets at most one line be active: the first unreached one, and not even that while the user
    // is awaited. On route 1 with only the opening step reported, opening is done, the cart line
    // active and the stop line pending.
    bool madeUnreached = false;
    const auto unreachedStatus = [&] {
        const Status status = !madeUnreached && !stage.waiting ? Status::active : Status::pending;
        madeUnreached = true;
        return status;
    };
    for (const QString& kind : kinds) {
        if (kind == Kind::kStopped) {
            if (stopped) {
                // stage.stop is always set here, as it was filled from the same `stopped` step. A
                // cart stop counts as done, whereas a stop at payment is marked stopped.
                const bool done = stage.stop->kind == StopOutcome::Kind::orderPlaced
                                  || stage.stop->kind == StopOutcome::Kind::inCart;
                stage.lines << Line{kind, stopText(stopped->facts, *stage.stop, order, approved),
                                    done ? Status::done : Status::stopped};
            } else {
                // Chrome on this computer places the order with the one-time Link card; the cloud browser stops at
                // payment, and the cart route at the cart.
                stage.lines << Line{kind,
                                    route == 1   ? QStringLiteral("Stops at your cart for you")
                                    : route == 0 ? QStringLiteral("Places the order within your limit")
                                                 : QStringLiteral("Stops at payment for you"),
                                    unreachedStatus()};
            }
        } else if (const ExecutorProgressStep* step = byKind.value(kind)) {
            stage.lines << Line{kind, doneText(kind, step->facts, route, domain), Status::done};
        } else if (!stopped) {
            // After a stop, steps that were never reached are left out instead of shown as
            // pending: a route 0 run that stopped straight after the cart has three lines, not
            // five.
            stage.lines << Line{kind, doneText(kind, std::nullopt, route, domain), unreachedStatus()};
        }
    }

    // Has to follow the classification above, since the title depends on both the stop and the
    // wait.
    stage.title = titleFor(stage.stop, stage.waiting, route);
    stage.note = noteFor(route);
    return stage;
}

} // namespace orvane::PurchaseBlockProgress
