/*
 * Reads the optional fields of a pick, its product, its offers and its loaded detail, and turns
 * them into the short texts a view draws. The facts and the link ask the first offer before the
 * product, and a blank text gives way to the next candidate. The headline's amount comes from
 * pickUnitPrice and its qualifier from the same first offer, so the two must keep choosing by the
 * same test. Nothing is stored between calls.
 */
#include "buyer/BuyerFact.h"

#include "buyer/BuyerDateText.h"
#include "buyer/BuyerPriceText.h"
#include "commerce/ReadablePrice.h"
#include "foundation/text/FixedDecimals.h"
#include "foundation/text/UnicodeText.h"

#include <cmath>

namespace orvane {

namespace {

// The pointer leads into the pick's own list, so it holds only while that pick lives unchanged. It
// is null when the product, the list or a first entry is missing, and callers test it before
// reading.
const CommerceBuyingOption* firstOffer(const CommerceBuyerPick& pick)
{
    if (!pick.product || !pick.product->offers || pick.product->offers->isEmpty())
        return nullptr;
    return &pick.product->offers->first();
}

qsizetype offerCount(const CommerceBuyerPickProduct& product)
{
    return product.offers ? product.offers->size() : 0;
}

bool containsIgnoringCase(const QString& text, QStringView part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

// The first of the texts that trims to something.
std::optional<QString> firstTrimmed(std::initializer_list<std::optional<QString>> texts)
{
    for (const auto& text : texts) {
        if (auto t = trimmedNonEmpty(text))
            return t;
    }
    return std::nullopt;
}

// Lets a caller name an offer's field in a list of candidates without first testing the offer: a
// null record reads as an absent text.
template <typename T, typename F>
auto field(const T* record, F member) -> std::optional<QString>
{
    return record ? record->*member : std::nullopt;
}

QString joined(const QStringList& parts)
{
    return parts.join(QStringLiteral(" · "));
}

} // namespace

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString t = trimmed(*text);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

QString capitalizedFirst(const QString& text)
{
    // Cut by grapheme, not by code unit, so a letter keeps its combining marks. The rest starts at
    // the length of the original grapheme, whatever length its upper-case form has.
    const QString first = firstGrapheme(text);
    return uppercased(first) + text.mid(first.size());
}

QString shownTitle(const CommerceBuyerPick& pick)
{
    if (!pick.product)
        return {};
    const auto& product = *pick.product;
    if (product.title && !product.title->isEmpty())
        return *product.title;
    return product.brand.value_or(QString());
}

QString shownStore(const CommerceBuyerPick& pick)
{
    if (!pick.product)
        return {};
    const auto& product = *pick.product;
    if (product.merchantDomain && !product.merchantDomain->isEmpty())
        return *product.merchantDomain;
    return product.merchantName.value_or(QString());
}

std::optional<BuyerHeadlinePrice> headlinePrice(const CommerceBuyerPick& pick)
{
    // The price the buy button names and a press holds, so the page never draws a second one beside it.
    const std::optional<double> price = pickUnitPrice(pick);
    if (!price)
        return std::nullopt;
    // An offer's price never holds the tax the order adds: said, so the order's total is no surprise.
    QString qualifier;
    // The same test as in pickUnitPrice, so the qualifier describes the amount drawn. An offer
    // with price 20 and total 26 draws 20 "before shipping and tax"; one with only the total draws
    // 26 "delivered, before tax". With the product's own price the qualifier stays empty.
    if (const auto* offer = firstOffer(pick); offer && (offer->price || offer->total))
        qualifier = offer->price ? QStringLiteral("before shipping and tax") : QStringLiteral("delivered, before tax");
    return BuyerHeadlinePrice{buyerPriceText(*price, pick.product->currency), qualifier};
}

std::optional<double> pickUnitPrice(const CommerceBuyerPick& pick)
{
    if (!pick.product || !pickPriceReadable(pick))
        return std::nullopt;
    // The offer's own price; its delivered total only when it names no price.
    if (const auto* offer = firstOffer(pick); offer && (offer->price || offer->total))
        return offer->price ? offer->price : offer->total;
    // Reached when there is no offer or the first names neither amount; later offers are not
    // searched. The product's price may be absent too, and then the caller gets none.
    return pick.product->price;
}

std::optional<QString> ratingText(const CommerceBuyerPick& pick)
{
    if (!pick.product || !pick.product->rating)
        return std::nullopt;
    QString text = fixedDecimals(*pick.product->rating, 1) + u'★';
    if (const auto reviews = pick.product->reviews; reviews && *reviews >= 1)
        text += QStringLiteral(" · ") + groupedDigits(QString::number(*reviews))
                + (*reviews == 1 ? QStringLiteral(" rating") : QStringLiteral(" ratings"));
    return text;
}

QList<BuyerFact> facts(const CommerceBuyerPick& pick)
{
    if (!pick.product)
        return {};
    const auto& product = *pick.product;
    const CommerceBuyingOption* offer = firstOffer(pick);
    QList<BuyerFact> cells;

    // A date that gives no day text counts as no date, so the delivery wording below gets its
    // turn. A day also implies an offer, which is why the branches under it read the offer
    // untested.
    const auto day = offer && offer->deliveryBy ? arrivalDayText(*offer->deliveryBy) : std::nullopt;
    if (day) {
        BuyerFact arrival{QStringLiteral("Arrives"), *day, QString(), BuyerFact::Tone::plain};
        // Being in time outranks the shipping cost, so only one note is shown. Otherwise an absent
        // cost reads "+ shipping", a cost of 5 reads as "+" and its price, and a cost of 0 adds no
        // note.
        if (product.offerWhy && containsIgnoringCase(*product.offerWhy, u"in time")) {
            arrival.sub = QStringLiteral("in time");
            arrival.tone = BuyerFact::Tone::good;
        } else if (!offer->shipping) {
            arrival.sub = QStringLiteral("+ shipping");
        } else if (*offer->shipping > 0) {
            arrival.sub = u'+' + buyerPriceText(*offer->shipping, product.currency);
        }
        cells.append(arrival);
    } else if (auto delivery = firstTrimmed({field(offer, &CommerceBuyingOption::delivery), product.delivery})) {
        cells.append({QStringLiteral("Arrives"), *delivery, QString(), BuyerFact::Tone::plain});
    }

    // The merchant's name stands before shownStore, which would prefer the domain, so the domain
    // appears only when the offer's store and the merchant's name are both blank.
    if (auto store = firstTrimmed(
            {field(offer, &CommerceBuyingOption::store), product.merchantName, shownStore(pick)})) {
        const qsizetype count = offerCount(product);
        cells.append({QStringLiteral("From"), *store,
                      count >= 2 ? QStringLiteral("of %1 stores").arg(count) : QString(), BuyerFact::Tone::plain});
    }

    // A number of days wins over wording. 0 becomes "Final sale" in the warning tone; 30 becomes
    // "30 days", with "free" only when free returns are stated as true, not when unknown.
    if (offer && offer->returnDays) {
        if (*offer->returnDays == 0)
            cells.append(
                {QStringLiteral("Returns"), QStringLiteral("Final sale"), QString(), BuyerFact::Tone::warning});
        else
            cells.append({QStringLiteral("Returns"), QString::number(*offer->returnDays) + QStringLiteral(" days"),
                          offer->freeReturns == true ? QStringLiteral("free") : QString(), BuyerFact::Tone::plain});
    } else if (auto returns = firstTrimmed({field(offer, &CommerceBuyingOption::returns), product.returns})) {
        cells.append({QStringLiteral("Returns"), *returns, QString(), BuyerFact::Tone::plain});
    }
    return cells;
}

std::optional<QString> offerNote(const CommerceBuyerPick& pick)
{
    if (!pick.product)
        return std::nullopt;
    const auto note = trimmedNonEmpty(pick.product->offerWhy);
    if (!note)
        return std::nullopt;
    const bool aboutArrival = containsIgnoringCase(*note, u"in time") || containsIgnoringCase(*note, u"arrives");
    // A note about arrival passes whatever the number of offers. Any other needs at least two
    // offers, and the exact phrase "lowest price delivered", in whatever case, is dropped even
    // then. So with one offer "arrives Friday" stays and "best price" goes.
    if (!aboutArrival && (offerCount(*pick.product) < 2 || lowercased(*note) == u"lowest price delivered"))
        return std::nullopt;
    return capitalizedFirst(*note);
}

std::optional<QString> tradeOffLine(const CommerceBuyerPick& pick, const std::optional<CommerceBuyerPick>& other)
{
    // A trade-off is worded against one particular pick, so it is used only when versusOf names
    // the pick being compared with.
    if (const auto tradeOff = trimmedNonEmpty(pick.tradeOff);
        tradeOff && pick.versusOf && other && other->candidateId && *pick.versusOf == *other->candidateId)
        return capitalizedFirst(*tradeOff);
    // Only the first reason is asked: if its claim is blank, the line is absent even when later
    // reasons have one.
    if (pick.reasons && !pick.reasons->isEmpty())
        return trimmedNonEmpty(pick.reasons->first().claim);
    return std::nullopt;
}

std::optional<BuyerOpenTarget> openTarget(const CommerceBuyerPick& pick,
                                          const std::optional<CommerceBuyingOption>& option)
{
    const CommerceBuyingOption* chosen = option ? &*option : firstOffer(pick);
    if (chosen) {
        // The disclosure is taken from the record that supplies the link, and so is the store when
        // that record names one. An offer without a link is passed over whole, and the product is
        // asked instead.
        if (auto link = firstTrimmed({chosen->openUrl, chosen->url}))
            return BuyerOpenTarget{trimmedNonEmpty(chosen->store).value_or(shownStore(pick)), *link,
                                   trimmedNonEmpty(chosen->affiliateDisclosure).value_or(QString())};
    }
    if (!pick.product)
        return std::nullopt;
    const auto& product = *pick.product;
    const auto link = firstTrimmed({product.openUrl, product.url});
    if (!link)
        return std::nullopt;
    return BuyerOpenTarget{trimmedNonEmpty(product.merchantName).value_or(shownStore(pick)), *link,
                           trimmedNonEmpty(product.affiliateDisclosure).value_or(QString())};
}

QString summaryLine(const CommerceBuyingOption& option)
{
    QStringList parts;
    const auto day = option.deliveryBy ? arrivalDayText(*option.deliveryBy) : std::nullopt;
    if (day)
        parts.append(*day);
    else if (auto delivery = trimmedNonEmpty(option.delivery))
        parts.append(*delivery);
    if (option.returnDays) {
        const qint64 days = *option.returnDays;
        if (days == 0)
            parts.append(QStringLiteral("final sale"));
        else
            parts.append((option.freeReturns == true ? QStringLiteral("free ") : QString()) + QString::number(days)
                         + QStringLiteral("-day returns"));
    } else if (auto returns = trimmedNonEmpty(option.returns)) {
        parts.append(*returns);
    }
    // Only a stated false counts; unknown stock adds nothing.
    if (option.inStock == false)
        parts.append(QStringLiteral("out of stock"));
    return joined(parts);
}

std::optional<QString> variantLine(const CommerceBuyerPickProduct& product)
{
    QStringList parts;
    if (product.variant && !product.variant->isEmpty())
        parts.append(*product.variant);
    QStringList others;
    for (const auto& variant : product.variants.value_or(QList<CommerceBuyerPickVariant>())) {
        // At most four others are named, and skipped entries don't use up a place. With "Blue" as
        // the variant, a list of Blue, Red and Green reads "Blue · also Red, Green".
        if (others.size() == 4)
            break;
        if (variant.title && !variant.title->isEmpty() && variant.title != product.variant)
            others.append(*variant.title);
    }
    if (!others.isEmpty())
        parts.append(QStringLiteral("also ") + others.join(QStringLiteral(", ")));
    if (parts.isEmpty())
        return std::nullopt;
    return joined(parts);
}

QStringList figureLines(const BuyerPickDetail& detail, qsizetype limit)
{
    QStringList lines;
    for (const auto& figure : detail.figures.value_or(QList<BuyerPickFigure>())) {
        // The limit counts lines added, so figures without a number don't use it up; a limit of 0
        // gives no lines.
        if (lines.size() >= limit)
            break;
        if (figure.number)
            lines.append(figure.label + u' ' + figure.display);
    }
    return lines;
}

QString figureLabel(const QString& key, const std::optional<QList<BuyerPickFigure>>& figures)
{
    if (key == u"price")
        return QStringLiteral("Price");
    if (figures) {
        for (const auto& figure : *figures) {
            if (figure.key == key)
                return figure.label;
        }
    }
    // Without a matching figure the first word of the key serves: "battery_life" gives "Battery"
    // and "_weight" gives "Weight". A key of underscores alone has no parts and is returned as it
    // is.
    const QStringList parts = key.split(u'_', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return key;
    return capitalizedFirst(parts.first());
}

std::optional<QString> summaryLine(const std::optional<BuyerOwners>& owners)
{
    if (!owners)
        return std::nullopt;
    QStringList parts;
    if (owners->count && *owners->count >= 1)
        parts.append(groupedDigits(QString::number(*owners->count)) + QStringLiteral(" review")
                     + (*owners->count == 1 ? QString() : QStringLiteral("s")));
    QStringList sources;
    for (const auto& source : owners->sources.value_or(QStringList())) {
        // Empty names don't count towards the three: a count of 1 with "A", "" and "B" reads "1
        // review · A, B".
        if (sources.size() == 3)
            break;
        if (!source.isEmpty())
            sources.append(source);
    }
    if (!sources.isEmpty())
        parts.append(sources.join(QStringLiteral(", ")));
    if (parts.isEmpty())
        return std::nullopt;
    return joined(parts);
}

std::optional<QString> percentText(std::optional<double> value)
{
    // The negated comparison turns away NaN along with zero and negatives. 0.256 gives "26%".
    if (!value || !(*value > 0))
        return std::nullopt;
    return QString::number(std::round(*value * 100), 'f', 0) + u'%';
}

QString tag(const BuyerAgainstRow& row)
{
    if (row.status == u"this")
        return QStringLiteral("THIS ONE");
    if (row.status == u"returned")
        return uppercased(row.name) + QStringLiteral(" · RETURNED");
    // Every status other than "this" and "returned" ends here.
    return uppercased(row.name) + QStringLiteral(" · KEPT");
}

std::optional<QString> sourceLine(const CommerceBuyerPickReason& reason, const QDateTime& now)
{
    QStringList parts;
    if (reason.sourceLabel && !reason.sourceLabel->isEmpty())
        parts.append(*reason.sourceLabel);
    if (reason.observedAtMs)
        parts.append(shortDateText(*reason.observedAtMs, now));
    if (parts.isEmpty())
        return std::nullopt;
    return joined(parts);
}

QString photoCaption(const CommerceBuyerPick& pick)
{
    if (pick.product && pick.product->brand && !pick.product->brand->isEmpty())
        return *pick.product->brand;
    return shownStore(pick);
}

} // namespace orvane
