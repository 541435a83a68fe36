#include "CardPurchasable.h"

#include <QHash>
#include <QJsonArray>
#include <QUrl>

namespace orvane::engine {

namespace {

// The store a card that names none is bought from.
const QString kCardDefaultDomain = QStringLiteral("amazon.com");
// A card that knows no price (a jot, an ask) shows this one.
constexpr double kCardUnknownPrice = 9.99;

QString cardStoreName(const QString& domain)
{
    static const QHash<QString, QString> names{{QStringLiteral("amazon.com"), QStringLiteral("Amazon")},
                                               {QStringLiteral("target.com"), QStringLiteral("Target")},
                                               {QStringLiteral("walgreens.com"), QStringLiteral("Walgreens")},
                                               {QStringLiteral("walmart.com"), QStringLiteral("Walmart")}};
    return names.value(domain, domain);
}

QString cardText(const QJsonObject& card, const char* key)
{
    return card.value(QLatin1String(key)).toString().trimmed();
}

QString cardFirstText(const QJsonObject& card, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (const QString value = cardText(card, key); !value.isEmpty())
            return value;
    }
    return {};
}

double cardPrice(const QJsonObject& card)
{
    for (const char* key : {"price", "last_price", "price_cap"}) {
        if (const QJsonValue value = card.value(QLatin1String(key)); value.isDouble() && value.toDouble() > 0)
            return value.toDouble();
    }
    return kCardUnknownPrice;
}

// Why the pick fits, in the card's own terms.
QString cardClaim(const QString& kind, const QJsonObject& card)
{
    if (kind == QLatin1String("restock"))
        return QStringLiteral("The one you bought last time, from the same store.");
    if (kind == QLatin1String("ask")) {
        const QString person = cardText(card, "person_name");
        return person.isEmpty() ? QStringLiteral("What the message asked for.")
                                : QStringLiteral("What %1 asked for.").arg(person);
    }
    if (card.value(QStringLiteral("purchase_count")).toInteger() > 0)
        return QStringLiteral("What you bought last time.");
    return QStringLiteral("Matches what you jotted down.");
}

} // namespace

QJsonObject purchasableFromCard(const QString& kind, const QJsonObject& card)
{
    const QString id = cardText(card, "suggestion_id");
    const QString title = cardFirstText(card, {"product_name", "product_query", "text"});
    const QString query = cardFirstText(card, {"product_query", "product_name", "text"});
    QString domain = cardText(card, "merchant_domain");
    if (domain.isEmpty())
        domain = kCardDefaultDomain;
    const QString brand = cardText(card, "brand");
    const double price = cardPrice(card);
    const QString candidateId = QStringLiteral("cand-") + id;
    QString url = cardText(card, "url");
    if (url.isEmpty())
        url = QStringLiteral("https://www.%1/s?k=%2").arg(domain, QString::fromUtf8(QUrl::toPercentEncoding(query)));
    const QJsonObject candidate{{QStringLiteral("id"), candidateId},
                                {QStringLiteral("label"), title},
                                {QStringLiteral("brand"), brand},
                                {QStringLiteral("price"), price}};
    const QJsonObject pick{
        {QStringLiteral("rank"), 1},
        {QStringLiteral("candidate_id"), candidateId},
        {QStringLiteral("product"), QJsonObject{{QStringLiteral("title"), title},
                                                {QStringLiteral("brand"), brand},
                                                {QStringLiteral("merchant_domain"), domain},
                                                {QStringLiteral("merchant_name"), cardStoreName(domain)},
                                                {QStringLiteral("price"), price},
                                                {QStringLiteral("currency"), QStringLiteral("USD")},
                                                {QStringLiteral("url"), url}}},
        {QStringLiteral("reasons"), QJsonArray{QJsonObject{{QStringLiteral("claim"), cardClaim(kind, card)}}}},
    };
    const qint64 quantity = card.value(QStringLiteral("quantity")).toInteger(1);
    return {
        {QStringLiteral("suggestion_id"), id},
        {QStringLiteral("product_query"), query},
        {QStringLiteral("quantity"), quantity > 0 ? quantity : 1},
        {QStringLiteral("source_platform"), cardFirstText(card, {"platform", "source"})},
        {QStringLiteral("source_excerpt"), cardFirstText(card, {"excerpt", "text"})},
        {QStringLiteral("merchant_domain"), domain},
        {QStringLiteral("merchant_name"), cardStoreName(domain)},
        {QStringLiteral("candidates"), QJsonArray{candidate}},
        {QStringLiteral("picks"), QJsonArray{pick}},
        {QStringLiteral("from_card"), kind},
    };
}

} // namespace orvane::engine
