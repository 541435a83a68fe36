// The spending limit the buyer window shows is the most the app signs: the charger ask bought through the window's
// controls against the real engine, with a proxy in front of it that changes the amounts its replies name (the
// store still totals the charger at $43.19). Nothing that stops reaches the engine as a confirmation or Link as a
// spend, and the stop is said once, in words.

#include "ChargerBlockRoad.h"

#include "checkout/ExecutorCap.h"
#include "mandate/PurchaseMandate.h"

#include <QJsonDocument>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QRegularExpression kRunStepReplies(QStringLiteral("/commerce/runs/[^/]+/step$"));

using ShownLimitEndToEnd = testing::ChargerBlockRoad;

// The window shows the store's $39.99 and a $50 limit; the store's total is $43.19. Lowered to $40, by one step or
// down to the floor, that limit is what the total is held against: the card says so with the limit the user saw, and
// nothing goes out.
TEST_F(ShownLimitEndToEnd, ShownLimitBelowTheStoresTotalStopsBeforeAnythingIsSigned)
{
    const QString said = QStringLiteral("Your spending limit of $40 is below the store's total of $43.19 with tax and "
                                        "shipping, so no order could be placed. Raise it to at least $44 before asking "
                                        "Link.");
    const struct {
        const char* why;
        int presses;
    } rows[] = {{"lowered once", 1}, {"lowered to the floor", 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        openCharger();
        EXPECT_EQ(shownLimit(), QStringLiteral("$50 incl. tax and shipping"));
        pressLimit(QStringLiteral("−"), row.presses);
        EXPECT_EQ(shownLimit(), QStringLiteral("$40 incl. tax and shipping"));
        pressBuy();

        nothingSent();
        ASSERT_TRUE(purchase->block().pendingSigningTerms());
        EXPECT_EQ(purchase->block().pendingSigningTerms()->confirmedGrandTotal, QStringLiteral("43.19"));
        EXPECT_EQ(view->section(), PurchaseBlockSection::linkApproval);
        EXPECT_EQ(saying(said), 1);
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
