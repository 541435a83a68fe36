/*
 * Checks the small pieces used when a purchase is signed: whether a reply counts as queued for the
 * executor, how the grand total is swapped in a set of terms, which stored device ID is used, and
 * when the model has terms pending. The first three tests call plain functions with values they
 * build themselves. The last two need the purchase fixture, because they go through its model, its
 * home defaults and its signed-in user.
 */
#include "PurchaseBlockFixture.h"

#include "buyer/ExecutorQueued.h"
#include "checkout/LinkWalletDevice.h"
#include "commerce/CommerceRunStepResponse.h"
#include "foundation/defaults/Defaults.h"

namespace orvane {
namespace {

using namespace orvane::testing;

TEST(ExecutorQueuedTest, OnlyARunningReplyQueuedForTheAgent)
{
    EXPECT_EQ(executorQueued(std::nullopt), std::nullopt);
    // Each false row differs from the queued row in one field only, either the state or the
    // safety, so both have to match.
    const struct {
        const char* state;
        const char* safety;
        bool queued;
    } rows[] = {
        {"running", "executor_queued", true},
        {"running", "executor_running", false},
        {"blocked", "executor_queued", false},
        {"waiting_for_user", "executor_queued", false},
    };
    // An optional equals a plain bool only when it holds a value, so the false rows also show that
    // these replies give false and not nullopt.
    for (const auto& row : rows)
        EXPECT_EQ(executorQueued(confirmReply(row.state, row.safety, false)), row.queued) << row.state << row.safety;
}

TEST(ReplacingGrandTotalTest, ChangesOnlyTheGrandTotal)
{
    const PurchaseTerms terms = signingTerms(QStringLiteral("r1"));
    // Changing one field of a copy and comparing whole terms catches a change to the other
    // compared fields too.
    PurchaseTerms expected = terms;
    expected.confirmedGrandTotal = QStringLiteral("150.00");
    EXPECT_EQ(replacingGrandTotal(terms, QStringLiteral("150.00")), expected);
}

TEST(LinkWalletDeviceTest, TheStoredIdOfTheUserWhenItIsAUuid)
{
    const auto defaults = Defaults::inMemory();
    const QString lower = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString upper = lower.toUpper();
    defaults->setString(QStringLiteral("linkWalletDeviceID:u-lower"), lower);
    defaults->setString(QStringLiteral("linkWalletDeviceID:u-upper"), upper);
    // QUuid also parses the braced form, so a successful parse alone would not rule this value
    // out.
    defaults->setString(QStringLiteral("linkWalletDeviceID:u-braces"), u'{' + lower + u'}');
    defaults->setBool(QStringLiteral("linkWalletDeviceID:u-flag"), true);
    // An accepted ID comes back exactly as stored: the upper-case one is not folded to lower case.
    const struct {
        std::optional<QString> user;
        std::optional<QString> id;
    } rows[] = {
        {QStringLiteral("u-lower"), lower}, {QStringLiteral("u-upper"), upper}, {QStringLiteral("u-braces"), {}},
        {QStringLiteral("u-flag"), {}},     {QStringLiteral("u-none"), {}},     {std::nullopt, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(linkWalletDeviceID(row.user, *defaults), row.id) << row.user.value_or("signed out").toStdString();
}

class SigningPiecesTest : public PurchaseBlockFixture {};

TEST_F(SigningPiecesTest, PendingTermsComeOnlyFromAStepWaitingAtExecutorReady)
{
    struct Row {
        const char* name;
        CommerceRunStepResponse step;
        bool pending;
    };
    // Each rejected step starts from the accepted one and breaks a single condition.
    CommerceRunStepResponse running = executorReadyStep("r1");
    running.state = QStringLiteral("running");
    CommerceRunStepResponse otherKey = executorReadyStep("r1");
    otherKey.stepKey = QStringLiteral("cart_start");
    CommerceRunStepResponse noTerms = executorReadyStep("r1");
    noTerms.signingTerms.reset();
    const Row rows[] = {
        {"waiting at executor_ready", executorReadyStep("r1"), true},
        {"running", running, false},
        {"another step", otherKey, false},
        {"no terms", noTerms, false},
    };
    EXPECT_EQ(model->pendingSigningTerms(), std::nullopt);
    for (const Row& row : rows) {
        // The model is reused and the accepted row comes first, so the later rows also show that a
        // new step replaces terms that were pending.
        model->setLastRunStep(row.step);
        EXPECT_EQ(model->pendingSigningTerms().has_value(), row.pending) << row.name;
    }
}

TEST_F(SigningPiecesTest, TheLinkDeviceIsTheSignedInUsers)
{
    home.defaults()->setString(QStringLiteral("linkWalletDeviceID:") + kUser,
                               QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
    EXPECT_EQ(linkWalletDeviceID(), QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
    // This test stores no ID under the second user's key, so a value here would be the first
    // user's.
    signInAs(kOtherUser);
    EXPECT_EQ(linkWalletDeviceID(), std::nullopt);
}

} // namespace
} // namespace orvane
