// The spending cap the user sets for a purchase the shopping agent checks out, and the sentence of what Link asks.

#include "PurchaseBlockFixture.h"

#include "checkout/ExecutorCap.h"
#include "commerce/CommerceRunStepResponse.h"

#include <cmath>
#include <limits>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Checks how a spending cap is derived from a price, moved in steps, clamped and put into words.
// The plain tests call free functions on tables of inputs, while the fixture tests drive one
// model: pending() delivers signing terms, a step or applyCapPreset() acts on them, and the
// results are read back. Two values interact there. The preset is a whole number that can exist
// before any terms, and the override is the text that replaces the grand total of the current
// terms. Terms therefore have to arrive before stepLinkCap() or applyCapPreset() has anything to
// work on.
const QString kCapRun = QStringLiteral("r1");
// Just under 2^63: its cents no longer fit.
constexpr double kHugePrice = 9.2e18;

TEST(ExecutorCapTest, TheDefaultCapAndItsRangeFollowThePrice)
{
    const struct {
        double price;
        qint64 cap;
        // Lowest and highest cap. The low end is the price rounded up, the high end twice the
        // default cap until 1,000,000 stops it: 19.99 gives a default of 30, hence 20 to 60.
        ExecutorCapRange range;
    } rows[] = {
        {40, 50, {40, 100}},    // at least 10 units more
        {200, 230, {200, 460}}, // 15 % more
        {19.99, 30, {20, 60}},  // rounded up to whole units
        {1000.01, 1151, {1001, 2302}},
        // Never a limit of nothing, never one past the payable bound.
        {0.004, 10, {1, 20}},
        {900'000, 1'035'000, {900'000, 1'000'000}},
    };
    // The larger margin wins: at 40, 15 % is only 6, so 10 is added; at 200, 15 % is 30, giving
    // 230. For 1000.01 the sum is 1150.0115, which rounds up to 1151.
    for (const auto& row : rows) {
        EXPECT_EQ(defaultExecutorCap(row.price), row.cap) << row.price;
        EXPECT_EQ(executorCapRange(row.price), row.range) << row.price;
    }
    // Infinity and NaN can't be converted to an integer at all, so the answer has to be empty
    // rather than a number.
    for (const double bad : {kHugePrice, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(defaultExecutorCap(bad), std::nullopt) << bad;
        EXPECT_EQ(executorCapRange(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(executorCapText(121), QStringLiteral("121.00"));
    // The largest integer still prints exactly, which rules out multiplying by 100 or passing
    // through a double on the way to text.
    EXPECT_EQ(executorCapText(std::numeric_limits<qint64>::max()), QStringLiteral("9223372036854775807.00"));
}

// Said only when the limit is below the total; the way on is the first whole amount that covers it.
TEST(ExecutorCapTest, ALimitBelowTheTotalIsSaidWithTheAmountThatCoversIt)
{
    const struct {
        std::optional<double> limit;
        std::optional<double> total;
        std::optional<QString> currency;
        std::optional<QString> said;
    } rows[] = {
        {40, 43.19, QStringLiteral("USD"),
         QStringLiteral("Your spending limit of $40 is below the store's total of $43.19 with tax and shipping, so no "
                        "order could be placed. Raise it to at least $44 before asking Link.")},
        {42.5, 43, QStringLiteral("EUR"),
         QStringLiteral("Your spending limit of EUR 42.50 is below the store's total of EUR 43 with tax and shipping, "
                        "so no order could be placed. Raise it to at least EUR 43 before asking Link.")},
        {43.19, 43.19, QStringLiteral("USD"), std::nullopt},
        {50, 43.19, QStringLiteral("USD"), std::nullopt},
        {std::nullopt, 43.19, QStringLiteral("USD"), std::nullopt},
        {40, std::nullopt, QStringLiteral("USD"), std::nullopt},
        // A total that is no price is never written out as a dash.
        {40, std::numeric_limits<double>::infinity(), QStringLiteral("USD"), kTotalUnreadable},
        {50, 1e9, QStringLiteral("USD"), kTotalUnreadable},
        {50, 0.001, QStringLiteral("USD"), kTotalUnreadable},
        {40, 43.19, QStringLiteral("XYZ"), kTotalUnreadable},
    };
    // An absent total yields no sentence, but a present one that can't be used yields the fixed
    // text. That check comes before the comparison: a limit of 50 lies above 0.001 and still gets
    // kTotalUnreadable. Equality counts as covered, so 43.19 against 43.19 says nothing.
    for (const auto& row : rows)
        EXPECT_EQ(capBelowTotalSentence(row.limit, row.total, row.currency), row.said)
            << row.limit.value_or(-1) << " " << row.total.value_or(-1);
}

class ExecutorCapModelTest : public PurchaseBlockFixture {
protected:
    void SetUp() override
    {
        // GoogleTest runs only the overriding SetUp, so the base one must be called here, ahead of
        // the press that builds on it.
        PurchaseBlockFixture::SetUp();
        pressedBuyOnMug();
    }

    // Puts ready terms for the run into the model. Amounts are passed as text so that tests can
    // send malformed ones. With the defaults the range is 119 to 263: 118.40 rounded up, and twice
    // 131.75, or 263.5, rounded down.
    void pending(const QString& total = QStringLiteral("118.40"), const QString& grand = QStringLiteral("131.75"))
    {
        CommerceRunStepResponse step = executorReadyStep(kCapRun);
        step.signingTerms->confirmedTotal = total;
        step.signingTerms->confirmedGrandTotal = grand;
        model->setLastRunStep(step);
        model->setCurrentRunID(kCapRun);
    }
};

TEST_F(ExecutorCapModelTest, StepsMoveTheCapWithinTheTermsRange)
{
    EXPECT_EQ(model->linkCapRange(), std::nullopt);
    pending();
    EXPECT_EQ(model->linkCapRange(), (ExecutorCapRange{119, 263}));

    // With no override yet, the step starts from the grand total cut to whole units: 131.75
    // becomes 131, and 131 - 10 is 121. The preset follows each step.
    model->stepLinkCap(-10);
    EXPECT_EQ(model->executorCapOverride(), QStringLiteral("121.00"));
    EXPECT_EQ(model->executorCapPreset(), 121);
    // The capped terms carry the override in place of the grand total of 131.75.
    EXPECT_EQ(model->cappedSigningTerms()->confirmedGrandTotal, QStringLiteral("121.00"));
    model->stepLinkCap(10);
    EXPECT_EQ(model->executorCapOverride(), QStringLiteral("131.00")) << "not the grand total, so it stays";
    EXPECT_EQ(model->executorCapPreset(), 131);

    // A step past either end stops at that end instead of being refused.
    model->stepLinkCap(-1000);
    EXPECT_EQ(model->executorCapOverride(), QStringLiteral("119.00"));
    model->stepLinkCap(1000);
    EXPECT_EQ(model->executorCapOverride(), QStringLiteral("263.00"));

    // A cap that reads exactly as the grand total is no override.
    pending(QStringLiteral("118.40"), QStringLiteral("131.00"));
    // A step of zero shows the starting point: fresh terms begin at their own grand total of 131,
    // not at the 263 reached before.
    model->stepLinkCap(0);
    EXPECT_EQ(model->executorCapOverride(), std::nullopt);
    EXPECT_EQ(model->executorCapPreset(), 131);
    // Written with more decimals it is no money a mandate binds: those terms offer no limit to step.
    pending(QStringLiteral("118.40"), QStringLiteral("131.750"));
    EXPECT_EQ(model->linkCapRange(), std::nullopt);
    model->stepLinkCap(0);
    EXPECT_EQ(model->executorCapOverride(), std::nullopt);
}

TEST_F(ExecutorCapModelTest, ThePresetIsClampedWhenTermsArrive)
{
    const struct {
        qint64 preset;
        std::optional<QString> cap;
        // Lowered into the range, never raised: a limit under the store's total stays the user's, and stops it.
    } rows[] = {{10, "10.00"}, {150, "150.00"}, {1000, "263.00"}, {131, "131.00"}};
    // Applying a preset writes only the override. The preset keeps the user's number, so 1000
    // stays 1000 even though these terms cut it to 263.
    for (const auto& row : rows) {
        model->setExecutorCapPreset(row.preset);
        pending();
        model->applyCapPreset();
        EXPECT_EQ(model->executorCapOverride(), row.cap) << row.preset;
        EXPECT_EQ(model->executorCapPreset(), row.preset) << row.preset;
    }
    pending(QStringLiteral("118.40"), QStringLiteral("150.00"));
    model->setExecutorCapPreset(150);
    model->applyCapPreset();
    // 150 reads the same as this grand total of 150.00, so no override is stored.
    EXPECT_EQ(model->executorCapOverride(), std::nullopt);
}

TEST_F(ExecutorCapModelTest, ThePresetStepsWithinThePriceRange)
{
    model->stepCapPreset(10, 40);
    EXPECT_EQ(model->executorCapPreset(), 60) << "from the default of 50";
    // 60 + 100 would be 160, but a price of 40 allows at most 100.
    model->stepCapPreset(100, 40);
    EXPECT_EQ(model->executorCapPreset(), 100);
    model->setExecutorCapPreset(5);
    model->stepCapPreset(1, 40);
    // 5 is first lifted to the low end of 40 and then stepped to 41; stepping first would give 6
    // and end at 40.
    EXPECT_EQ(model->executorCapPreset(), 41) << "clamped before the step";
}

// Either amount alone can void the range. 1e400 overflows a double, 9.3e18 exceeds a 64-bit
// integer, and 9e18 fits one as whole units but not once doubled or counted in cents.
TEST_F(ExecutorCapModelTest, AmountsBeyondSixtyFourBitsGiveNoRangeAndChangeNothing)
{
    const struct {
        const char* name;
        QString total;
        QString grand;
    } rows[] = {
        {"overflowing grand total", "118.40", "1e400"},
        {"huge grand total", "118.40", "9e18"},
        {"huge total", "9.3e18", "131.75"},
        {"not a number", "118.40", "about 130"},
        {"leading blank", " 118.40", "131.75"},
    };
    for (const auto& row : rows) {
        // Set to a known value before each row, so that a change made by the step or by applying
        // the preset would show.
        model->setExecutorCapPreset(120);
        pending(row.total, row.grand);
        EXPECT_EQ(model->linkCapRange(), std::nullopt) << row.name;
        model->stepLinkCap(-10);
        model->applyCapPreset();
        EXPECT_EQ(model->executorCapOverride(), std::nullopt) << row.name;
        EXPECT_EQ(model->executorCapPreset(), 120) << row.name;
    }
    model->setExecutorCapPreset(std::nullopt);
    model->stepCapPreset(10, kHugePrice);
    // No default exists for such a price, so an empty preset has nothing to step from and stays
    // empty.
    EXPECT_EQ(model->executorCapPreset(), std::nullopt);
}

TEST(ItemPhraseTest, QuantityTitleAndOptions)
{
    const struct {
        qint64 quantity;
        QString title;
        QString options;
        QString phrase;
    } rows[] = {
        {1, "   ", "", "1 \u00d7 the item"},
        {2, " Mug\n", "Blue, 12 oz", "2 \u00d7 Mug (Blue, 12 oz)"},
        {1, "Mug", "  ", "1 \u00d7 Mug"},
    };
    // Title and options are trimmed before use. A blank title becomes "the item", and blank
    // options drop their parentheses altogether.
    for (const auto& row : rows) {
        PurchaseTerms terms = signingTerms(kCapRun);
        terms.quantity = row.quantity;
        terms.title = row.title;
        terms.options = row.options;
        EXPECT_EQ(itemPhrase(terms), row.phrase) << row.title.toStdString();
    }
}

TEST_F(ExecutorCapModelTest, TheApprovalSentenceNamesTheCappedTotalTheItemAndTheMerchant)
{
    // Without terms there is nothing to approve, hence no sentence.
    EXPECT_EQ(model->linkApprovalText(), std::nullopt);
    const struct {
        QString origin;
        QString merchant;
    } rows[] = {
        {"https://shop.test", "shop.test"},
        {"https://www.shop.test:8443/cart", "www.shop.test"},
        {"shop dot test", "shop dot test"},
    };
    for (const auto& row : rows) {
        CommerceRunStepResponse step = executorReadyStep(kCapRun);
        step.signingTerms->merchantOrigin = row.origin;
        model->setLastRunStep(step);
        // Set after the step has delivered its terms; the sentence must then quote 140.00 and not
        // the store's own grand total.
        model->setExecutorCapOverride(QStringLiteral("140.00"));
        EXPECT_EQ(model->linkApprovalText(),
                  QStringLiteral(
                      "Link asks you to approve up to USD 140.00 including shipping and tax, for 1 \u00d7 Mug "
                      "at ")
                      + row.merchant + QStringLiteral(". Nembry places the order once you approve in Link."))
            << row.origin.toStdString();
    }
}

} // namespace
