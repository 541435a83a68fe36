#include "checkout/ShownPurchase.h"

#include "foundation/strict/TextOrder.h"
#include "foundation/text/BoundedText.h"
#include "foundation/text/UnicodeText.h"

#include <QUrl>

namespace orvane {

namespace {

const QString kSoNothingSent = QStringLiteral(", so nothing was sent.");

// A name from a server or the store as a sentence shows it: one line, bounded, without direction controls.
QString sentenceName(const QString& text)
{
    return withoutDirectionControls(boundedText(trimmed(text).simplified(), kMaxNameUnits));
}

// Titles as people tell products apart: case and runs of blanks don't count.
bool sameProductTitle(const QString& a, const QString& b)
{
    return strict::textEqual(lowercased(a.simplified()), lowercased(b.simplified()));
}

bool sameShownProduct(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    if (shown.productID && terms.productID)
        return strict::textEqual(*shown.productID, *terms.productID);
    return sameProductTitle(shown.title, terms.title);
}

QString itemCount(qint64 n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

} // namespace

QString storeSite(const QString& merchantDomain)
{
    QString domain = trimmed(merchantDomain).toLower();
    if (domain.startsWith(QLatin1String("www.")))
        domain = domain.mid(4);
    return domain;
}

bool onStoreSite(const QString& host, const QString& site)
{
    const QString lower = host.toLower();
    return !site.isEmpty() && (lower == site || lower.endsWith(u'.' + site));
}

ShownPurchase ShownPurchase::approved(const PurchaseTerms& terms)
{
    ShownPurchase shown;
    shown.productID = terms.productID;
    shown.variantID = terms.variantID;
    shown.title = terms.title;
    shown.store = QUrl(terms.merchantOrigin).host();
    shown.quantity = terms.quantity;
    shown.currency = terms.currency;
    return shown;
}

ShownPurchase ShownPurchase::onSheet(const CommercePurchaseSheet& sheet, const std::optional<QString>& railCurrency)
{
    ShownPurchase shown;
    shown.productID = sheet.selectedProductCandidateId;
    shown.title = sheet.productName;
    shown.store = sheet.merchantDomain;
    shown.quantity = shownQuantity(sheet.quantity);
    std::optional<QString> currency = sheet.currentPrice ? sheet.currentPriceCurrency : std::nullopt;
    if (!currency && sheet.lastPrice)
        currency = sheet.lastPriceCurrency;
    shown.currency = shownCurrency(currency ? currency : railCurrency);
    return shown;
}

qint64 shownQuantity(qint64 quantity)
{
    return quantity < 2 ? 1 : quantity;
}

QString shownCurrency(const std::optional<QString>& currency)
{
    const QString code = currency ? uppercased(trimmed(*currency)) : QString();
    return code.isEmpty() ? QStringLiteral("USD") : code;
}

std::optional<QString> shownPurchaseDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    const QString chosen = sentenceName(shown.title);
    if (!sameShownProduct(shown, terms)) {
        const QString store = sentenceName(terms.title);
        return QStringLiteral("The store's checkout is for ")
               + (store.isEmpty() ? QStringLiteral("another product") : store)
               + (chosen.isEmpty() ? QStringLiteral(", not the one you chose")
                                   : QStringLiteral(", not the ") + chosen + QStringLiteral(" you chose"))
               + kSoNothingSent;
    }
    if (shown.variantID && !(terms.variantID && strict::textEqual(*shown.variantID, *terms.variantID))) {
        const QString variant = sentenceName(shown.variantTitle);
        return QStringLiteral("The store's checkout is for another variant")
               + (variant.isEmpty() ? QStringLiteral(", not the one you chose")
                                    : QStringLiteral(", not the ") + variant + QStringLiteral(" you chose"))
               + kSoNothingSent;
    }
    const QString host = QUrl(terms.merchantOrigin).host();
    if (!onStoreSite(host, storeSite(shown.store))) {
        const QString store = sentenceName(shown.store);
        return QStringLiteral("The store's checkout is at ") + sentenceName(host)
               + (store.isEmpty() ? QStringLiteral(", a store you didn't choose")
                                  : QStringLiteral(", not ") + store + QStringLiteral(" where you chose to buy"))
               + kSoNothingSent;
    }
    if (terms.quantity != shown.quantity)
        return QStringLiteral("The store's checkout is for ") + itemCount(terms.quantity) + QStringLiteral(", not the ")
               + QString::number(shown.quantity) + QStringLiteral(" you chose") + kSoNothingSent;
    if (terms.currency != shown.currency)
        return QStringLiteral("The store's checkout is in ") + sentenceName(terms.currency)
               + QStringLiteral(", but your spending limit is in ") + sentenceName(shown.currency) + kSoNothingSent;
    return std::nullopt;
}

} // namespace orvane
