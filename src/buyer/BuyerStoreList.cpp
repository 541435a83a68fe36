/*
 * Lists where a pick can be bought. The free functions settle which offers count and turn them
 * into BuyerStoreRow values; the widget then draws those rows and adds the line saying when the
 * prices were checked. The choice between the loaded detail and the product is made by one test,
 * hasOffers(), so the offers and their check time come from matching sources. A row's button leads
 * to openStoreLink(), which reports a failure in the chat.
 */
#include "buyer/BuyerStoreList.h"

#include "agent/SafeURLOpener.h"
#include "buyer/BuyerDateText.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerOutlineButton.h"
#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerSurfaceModel.h"
#include "buyer/BuyerTextRuns.h"
#include "buyer/BuyerURL.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace orvane {

namespace {

bool hasOffers(const std::optional<BuyerPickDetail>& detail)
{
    // A missing detail, a missing list and an empty list all count as no offers. When this is
    // true, callers may dereference both optionals.
    return detail && detail->offers && !detail->offers->isEmpty();
}

std::optional<QString> productCurrency(const CommerceBuyerPick& pick)
{
    return pick.product ? pick.product->currency : std::nullopt;
}

OVLabel* plainLabel(const QString& text, qreal size, const OVColor& color)
{
    auto* label = new OVLabel(text, OVFonts::sans(size), color);
    // QLabel otherwise guesses the format, and an offer's text that looks like markup would be
    // rendered as such.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Builds one row without a parent; the caller's layout adopts it. `openButton` is written on every
// call, with null when the row has no target.
QWidget* offerRow(BuyerSurfaceModel* model, const BuyerStoreRow& row, BuyerOutlineButton** openButton)
{
    auto* widget = new QWidget();
    auto* stack = bareLayout(new QVBoxLayout(widget), 0);
    stack->addWidget(new HairlineDivider(OVPalette::buyerRule()));

    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(14);

    auto* description = bareLayout(new QVBoxLayout(), 2);
    auto* names = bareLayout(new QHBoxLayout(), 8);
    names->addWidget(plainLabel(row.store, 13, OVPalette::ink()));
    if (!row.note.isEmpty()) {
        // One line, cut with an ellipsis where the row runs out of room.
        names->addWidget(new BuyerRunsText({{row.note, OVFonts::sansSpec(10), OVPalette::accent()}},
                                           BuyerRunsText::Mode::oneLine),
                         1);
    } else {
        // Takes the stretch the note would have had, so the store name stays at the left.
        names->addStretch(1);
    }
    description->addLayout(names);
    if (!row.summary.isEmpty())
        description->addWidget(plainLabel(row.summary, 11, OVPalette::buyerMuted()));
    if (!row.disclosure.isEmpty())
        description->addWidget(buyerParagraph(row.disclosure, OVFonts::sans(10), OVPalette::buyerMuted()));
    line->addLayout(description, 1);

    if (row.price)
        line->addWidget(plainLabel(*row.price, 13, OVPalette::ink()), 0, Qt::AlignVCenter);
    *openButton = nullptr;
    if (row.target) {
        // The callback holds the model weakly and the link by value, because a click can come long
        // after this call. If the model is gone the link still opens; only the failure line in the
        // chat is lost.
        QPointer<BuyerSurfaceModel> owner = model;
        const QString link = row.target->link;
        auto* open = new BuyerOutlineButton(QStringLiteral("Open ↗"), 28,
                                            [owner, link] { openStoreLink(owner, link); });
        open->setAccessibleName(QStringLiteral("Open ") + row.target->store + QStringLiteral("’s page"));
        line->addWidget(open, 0, Qt::AlignVCenter);
        *openButton = open;
    }
    stack->addLayout(line);
    return widget;
}

} // namespace

QList<CommerceBuyingOption> storeOffers(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail)
{
    // The detail's list replaces the product's as a whole; the two are never merged.
    if (hasOffers(detail))
        return *detail->offers;
    if (pick.product && pick.product->offers)
        return *pick.product->offers;
    return {};
}

std::optional<QString> storePricesCheckedLine(const CommerceBuyerPick& pick,
                                              const std::optional<BuyerPickDetail>& detail, const QDateTime& now)
{
    // The detail's time is dropped when its offers are not the ones listed, so it can't vouch for
    // the product's prices.
    const std::optional<QString> checkedAt = hasOffers(detail) ? detail->offersCheckedAt : std::nullopt;
    const std::optional<qint64> millis = pick.product ? pick.product->checkedAt : std::nullopt;
    return pricesCheckedText(checkedAt, millis, now);
}

std::optional<QString> storeOfferPriceText(const CommerceBuyingOption& offer, const std::optional<QString>& currency)
{
    // The total wins when both are there: a price of 20 with a total of 25 shows 25 and no suffix.
    // With the price alone, 20 is shown followed by " + shipping".
    if (offer.total)
        return buyerPriceText(*offer.total, currency);
    if (offer.price)
        return buyerPriceText(*offer.price, currency) + QStringLiteral(" + shipping");
    return std::nullopt;
}

QList<BuyerStoreRow> storeRows(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail)
{
    const QList<CommerceBuyingOption> offers = storeOffers(pick, detail);
    const std::optional<QString> currency = productCurrency(pick);
    // The note is the product's own and is shown untrimmed, beside the first store only when there is a choice.
    const QString note = pick.product && offers.size() >= 2 ? pick.product->offerWhy.value_or(QString()) : QString();
    QList<BuyerStoreRow> rows;
    for (qsizetype i = 0; i < offers.size(); ++i) {
        const CommerceBuyingOption& offer = offers.at(i);
        BuyerStoreRow row;
        // Only an absent name falls back to the pick's store.
        row.store = offer.store ? *offer.store : shownStore(pick);
        if (i == 0)
            row.note = note;
        row.summary = summaryLine(offer);
        row.disclosure = offer.affiliateDisclosure.value_or(QString());
        row.price = storeOfferPriceText(offer, currency);
        // Worked out per offer, so one row can have a button while its neighbour has none.
        row.target = openTarget(pick, offer);
        rows.append(row);
    }
    return rows;
}

bool storeListShown(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail)
{
    // Asks the same storeOffers() the rows are built from, so the page and the widget agree on
    // whether there is a list.
    return !storeOffers(pick, detail).isEmpty();
}

void openStoreLink(BuyerSurfaceModel* model, const QString& link)
{
    // Only a store's https page: the opener would also hand a scraped "mailto:" to the mail client.
    if (storeLinkURL(link) && SafeURLOpener::open(link))
        return;
    // Reached both when the link is refused and when the opener fails. Without a model the failure
    // passes silently.
    if (model)
        model->appendLog(QStringLiteral("That store link wouldn’t open."), model->now());
}

BuyerStoreList::BuyerStoreList(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent)
    : QWidget(parent)
{
    // Without a model there is no detail, and the list falls back to the product's own offers.
    const std::optional<BuyerPickDetail> detail = model ? model->detail(pick) : std::nullopt;
    setObjectName(QStringLiteral("purchase"));
    m_rows = storeRows(pick, detail);

    auto* stack = bareLayout(new QVBoxLayout(this), 0);
    stack->addWidget(new BuyerMonoLabel(QStringLiteral("Where to buy it"), 9, OVPalette::buyerMuted()), 0,
                     Qt::AlignLeft);
    stack->addSpacing(6);
    for (const BuyerStoreRow& row : m_rows) {
        BuyerOutlineButton* open = nullptr;
        stack->addWidget(offerRow(model, row, &open));
        // Appended for each row, null included, so that openButtons()[i] belongs to rows()[i].
        m_openButtons.append(open);
    }
    const QDateTime now = model ? model->now() : QDateTime::currentDateTimeUtc();
    if (const std::optional<QString> checked = storePricesCheckedLine(pick, detail, now)) {
        stack->addSpacing(6);
        auto* label = plainLabel(*checked, 10, OVPalette::buyerMuted());
        stack->addWidget(label, 0, Qt::AlignLeft);
        m_checkedLine = label;
    }
    // The heading is already in the layout by now, so the whole widget is hidden. Being hidden
    // explicitly, it also stays hidden when its parent is shown.
    if (m_rows.isEmpty())
        hide();
}

} // namespace orvane
