// What the purchase block holds of a press, and what it tells of an order, comes from this computer: the press is
// dropped the moment the account changes, not when a reply for it lands; an order told back above the approval kept
// here says so, whatever cap the run's steps report, or leave out.

#include "PurchaseBlockFixture.h"

#include "buyer/BuyerPurchase.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/PurchaseBlockProgress.h"
#include "commerce/CommerceRunVocabulary.h"
#include "foundation/defaults/Defaults.h"

namespace orvane::testing {
namespace {

using PurchaseBlockProgress::Approved;

TEST_F(PurchaseBlockFixture, DrawnIsSignedPressIsDroppedWhenTheAccountChanges)
{
    for (const bool toAnother : {true, false}) {
        SCOPED_TRACE(toAnother ? "another account" : "signed out");
        signInAs(kUser);
        client->loadAuthState();
        model = makeModel();
        model->setIntent(intentRecord());
        model->setPrepared(preparedReply());
        model->setShownPurchase(ShownPurchase::approved(signingTerms(QStringLiteral("r1"))));
        startLinkCheckout();
        const QString run = answerRun();
        ASSERT_TRUE(model->shownPurchase());

        // The step's reply is still out: the switch alone drops the press.
        if (toAnother)
            signInAs(kOtherUser);
        else
            signOut();
        client->loadAuthState();
        EXPECT_FALSE(model->shownPurchase());
        answerStep(run, executorReadyStep(run));
        EXPECT_FALSE(model->shownPurchase());
    }
}

// The run's steps report the order and perhaps a cap; the window compares it with the approval this computer kept.
TEST(DrawnIsSignedProgress, MoreThanYouApprovedComparesWithTheApprovalKeptHere)
{
    const auto placed = [](const QMap<QString, QString>& facts, const QString& total, const QString& currency) {
        ExecutorProgressStep stopped;
        stopped.kind = QString(ExecutorProgressKind::kStopped);
        stopped.facts = facts;
        PurchaseBlockProgress::ExecutorOrder order;
        order.orderId = QStringLiteral("A1");
        order.total = total;
        order.currency = currency;
        return std::pair{QList<ExecutorProgressStep>{stopped}, std::optional(order)};
    };
    const Approved approved{QStringLiteral("50.00"), QStringLiteral("USD")};
    const struct {
        const char* why;
        QMap<QString, QString> facts;
        QString total;
        QString currency;
        std::optional<Approved> kept;
        QString said;
    } rows[] = {
        {"the run leaves out its cap",
         {{"total", "60.00"}, {"currency", "USD"}},
         "60.00",
         "USD",
         approved,
         "Order placed · $60, more than the $50 you approved"},
        {"the run reports a cap above the approval",
         {{"total", "60.00"}, {"currency", "USD"}, {"cap", "100.00"}},
         "60.00",
         "USD",
         approved,
         "Order placed · $60, more than the $50 you approved"},
        {"the run reports another currency than the approval",
         {{"total", "45.00"}, {"currency", "EUR"}},
         "45.00",
         "EUR",
         approved,
         "Order placed · EUR 45, not in the USD you approved"},
        {"within the approval, whatever the run's cap",
         {{"total", "45.00"}, {"currency", "USD"}, {"cap", "40.00"}},
         "45.00",
         "USD",
         approved,
         "Order placed · $45"},
        {"nothing kept here: the run's own cap",
         {{"total", "60.00"}, {"currency", "USD"}, {"cap", "50.00"}},
         "60.00",
         "USD",
         std::nullopt,
         "Order placed · $60, more than the $50 you approved"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto [steps, order] = placed(row.facts, row.total, row.currency);
        const PurchaseBlockProgress::Stage stage = PurchaseBlockProgress::stageTitle(
            steps, 0, QStringLiteral("shop.test"), order, row.kept);
        ASSERT_FALSE(stage.lines.isEmpty());
        EXPECT_EQ(stage.lines.last().text, row.said);
    }
}

// Through the window's purchase: the approval the block kept in the ledger for its run is what the stage compares with.
TEST_F(PurchaseBlockFixture, DrawnIsSignedTheWindowReadsTheApprovalFromTheLedger)
{
    signInAs(kUser);
    client->loadAuthState();
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    orders = &ledger;
    CommerceBuyerPick pick;
    pick.candidateId = QStringLiteral("cand-mug");
    BuyerPurchase purchase(pick, makeModel(), clock);
    purchase.block().setCurrentRunID(QStringLiteral("r1"));
    EXPECT_EQ(purchase.approvedSpend(), std::nullopt);
    PurchaseTerms terms = signingTerms(QStringLiteral("r1"));
    terms.confirmedGrandTotal = QStringLiteral("50.00");
    ASSERT_TRUE(ledger.approved(kUser, QStringLiteral("r1"), QStringLiteral("s1"), terms, 1'000));
    EXPECT_EQ(purchase.approvedSpend(), (Approved{QStringLiteral("50.00"), QStringLiteral("USD")}));
    orders = nullptr;
}

} // namespace
} // namespace orvane::testing
