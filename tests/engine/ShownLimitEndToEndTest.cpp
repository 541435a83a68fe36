// The spending limit the buyer window shows is the most the app signs: the charger ask bought through the window's
// controls against the real engine, with a proxy in front of it that changes the amounts its replies name (the
// store still totals the charger at $43.19). Nothing that stops reaches the engine as a confirmation or Link as a
// spend, and the stop is said once, in words.

#include "ChargerBlockRoad.h"

#include "checkout/ExecutorCap.h"
#include "mandate/PurchaseMandate.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QRegularExpression kChargerPickReplies(QStringLiteral("/commerce/intents/[^/]+/(prepare|picks)$"));
const QRegularExpression kRunStepReplies(QStringLiteral("/commerce/runs/[^/]+/step$"));

// The charger pick of a picks or prepare reply at `price`, in its product and its first offer.
void priceChargerPick(QJsonObject& reply, double price)
{
    QJsonArray picks = reply.value("picks").toArray();
    for (qsizetype i = 0; i < picks.size(); ++i) {
        QJsonObject pick = picks[i].toObject();
        if (pick.value("candidate_id").toString() != testing::PurchaseRoad::kCharger)
            continue;
        QJsonObject product = pick.value("product").toObject();
        product["price"] = price;
        QJsonArray offers = product.value("offers").toArray();
        QJsonObject first = offers.first().toObject();
        first["price"] = price;
        first["total"] = price;
        offers[0] = first;
        product["offers"] = offers;
        pick["product"] = product;
        picks[i] = pick;
    }
    reply["picks"] = picks;
}

using ShownLimitEndToEnd = testing::ChargerBlockRoad;

// The preview says $20, so the window shows a $30 limit; the store's total is $43.19. Left as shown or moved, that
// limit is what the total is held against: the card says so with the limit the user saw, and nothing goes out.
TEST_F(ShownLimitEndToEnd, ShownLimitBelowTheStoresTotalStopsBeforeAnythingIsSigned)
{
    proxy->rewrite(kChargerPickReplies, [](QJsonObject& reply) { priceChargerPick(reply, 20); });
    const struct {
        const char* why;
        QString button;
        int presses;
        QString shown;
        QString said;
    } rows[] = {
        {"untouched",
         {},
         0,
         QStringLiteral("$30 incl. tax and shipping"),
         QStringLiteral("Your spending limit of $30 is below the store's total of $43.19 with tax and shipping, so no "
                        "order could be placed. Raise it to at least $44 before asking Link.")},
        {"raised once", QStringLiteral("+"), 1, QStringLiteral("$40 incl. tax and shipping"),
         QStringLiteral("Your spending limit of $40 is below the store's total of $43.19 with tax and shipping, so no "
                        "order could be placed. Raise it to at least $44 before asking Link.")},
        {"lowered to the floor", QStringLiteral("−"), 3, QStringLiteral("$20 incl. tax and shipping"),
         QStringLiteral("Your spending limit of $20 is below the store's total of $43.19 with tax and shipping, so no "
                        "order could be placed. Raise it to at least $44 before asking Link.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        openCharger();
        if (row.presses)
            pressLimit(row.button, row.presses);
        EXPECT_EQ(shownLimit(), row.shown);
        pressBuy();

        nothingSent();
        ASSERT_TRUE(purchase->block().pendingSigningTerms());
        EXPECT_EQ(purchase->block().pendingSigningTerms()->confirmedGrandTotal, QStringLiteral("43.19"));
        EXPECT_EQ(view->section(), PurchaseBlockSection::linkApproval);
        EXPECT_EQ(saying(row.said), 1);
        EXPECT_FALSE(named(QStringLiteral("primaryButton"))->isEnabled());
    }
}

// A limit that covers the store's total is confirmed as before, and the mandate binds that limit, not more.
TEST_F(ShownLimitEndToEnd, ShownLimitAtOrAboveTheTotalIsSignedAtThatLimit)
{
    openCharger();
    EXPECT_EQ(shownLimit(), QStringLiteral("$50 incl. tax and shipping"));
    pressBuy();
    buyThroughSetUp();
    const PurchaseBlockModel& block = purchase->block();

    // Confirmed with the mandate, then once more after Link approved the spend, as before.
    EXPECT_GE(proxy->count("POST", "/confirm"), 1);
    EXPECT_EQ(spendsAsked.size(), 1);
    ASSERT_EQ(sent.size(), 1);
    const auto mandate = PurchaseMandate::decode(QJsonDocument::fromJson(sent.first().signedPayload.toUtf8()).object());
    ASSERT_TRUE(mandate);
    EXPECT_EQ(mandate->confirmedGrandTotal, QStringLiteral("50.00"));
    EXPECT_EQ(block.lastConfirmResponse()->safetyStatus, QStringLiteral("executor_queued"));
}

// Terms the app would never pay, above the limit shown, or that don't read: nothing is signed or sent, the card says
// why in words, and the block shown again for the same purchase offers no Buy for them.
TEST_F(ShownLimitEndToEnd, ShownLimitTermsAboveItOrUnreadableAreNeverSigned)
{
    QString grandTotal;
    proxy->rewrite(kRunStepReplies, [&grandTotal](QJsonObject& reply) {
        QJsonObject terms = reply.value("signing_terms").toObject();
        if (terms.isEmpty())
            return;
        terms["confirmed_grand_total"] = grandTotal;
        reply["signing_terms"] = terms;
    });
    const QString above = QStringLiteral("Your spending limit of $50 is below the store's total of $60 with tax and "
                                         "shipping, so no order could be placed. Raise it to at least $60 before "
                                         "asking Link.");
    const struct {
        QString total;
        QString said;
    } rows[] = {
        {QStringLiteral("1000000000.00"), kTotalUnreadable},
        {QStringLiteral("1000000.01"), kTotalUnreadable},
        {QStringLiteral("60.00"), above},
        {QString(), kTotalUnreadable},
        {QStringLiteral("abc"), kTotalUnreadable},
        {QStringLiteral("1e3"), kTotalUnreadable},
        {QStringLiteral("-43.19"), kTotalUnreadable},
        {QStringLiteral("0.00"), kTotalUnreadable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.total.toStdString());
        grandTotal = row.total;
        openCharger();
        EXPECT_EQ(shownLimit(), QStringLiteral("$50 incl. tax and shipping"));
        pressBuy();

        nothingSent();
        ASSERT_TRUE(purchase->block().pendingSigningTerms());
        EXPECT_EQ(purchase->block().pendingSigningTerms()->confirmedGrandTotal, row.total);
        EXPECT_EQ(saying(row.said), 1);
        EXPECT_FALSE(named(QStringLiteral("primaryButton"))->isEnabled());

        // The sheet closed and opened again: the same purchase, still no Buy, still the same words.
        showView();
        EXPECT_EQ(saying(row.said), 1);
        ASSERT_NE(named(QStringLiteral("primaryButton")), nullptr);
        EXPECT_FALSE(named(QStringLiteral("primaryButton"))->isEnabled());
        // Pressed anyway (a key, a stale click), it sends nothing either.
        purchase->block().buyWithLink();
        QApplication::processEvents();
        nothingSent();
    }
}

} // namespace
} // namespace orvane
