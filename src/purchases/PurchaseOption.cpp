/*
 * Turns a prepare reply into the short list of purchase options a buyer chooses from. The best fit
 * is worked out first and claims its id and title, then the candidates are split into ordinary
 * options and network nudges, and last come nudges that match no candidate. Sets of seen ids and
 * titles, shared by these passes, keep repeats out, so the order of the passes decides which
 * duplicate survives. The groups are then interleaved and cut to a fixed length.
 */
#include "purchases/PurchaseOption.h"

#include "foundation/strict/TextOrder.h"
#include "foundation/text/FixedDecimals.h"
#include "foundation/text/UnicodeText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr qsizetype kMaxOptions = 8;
// Nudges beyond these go after the ordinary candidates, where the length limit cuts them first.
constexpr qsizetype kNudgesUpFront = 2;
constexpr qsizetype kMaxReasons = 3;

// Labels that differ only in case or in runs of spaces are the same product; only U+0020 separates.
QString titleKey(const QString& label)
{
    // Skipping empty parts also drops leading and trailing spaces: "  Oat  MILK " and "oat milk"
    // share one key.
    return lowercased(label).split(u' ', Qt::SkipEmptyParts).join(u' ');
}

bool isNudgeByKind(const CommerceCandidateOption& candidate)
{
    return candidate.metadata && candidate.metadata->kind == CommerceCandidateMetadata::kKindNetworkNudge;
}

// Makes an empty text count as absent, so callers have one case to test.
std::optional<QString> filled(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

PurchaseOption nudgeOption(const QString& id, const QString& title, const QString& subtitle, double confidence,
                           const CommerceNetworkNudge& nudge)
{
    PurchaseOption option;
    option.id = id;
    option.source = PurchaseOption::Source::networkNudge;
    option.title = title;
    option.subtitle = subtitle;
    option.priceText = PurchaseOption::priceTextFor(nudge.price, nudge.currency);
    option.merchantText = filled(nudge.merchantDomain);
    option.confidence = confidence;
    option.nudge = nudge;
    return option;
}

} // namespace

// No amount gives no text, and a missing currency counts as US dollars. For example, 5.0 without a
// currency gives "$5", and 4.5 with "eur" gives "€4.50". Other codes are put in front as they were
// written, so 4.5 with "cad" gives "cad 4.50"; a currency that is present but empty adds no
// prefix.
std::optional<QString> PurchaseOption::priceTextFor(std::optional<double> amount,
                                                    const std::optional<QString>& currency)
{
    if (!amount)
        return std::nullopt;
    const QString code = currency.value_or(QStringLiteral("USD"));
    const QString upper = uppercased(code);
    QString symbol;
    if (upper == u"USD")
        symbol = QStringLiteral("$");
    else if (upper == u"INR")
        symbol = QStringLiteral("₹");
    else if (upper == u"EUR")
        symbol = QStringLiteral("€");
    else if (upper == u"GBP")
        symbol = QStringLiteral("£");
    else if (!code.isEmpty())
        symbol = code + u' ';
    // Whole amounts are written through printf's "%.0f", so amounts past any integer type still give their digits.
    const bool whole = std::round(*amount) == *amount;
    return symbol + fixedDecimals(*amount, whole ? 0 : 2);
}

std::optional<CommerceNetworkNudge> PurchaseOption::nudgeFrom(const CommerceCandidateOption& candidate)
{
    if (!candidate.metadata)
        return std::nullopt;
    const CommerceCandidateMetadata& m = *candidate.metadata;
    CommerceNetworkNudge nudge;
    nudge.candidateId = candidate.id;
    nudge.peerDisplayName = m.peerDisplayName.value_or(QStringLiteral("A connection"));
    nudge.productName = candidate.label;
    nudge.brand = m.brand;
    nudge.category = m.category;
    nudge.price = m.price;
    nudge.currency = m.currency;
    nudge.merchantDomain = m.merchantDomain;
    nudge.purchasedAgo = m.purchasedAgo;
    nudge.sentimentLabel = m.sentimentLabel;
    nudge.reason = m.nudgeReason;
    nudge.evidenceKind = m.evidenceKind;
    nudge.searchUrl = m.searchUrl;
    nudge.productUrl = m.productUrl;
    return nudge;
}

// There is no best fit without a product name or a non-empty id. The id is the sheet's selected
// candidate, or else that of the first candidate whose own metadata does not mark it as a nudge.
std::optional<PurchaseOption> PurchaseOption::bestFit(const CommercePrepareResponse& reply,
                                                      const QList<CommerceCandidateOption>& candidates)
{
    const CommercePurchaseSheet& sheet = reply.purchaseSheet;
    if (sheet.productName.isEmpty())
        return std::nullopt;
    std::optional<QString> id = filled(sheet.selectedProductCandidateId);
    if (!id) {
        const auto first = std::ranges::find_if(candidates, [](const auto& c) { return !isNudgeByKind(c); });
        if (first != candidates.end())
            id = first->id;
    }
    if (!id || id->isEmpty())
        return std::nullopt;

    const std::optional<CommerceBuyerFitSummary>& summary = reply.buyerFitSummary;
    PurchaseOption option;
    option.id = *id;
    option.source = Source::bestFit;
    option.title = sheet.productName;
    option.subtitle = summary ? summary->label : QString();
    // Each price goes with its own currency; the last price is used only when there is no current
    // one.
    option.priceText = sheet.currentPrice ? priceTextFor(sheet.currentPrice, sheet.currentPriceCurrency)
                                          : priceTextFor(sheet.lastPrice, sheet.lastPriceCurrency);
    if (!sheet.merchantName.isEmpty())
        option.merchantText = sheet.merchantName;
    else if (!sheet.merchantDomain.isEmpty())
        option.merchantText = sheet.merchantDomain;
    // The buyer-fit summary, when there is one, takes precedence over the sheet's own confidence.
    option.confidence = summary ? summary->confidence : sheet.confidence;
    if (summary)
        option.reasons = summary->reasons.mid(0, kMaxReasons);
    return option;
}

QList<PurchaseOption> PurchaseOption::options(const CommercePrepareResponse& reply)
{
    const QList<CommerceCandidateOption> candidates = reply.purchaseSheet.productCandidates.value_or(
        QList<CommerceCandidateOption>{});

    // The last nudge of each candidate id, kept in the order the ids first appear.
    QStringList indexOrder;
    QHash<QString, CommerceNetworkNudge> index;
    for (const CommerceNetworkNudge& nudge : reply.networkNudges.value_or(QList<CommerceNetworkNudge>{})) {
        // A nudge without an id cannot be matched to a candidate, and one without a product name
        // would have no title.
        if (nudge.candidateId.isEmpty() || nudge.productName.isEmpty())
            continue;
        if (!index.contains(nudge.candidateId))
            indexOrder.append(nudge.candidateId);
        index.insert(nudge.candidateId, nudge);
    }

    QSet<QString> seenIds;
    QSet<QString> seenTitles;
    QList<PurchaseOption> candidateOptions;
    QList<PurchaseOption> nudgeOptions;

    const std::optional<PurchaseOption> best = bestFit(reply, candidates);
    // Claimed before the candidates are walked, so the candidate behind the best fit is not listed
    // a second time.
    if (best) {
        seenIds.insert(best->id);
        seenTitles.insert(titleKey(best->title));
    }

    for (const CommerceCandidateOption& c : candidates) {
        if (c.id.isEmpty() || seenIds.contains(c.id))
            continue;
        // A candidate is a nudge if its own metadata says so or if the reply's nudge list names
        // its id.
        const bool isNudge = isNudgeByKind(c) || index.contains(c.id);
        // Skipped before its id is marked as seen, so a listed nudge with the same id can still be
        // added further down under its own product name.
        if (c.label.isEmpty())
            continue;
        const QString key = titleKey(c.label);
        // A nudge stays even when its product is the best fit's: the network purchase is the point.
        if (!isNudge && seenTitles.contains(key))
            continue;
        // Nudges claim their title too: an ordinary candidate with the same title is dropped when
        // it comes after the nudge, but stays when it came before.
        seenIds.insert(c.id);
        seenTitles.insert(key);
        if (isNudge) {
            // The reply's own nudge is preferred to one rebuilt from the candidate's metadata.
            // Title, subtitle and confidence come from the candidate in both cases.
            const auto indexed = index.constFind(c.id);
            const std::optional<CommerceNetworkNudge> nudge = indexed != index.cend() ? std::optional(*indexed)
                                                                                      : nudgeFrom(c);
            // Always there: a nudge by kind has the metadata it is made from.
            if (nudge)
                nudgeOptions.append(nudgeOption(c.id, c.label, c.subtitle, c.confidence, *nudge));
            continue;
        }
        PurchaseOption option;
        option.id = c.id;
        option.source = Source::candidate;
        option.title = c.label;
        option.subtitle = c.subtitle;
        if (c.metadata) {
            option.priceText = priceTextFor(c.metadata->price, c.metadata->currency);
            option.merchantText = filled(c.metadata->merchantDomain);
        }
        option.confidence = c.confidence;
        candidateOptions.append(option);
    }

    // Network purchases of products that are not among the candidates.
    for (const QString& id : indexOrder) {
        // Only ids are compared here, so a nudge may share its title with an option already taken.
        if (seenIds.contains(id))
            continue;
        seenIds.insert(id);
        const CommerceNetworkNudge& nudge = index.value(id);
        nudgeOptions.append(nudgeOption(id, nudge.productName, QString(), 0, nudge));
    }

    // Ids are unique by now, so the order, and with it which nudges go up front, depends on the
    // ids alone and not on the reply's order or the confidence.
    std::ranges::stable_sort(nudgeOptions, [](const PurchaseOption& a, const PurchaseOption& b) {
        return strict::textLess(a.id, b.id);
    });

    // With a best fit, three nudges and six candidates, the list is built as 1 + 2 + 6 + 1 = 10
    // entries. The cut to eight keeps the best fit, two nudges and five candidates, and drops the
    // sixth candidate and the third nudge.
    QList<PurchaseOption> result;
    if (best)
        result.append(*best);
    result.append(nudgeOptions.mid(0, kNudgesUpFront));
    result.append(candidateOptions);
    result.append(nudgeOptions.mid(kNudgesUpFront));
    return result.mid(0, kMaxOptions);
}

} // namespace orvane
