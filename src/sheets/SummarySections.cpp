/*
 * Turns a prepare reply into four plain looks and draws each in a section of its own. A change of
 * the model or the time zone calls SummarySection::redraw, which passes the body and the model to
 * the section's closure from redrawOnLookChange. That closure computes the look, compares it with
 * the last one drawn and, when they differ, empties the body and runs the section's build lambda.
 * Whatever a build lambda draws must therefore come from the look, since a value read elsewhere
 * could change without a redraw.
 */
#include "sheets/SummarySections.h"

#include "checkout/ShownPurchase.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"
#include "foundation/time/AppTimeZone.h"
#include "sheets/CommercePurchaseSheetLayout.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/SheetFont.h"
#include "uikit/BareLayout.h"
#include "uikit/OVLabel.h"
#include "uikit/SymbolLabel.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

namespace orvane {

namespace {

constexpr int kIntentSpacing = 8;
constexpr int kSectionSpacing = 10;
constexpr int kPillSpacing = 8;
constexpr int kCellSpacing = 8;
constexpr int kTitleRowSpacing = 12;
constexpr int kSummaryBodySize = 12;
constexpr int kProductTitleSize = 19;
constexpr int kBestFitTitleSize = 15;
constexpr int kRequestMaxLines = 3;
constexpr int kBestFitTitleMaxLines = 2;
constexpr int kBestFitMaxReasons = 4;
constexpr int kEvidenceRowLength = 3;

// Gives each fact the same stretch, so the cells share the width of the row and long values are
// elided. The returned layout has no owner until it is added to a body.
QHBoxLayout* factRow(const QList<FactLook>& facts)
{
    QHBoxLayout* layout = bareLayout(new QHBoxLayout, kCellSpacing);
    for (const FactLook& fact : facts)
        layout->addWidget(factCell(fact.label, fact.value), 1);
    return layout;
}

} // namespace

IntentLook intentLook(const CommercePrepareResponse& reply, const Suggestion& suggestion)
{
    IntentLook look;
    const CommerceIntent& intent = reply.intent;
    // Without an excerpt of the message that asked, the suggestion's context stands in, so the
    // section still says what was requested.
    look.request = intent.sourceExcerpt.isEmpty() ? suggestion.context : intent.sourceExcerpt;
    // An empty platform gives no channel pill, so the row holds two or three pills.
    if (const auto channel = channelDisplayName(intent.sourcePlatform))
        look.pills.append({*channel, SheetColor::blue});
    look.pills.append({QStringLiteral("Qty ") + QString::number(intent.quantity), SheetColor::secondary});
    look.pills.append(statusPill(reply.status));
    return look;
}

// A store price replaces the sheet's current price instead of standing beside it. It comes in
// hundredths and is divided by 100, so 1299 in USD is shown as "$12.99", while the sheet's own
// prices are formatted undivided.
ProductLook productLook(const CommercePrepareResponse& reply, std::optional<qint64> storePrice)
{
    const CommercePurchaseSheet& sheet = reply.purchaseSheet;
    const ShownPurchase shown = ShownPurchase::onSheet(reply);
    const auto& rail = reply.paymentRailSummary;
    // Stays unset when the reply has no payment rail, which sheetPriceCurrency can then tell from
    // a rail whose currency is empty.
    const std::optional<QString> railCurrency = rail ? std::optional<QString>(rail->currency) : std::nullopt;
    ProductLook look;
    // Whole: a title too long for that stops the press that would buy it.
    look.title = shown.title.isEmpty() ? QStringLiteral("Needs product confirmation") : shownTitleLine(shown);
    look.variant = shownVariant(shown);
    look.status = statusPill(reply.status);
    look.store = shownStoreLine(shown);
    // Taken from the shown purchase, whereas the quantity pill of the intent section reads the
    // intent.
    look.facts.append({QStringLiteral("Qty"), QString::number(shown.quantity)});
    look.facts.append(
        {QStringLiteral("Merchant"), sheet.merchantName.isEmpty() ? QStringLiteral("Choose") : sheet.merchantName});
    // Tests whether a price is present, not its amount: a price of 0 is shown as 0.00, and a
    // missing one leaves the fact out of the row.
    if (sheet.lastPrice)
        look.facts.append(
            {QStringLiteral("Last price"),
             formattedPrice(*sheet.lastPrice, sheetPriceCurrency(sheet.lastPriceCurrency, sheet, railCurrency))});
    // The store's own price, once its terms told one above the sheet's: the price the press now buys at.
    if (storePrice)
        look.facts.append({QStringLiteral("Current"), formattedPrice(double(*storePrice) / 100.0, shown.currency)});
    else if (sheet.currentPrice)
        look.facts.append(
            {QStringLiteral("Current"),
             formattedPrice(*sheet.currentPrice, sheetPriceCurrency(sheet.currentPriceCurrency, sheet, railCurrency))});
    look.reason = sheet.reason;
    return look;
}

std::optional<BestFitLook> bestFitLook(const CommercePrepareResponse& reply)
{
    const auto& summary = reply.buyerFitSummary;
    // One of the two is enough to draw the section: a summary with reasons but no label gets an
    // empty title above them.
    if (!summary || (summary->label.isEmpty() && summary->reasons.isEmpty()))
        return std::nullopt;
    BestFitLook look;
    look.label = summary->label;
    // The same flag picks the pill here and the symbol and colour of the reasons below, so they
    // must change together.
    look.pill = summary->personalized ? SheetPillLook{QStringLiteral("History-backed"), SheetColor::green}
                                      : SheetPillLook{QStringLiteral("Suggestion"), SheetColor::secondary};
    // Only the word is kept, because a fact cell has no colour of its own; the evidence section
    // shows the level's colour too.
    look.facts.append({QStringLiteral("Confidence"), confidenceLevel(summary->confidence).word});
    if (!summary->merchantName.isEmpty())
        look.facts.append({QStringLiteral("Merchant"), summary->merchantName});
    look.reasonSymbol = summary->personalized ? QStringLiteral("checkmark") : QStringLiteral("circle");
    look.reasonSymbolColor = summary->personalized ? SheetColor::green : SheetColor::secondary;
    // With fewer than four reasons this takes them all.
    look.reasons = summary->reasons.mid(0, kBestFitMaxReasons);
    return look;
}

EvidenceSectionLook evidenceLook(const CommercePrepareResponse& reply)
{
    const CommercePurchaseSheet& sheet = reply.purchaseSheet;
    const auto& summary = reply.buyerFitSummary;
    // A reply without a summary counts as not personalized, which settles both the memory and the
    // payment cell.
    const bool personalized = summary && summary->personalized;
    // Each step below appends exactly one cell, whichever branch it takes. That keeps the count at
    // six and the order fixed, and the section cuts its rows by position: a skipped cell would
    // shift those after it.
    EvidenceSectionLook look;
    look.cells.append(
        personalized ? EvidenceLook{QStringLiteral("Memory"), QStringLiteral("History-backed"), SheetColor::green}
                     : EvidenceLook{QStringLiteral("Memory"), QStringLiteral("No prior match"), SheetColor::secondary});
    // The sheet's confidence counts only when there is no summary. A summary with confidence 0
    // gives "Unknown", even if the sheet's own value is high.
    const ConfidenceLevel level = confidenceLevel(summary ? summary->confidence : sheet.confidence);
    look.cells.append({QStringLiteral("Confidence"), level.word, level.color});
    look.cells.append(sheet.merchantName.isEmpty()
                          ? EvidenceLook{QStringLiteral("Merchant"), QStringLiteral("Choose"), SheetColor::orange}
                          : EvidenceLook{QStringLiteral("Merchant"), sheet.merchantName, SheetColor::primary});
    // The day depends on the time zone as well as on the reply, so the same reply can give a
    // different look after a zone change.
    const auto lastOrder = lastOrderDay(sheet.lastOrderAtMs, sheet.lastOrderDate);
    look.cells.append(
        lastOrder ? EvidenceLook{QStringLiteral("Last ordered"), *lastOrder, SheetColor::primary}
                  : EvidenceLook{QStringLiteral("Last ordered"), QStringLiteral("None found"), SheetColor::secondary});
    // A missing and an empty estimate show the same words in different colours, so their looks are
    // unequal and a change from one to the other redraws.
    if (!sheet.deliveryEstimate)
        look.cells.append({QStringLiteral("Delivery"), QStringLiteral("Not visible"), SheetColor::secondary});
    else if (sheet.deliveryEstimate->isEmpty())
        look.cells.append({QStringLiteral("Delivery"), QStringLiteral("Not visible"), SheetColor::primary});
    else
        look.cells.append({QStringLiteral("Delivery"), *sheet.deliveryEstimate, SheetColor::primary});
    // Chosen by the history flag alone; the reply's payment rail is not read here.
    look.cells.append({QStringLiteral("Payment"),
                       personalized ? QStringLiteral("Evidence only") : QStringLiteral("Not used"),
                       SheetColor::secondary});
    return look;
}

// The model is held by reference and must outlive each redraw. The closure remembers the last look
// drawn, so each section needs one of its own: with a shared one, the first section's draw would
// make the second skip its own.
SummarySection::SummarySection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone, Redraw draw)
    : m_model(model)
    , m_redraw(std::move(draw))
{
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(kSectionSpacing);
    connect(&model, &PurchaseBlockModel::changed, this, &SummarySection::redraw);
    connect(&timeZone, &AppTimeZoneRevision::changed, this, &SummarySection::redraw);
    // The signals report only later changes, so the first draw happens here, once m_body exists.
    // No look is remembered yet, so it is never skipped.
    redraw();
}

void SummarySection::redraw()
{
    // Cheap to call at any time: an unchanged look returns before a widget is touched.
    m_redraw(*m_body, m_model);
}

// The section is returned without a parent, as in the three builders below, and the caller has to
// place it.
QWidget* makeIntentSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    auto section = new SummarySection(
        model, timeZone,
        redrawOnLookChange<IntentLook>(
            [](const CommercePurchaseSheetModel& m) -> std::optional<IntentLook> {
                // No look clears the body, so content drawn earlier disappears if the model loses
                // its reply.
                if (!m.prepared())
                    return std::nullopt;
                return intentLook(*m.prepared(), m.suggestion());
            },
            [](QVBoxLayout& body, const IntentLook& look) {
                // Replaces the spacing set by the constructor. clearLayout removes items but
                // leaves the spacing alone.
                body.setSpacing(kIntentSpacing);
                body.addWidget(wrappingLabel(look.request, sheetSystemFont(kSummaryBodySize),
                                             sheetColor(SheetColor::primary), kRequestMaxLines));
                QHBoxLayout* pills = bareLayout(new QHBoxLayout, kPillSpacing);
                for (const SheetPillLook& pill : look.pills)
                    pills->addWidget(sheetPill(pill.text, pill.color), 0, Qt::AlignVCenter);
                // Takes up the spare width, so the pills stay together at the leading edge.
                pills->addStretch();
                body.addLayout(pills);
            }));
    section->setObjectName(QStringLiteral("intentSection"));
    return section;
}

QWidget* makeProductSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    auto section = new SummarySection(
        model, timeZone,
        redrawOnLookChange<ProductLook>(
            [](const CommercePurchaseSheetModel& m) -> std::optional<ProductLook> {
                if (!m.prepared())
                    return std::nullopt;
                // The store price is part of the look, so its arrival redraws the section although
                // the reply itself is the same.
                return productLook(*m.prepared(), sheetStorePrice(m));
            },
            [](QVBoxLayout& body, const ProductLook& look) {
                QHBoxLayout* title = bareLayout(new QHBoxLayout, kTitleRowSpacing);
                // Whole, as the press that buys it holds it.
                auto* name = wrappingLabel(look.title, sheetSystemFont(kProductTitleSize, QFont::DemiBold),
                                           sheetColor(SheetColor::primary));
                // The label is made anew at each rebuild, so find it by this name rather than keep
                // a pointer to it.
                name->setObjectName(QStringLiteral("productTitle"));
                title->addWidget(name, 1, Qt::AlignTop);
                // Top alignment keeps the pill beside the first line when the title wraps.
                title->addWidget(sheetPill(look.status.text, look.status.color), 0, Qt::AlignTop);
                body.addLayout(title);
                // Skipped when empty, since an empty label would still add the body's spacing.
                if (!look.variant.isEmpty())
                    body.addWidget(wrappingLabel(look.variant, sheetSystemFont(kSummaryBodySize),
                                                 sheetColor(SheetColor::primary)));
                // The site the press buys at, whole: a fact cell would cut a long domain.
                if (!look.store.isEmpty())
                    body.addWidget(wrappingLabel(look.store, sheetSystemFont(kSummaryBodySize),
                                                 sheetColor(SheetColor::secondary)));
                body.addLayout(factRow(look.facts));
                body.addWidget(
                    wrappingLabel(look.reason, sheetSystemFont(kSummaryBodySize), sheetColor(SheetColor::secondary)));
            }));
    section->setObjectName(QStringLiteral("productSection"));
    return section;
}

QWidget* makeBestFitSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    auto section = new SummarySection(
        model, timeZone,
        redrawOnLookChange<BestFitLook>(
            [](const CommercePurchaseSheetModel& m) -> std::optional<BestFitLook> {
                if (!m.prepared())
                    return std::nullopt;
                // This look can be none even with a reply at hand, so an empty section doesn't
                // mean that nothing was prepared.
                return bestFitLook(*m.prepared());
            },
            [](QVBoxLayout& body, const BestFitLook& look) {
                QHBoxLayout* title = bareLayout(new QHBoxLayout, kCellSpacing);
                title->addWidget(wrappingLabel(look.label, sheetSystemFont(kBestFitTitleSize, QFont::DemiBold),
                                               sheetColor(SheetColor::primary), kBestFitTitleMaxLines),
                                 1, Qt::AlignTop);
                title->addWidget(sheetPill(look.pill.text, look.pill.color), 0, Qt::AlignTop);
                body.addLayout(title);
                // The facts hold one or two cells, depending on whether the summary names a
                // merchant; a single cell takes the whole row.
                body.addLayout(factRow(look.facts));
                for (const QString& reason : look.reasons)
                    body.addLayout(symbolTextRow(look.reasonSymbol, look.reasonSymbolColor,
                                                 wrappingLabel(reason, sheetSystemFont(kSummaryBodySize),
                                                               sheetColor(SheetColor::secondary))));
            }));
    section->setObjectName(QStringLiteral("bestFitSection"));
    return section;
}

QWidget* makeEvidenceSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    auto section = new SummarySection(
        model, timeZone,
        redrawOnLookChange<EvidenceSectionLook>(
            [](const CommercePurchaseSheetModel& m) -> std::optional<EvidenceSectionLook> {
                if (!m.prepared())
                    return std::nullopt;
                return evidenceLook(*m.prepared());
            },
            [](QVBoxLayout& body, const EvidenceSectionLook& look) {
                // Six cells give rows starting at 0 and 3. The slice stops at the end of the list,
                // so a count that is not a multiple of three would just leave a shorter last row.
                for (qsizetype start = 0; start < look.cells.size(); start += kEvidenceRowLength) {
                    QHBoxLayout* cells = bareLayout(new QHBoxLayout, kCellSpacing);
                    for (const EvidenceLook& cell : look.cells.mid(start, kEvidenceRowLength))
                        cells->addWidget(evidenceCell(cell.label, cell.value, cell.color), 1);
                    body.addLayout(cells);
                }
            }));
    section->setObjectName(QStringLiteral("evidenceSection"));
    return section;
}

} // namespace orvane
