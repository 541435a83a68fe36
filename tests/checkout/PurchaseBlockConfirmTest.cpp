#include "PurchaseBlockFixture.h"

#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "purchases/PurchaseReasonCopy.h"

#include <QLocale>

namespace orvane {
namespace {

using namespace orvane::testing;

// Expected for a queued run that is not settled yet. A reply that is both queued and settled reads
// "Ordered from Shop." instead.
const QString kExecutorText = QStringLiteral(
    "The shopping agent is checking out in Chrome; it places the order only at a total within your limit.");
const QString kNoLink = QStringLiteral("Couldn't make a link to send. Try again in a moment.");
const QString kGoLink = QStringLiteral("https://go.test/abc");

// The item lines are written as a US locale writes money.
class PurchaseBlockConfirmTest : public PurchaseBlockFixture {
protected:
    // A default-constructed QLocale takes the default in force at that moment. The member is built
    // before SetUp() runs, so it holds the locale that was set before the test changed it.
    QLocale saved;

    void SetUp() override
    {
        PurchaseBlockFixture::SetUp();
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }
    void TearDown() override
    {
        // The default locale is shared by the whole process, so leaving en_US in place would leak
        // into later tests.
        QLocale::setDefault(saved);
        PurchaseBlockFixture::TearDown();
    }
};

TEST_F(PurchaseBlockConfirmTest, AConfirmReplyBecomesItsMessageAndAQueuedRunIsWatched)
{
    const PurchaseTerms terms = signingTerms(QStringLiteral("r1"));
    struct Row {
        const char* name;
        CommerceRunConfirmResponse reply;
        bool pendingTerms;
        std::optional<QString> cap;
        QString message;
        // An empty value means the run must not be watched at all; otherwise it is the grand total
        // the watched terms must carry.
        std::optional<QString> watchedTotal;
    };
    // Watching needs a queued run and pending terms, whether or not the order is settled. The
    // watched total is the cap when one is set, 150.00 in the first row, and otherwise the terms'
    // own 131.75. Being "running" is not enough: the fourth row runs for another reason and is not
    // watched.
    const Row rows[] = {
        {"settled and queued, with a cap", confirmReply("running", "executor_queued", true), true,
         QStringLiteral("150.00"), "Ordered from Shop.", QStringLiteral("150.00")},
        {"queued, terms without a cap", confirmReply("running", "executor_queued", false), true, std::nullopt,
         kExecutorText, QStringLiteral("131.75")},
        {"queued without terms", confirmReply("running", "executor_queued", false), false, std::nullopt, kExecutorText,
         std::nullopt},
        {"running for another reason",
         confirmReply("running", "payment_approval_pending", false, {"executor_unavailable"}), true, std::nullopt,
         PurchaseReasonCopy::copy(QStringList{"executor_unavailable"}), std::nullopt},
        {"blocked without blockers", confirmReply("blocked", "blocked", false), true, std::nullopt,
         PurchaseReasonCopy::copy(QStringList{}), std::nullopt},
        {"settled, not queued", confirmReply("order_placed", "order_placed", true), true, std::nullopt,
         "Ordered from Shop.", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Signing and model are made anew so that a watch or message from the previous row can't
        // satisfy this one.
        signing = FakeExecutorSigning();
        model = makeModel();
        model->setCurrentRunID(QStringLiteral("r1"));
        model->setLastRunStep(row.pendingTerms ? executorReadyStep("r1") : runStep("r1"));
        // The step and the cap have to be in place before the reply is applied, since the watch is
        // expected to use them.
        model->setExecutorCapOverride(row.cap);
        model->applyConfirmResponse(row.reply);
        EXPECT_EQ(model->lastConfirmResponse()->encode(), row.reply.encode());
        EXPECT_EQ(model->runMessage(), row.message);
        if (!row.watchedTotal) {
            EXPECT_TRUE(signing.state->watched.isEmpty());
            continue;
        }
        // Stops the test on a wrong count, because first() must not be called on an empty list.
        ASSERT_EQ(signing.state->watched.size(), 1);
        EXPECT_EQ(signing.state->watched.first().runID, QStringLiteral("r1"));
        EXPECT_EQ(signing.state->watched.first().terms, replacingGrandTotal(terms, *row.watchedTotal));
    }
}

TEST_F(PurchaseBlockConfirmTest, ThePhoneItemLineFallsBackForPriceAndCurrency)
{
    // Before any prepared reply there is no item to name, so the line is empty rather than half a
    // sentence.
    EXPECT_EQ(model->phoneItemLine(), QString());
    struct Row {
        const char* name;
        std::optional<double> current;
        std::optional<double> last;
        std::optional<QString> railCurrency;
        QString line;
    };
    // The current price wins over the last one, so 12.5 is shown and 11.0 ignored in the first
    // row. With neither, the separator goes along with the price. Without a payment rail the
    // amount is written in dollars.
    const Row rows[] = {
        {"current price", 12.5, 11.0, QStringLiteral("EUR"), "Mug \u00B7 \u20AC12.50 at Shop"},
        {"only a last price", std::nullopt, 11.0, QStringLiteral("EUR"), "Mug \u00B7 \u20AC11.00 at Shop"},
        {"no price", std::nullopt, std::nullopt, QStringLiteral("EUR"), "Mug at Shop"},
        {"no rail", 12.5, std::nullopt, std::nullopt, "Mug \u00B7 $12.50 at Shop"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommercePrepareResponse reply = preparedReply();
        reply.purchaseSheet.currentPrice = row.current;
        reply.purchaseSheet.lastPrice = row.last;
        if (row.railCurrency) {
            // The optional needs a value before its currency can be written. Rows without a rail
            // leave it unset.
            reply.paymentRailSummary = CommercePaymentRailSummary{};
            reply.paymentRailSummary->currency = *row.railCurrency;
        }
        model->updateCheckoutOptions(reply);
        EXPECT_EQ(model->phoneItemLine(), row.line);
    }
}

TEST_F(PurchaseBlockConfirmTest, SendToPhoneTitleShowsTheMaskedHandle)
{
    EXPECT_EQ(model->sendToPhoneTitle(), QStringLiteral("Send to my phone ()"));
    textingOn(QStringLiteral("+1 555 0100"));
    EXPECT_EQ(model->sendToPhoneTitle(),
              QStringLiteral("Send to my phone (") + PurchaseLinkDelivery::maskedHandle("+1 555 0100") + u')');
    // The handle belongs to the account that set it, so after a change of account the brackets are
    // empty again.
    signInAs(kOtherUser);
    EXPECT_EQ(model->sendToPhoneTitle(), QStringLiteral("Send to my phone ()"));
}

TEST_F(PurchaseBlockConfirmTest, SendToPhoneReportsEachOutcome)
{
    struct Row {
        const char* name;
        bool texting;
        std::function<void()> answer;   // answers the step of run "r1"; none when no step is sent
        std::optional<QString> message; // none: the sending ends without a word (another account signed in)
        int texts;
    };
    CommerceRunStepResponse withLink = runStep("r1");
    withLink.goLink = kGoLink;
    CommerceRunStepResponse withBlockers = runStep("r1");
    withBlockers.blockers = QStringList{"executor_unavailable"};
    // Returns a function instead of answering at once, because the request exists only after
    // sendToPhone(). The reply is copied into it.
    const auto step = [&](const CommerceRunStepResponse& reply) {
        return [this, reply] { net->answer("POST", stepPath("r1"), 200, reply.encode()); };
    };
    // A text is attempted only when the step's reply brings a link. Failed texts still count as
    // one call, while a reply without a link counts none. The messaging answer is prepared before
    // the step's, since the text follows from that reply. In the account change the link does
    // arrive, but for the wrong user, so nothing is texted or said.
    const Row rows[] = {
        {"sent", true,
         [&] {
             messages->answer();
             step(withLink)();
         },
         "Sent to your phone. The link works once, for 24 hours.", 1},
        {"not permitted", true,
         [&] {
             messages->answer(TextingFailure::Kind::notAvailable);
             step(withLink)();
         },
         "Your phone isn't reachable through KDE Connect. Check that it's paired and on the same network, then try again.",
         1},
        {"failed", true,
         [&] {
             messages->answer(TextingFailure::Kind::noAnswer);
             step(withLink)();
         },
         "KDE Connect couldn't send the link. Check that your phone can send texts, then try again.", 1},
        {"no link, blocker codes", true, step(withBlockers),
         PurchaseReasonCopy::copy(QStringList{"executor_unavailable"}), 0},
        {"no link, no codes", true, [&] { net->fail("POST", stepPath("r1")); }, kNoLink, 0},
        {"signed in as someone else meanwhile", true,
         [&] {
             signInAs(kOtherUser);
             step(withLink)();
         },
         std::nullopt, 0},
        {"texting off", false, {}, kNoLink, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The account is set again for each row because an earlier one ends signed in as another
        // user.
        signInAs(kUser);
        messages = std::make_shared<FakeMessagesAutomation>();
        links->setEnabled(row.texting, kUser);
        links->setHandle(QStringLiteral("+1 555 0100"), kUser);
        ASSERT_TRUE(waitUntil([&] { return links->textingAvailable(); }));
        model = makeModel();
        ready();
        model->setCurrentRunID(QStringLiteral("r1"));
        const qsizetype steps = net->calls("POST", stepPath("r1")).size();

        model->sendToPhone();
        if (row.answer) {
            EXPECT_TRUE(model->isSendingToPhone());
            EXPECT_EQ(model->runMessage(), QStringLiteral("Sending…"));
            // A second press while the first is under way must be ignored: the count below is one
            // more, not two.
            model->sendToPhone();
            ASSERT_EQ(net->calls("POST", stepPath("r1")).size(), steps + 1);
            EXPECT_EQ(lastBody(stepPath("r1")), (QJsonObject{{"want_go_link", true}, {"own_handles", QJsonArray{}}}));
            row.answer();
            FakePipeline::settle();
            ASSERT_TRUE(waitUntil([&] { return !model->isSendingToPhone(); }));
        } else {
            // With texting off, the refusal comes before any request is made.
            EXPECT_EQ(net->calls("POST", stepPath("r1")).size(), steps);
        }
        EXPECT_FALSE(model->isSendingToPhone());
        EXPECT_EQ(model->runMessage(), row.message);
        EXPECT_EQ(messages->calls(), row.texts);
        if (row.texts) {
            EXPECT_EQ(messages->call(1),
                      (FakeMessagesAutomation::Call{"+1 555 0100", "Nembry purchase link: Mug at Shop\n" + kGoLink}));
        }
    }
}

TEST_F(PurchaseBlockConfirmTest, SendToPhoneNeedsARunAndItsOutcomeIsToldOnlyToThatRun)
{
    textingOn();
    ready();
    // No run is set, so nothing starts and no message appears, not even an error.
    model->sendToPhone();
    EXPECT_FALSE(model->isSendingToPhone());
    EXPECT_EQ(model->runMessage(), std::nullopt);

    model->setCurrentRunID(QStringLiteral("r1"));
    model->sendToPhone();
    EXPECT_TRUE(model->isSendingToPhone());
    // The run changes while the step for r1 is still unanswered. Its failure must end the sending
    // state, yet leave the message of r2 as it is.
    model->setCurrentRunID(QStringLiteral("r2"));
    model->setRunMessage(QStringLiteral("A new run."));
    ASSERT_TRUE(net->fail("POST", stepPath("r1")));
    FakePipeline::settle();
    EXPECT_FALSE(model->isSendingToPhone());
    EXPECT_EQ(model->runMessage(), QStringLiteral("A new run."));

    // The model may go before the outcome comes.
    model->setCurrentRunID(QStringLiteral("r1"));
    model->sendToPhone();
    // The model is destroyed with a request open. The late failure has to find nothing to report
    // to, so reaching the end of the test is the whole check.
    model.reset();
    ASSERT_TRUE(net->fail("POST", stepPath("r1")));
    FakePipeline::settle();
}

} // namespace
} // namespace orvane
