/*
 * Decides what the for-you screen shows and words its small parts: the state, the other picks,
 * title sizes, the buy label and the chips. The overloads that take the model only read it and
 * pass plain values on to the others, which hold the rules.
 */
#include "buyer/BuyerForYouState.h"

#include "buyer/BuyerFact.h"
#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerSurfaceModel.h"
#include "checkout/EarlierOrder.h"
#include "foundation/text/UnicodeText.h"

namespace orvane {

namespace {
constexpr qsizetype kOtherPicks = 3;
constexpr qsizetype kFigureChips = 3;
constexpr qsizetype kLongTitle = 23;
} // namespace

BuyerForYouState forYouState(bool hasLead, bool hasQuestion, bool picksPending)
{
    if (hasLead)
        return BuyerForYouState::lead;
    // While picks are pending a question waits: it falls through to the pending case below.
    if (hasQuestion && !picksPending)
        return BuyerForYouState::question;
    if (picksPending)
        return BuyerForYouState::pending;
    return BuyerForYouState::empty;
}

BuyerForYouState forYouState(const BuyerSurfaceModel& model)
{
    return forYouState(model.leadPick().has_value(), model.question().has_value(), model.picksPending());
}

QList<CommerceBuyerPick> otherPicks(const QList<CommerceBuyerPick>& picks, const std::optional<CommerceBuyerPick>& lead)
{
    QList<CommerceBuyerPick> others;
    for (const CommerceBuyerPick& pick : picks) {
        // Checked before each pick, so skipped ones don't use up a place.
        if (others.size() == kOtherPicks)
            break;
        // Compared by id, so a copy of the lead with other contents is still left out.
        if (lead && pick.id() == lead->id())
            continue;
        if (pick.near.value_or(false))
            continue;
        others.append(pick);
    }
    return others;
}

QList<CommerceBuyerPick> otherPicks(const BuyerSurfaceModel& model)
{
    return otherPicks(model.picks(), model.leadPick());
}

qreal titleSizeByLength(const QString& title, qreal shortSize, qreal longSize)
{
    return graphemeCount(title) >= kLongTitle ? longSize : shortSize;
}

qreal leadTitleSize(const QString& title)
{
    return titleSizeByLength(title, 44, 36);
}

QString buyLabel(const ShownPurchase& shown, const std::optional<EarlierOrder>& earlier)
{
    // An order still waiting returns early, so no price is joined to its title.
    if (earlier && earlier->awaitingLink)
        return earlier->buyTitle();
    const QString verb = earlier ? earlier->againTitle() : QStringLiteral("Buy");
    if (const std::optional<double> price = shownUnitPrice(shown))
        return verb + QStringLiteral(" · ") + buyerPriceText(*price, shown.currency);
    return verb;
}

QList<BuyerChip> chipTexts(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail)
{
    QList<BuyerChip> chips;
    // The stock goes first and doesn't count towards the three figure lines.
    if (pick.product && pick.product->stock && !pick.product->stock->isEmpty())
        chips.append({*pick.product->stock, true});
    if (detail) {
        for (const QString& line : figureLines(*detail, kFigureChips))
            chips.append({line, false});
    }
    return chips;
}

} // namespace orvane
