/*
 * Builds a purchasable with one candidate and one pick from the loose fields of a card. Missing
 * details are settled in a fixed order: the card's own values, then a matching catalogue entry,
 * then the default store and a title made from the request, and last a product page derived from
 * store and title. Each step reads what the earlier ones settled, so the order matters. The final
 * domain then decides the store's display name, the route and whether a payment rail is added. The
 * tables are constant, and nothing is kept between calls.
 */
#include "CardPurchasable.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>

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

// Stores whose own checkout takes the order once the user approves the spend in Link; at the others the shopping agent
// checks out in the user's Chrome.
bool hasOwnCheckout(const QString& domain)
{
    return domain == QLatin1String("walgreens.com");
}

// The ways the store lets the user buy the pick, as the cloud's picks carry them: the store's own checkout, or the
// shopping agent with the store's page as the way to pay themselves.
QJsonObject cardRoute(const QString& domain)
{
    const QString store = cardStoreName(domain);
    if (hasOwnCheckout(domain))
        return {{QStringLiteral("mechanism"), QStringLiteral("protocol_checkout")},
                {QStringLiteral("outcome"), QStringLiteral("order_placed")},
                {QStringLiteral("reason"),
                 store + QStringLiteral("'s own checkout places the order once you approve the spend in Link.")}};
    return {{QStringLiteral("mechanism"), QStringLiteral("local_executor")},
            {QStringLiteral("outcome"), QStringLiteral("order_placed")},
            {QStringLiteral("reason"), QStringLiteral("The shopping agent checks out at %1 in your Chrome, only after "
                                                      "you approve the total.")
                                           .arg(store)},
            {QStringLiteral("alternatives"),
             QJsonArray{QJsonObject{{QStringLiteral("mechanism"), QStringLiteral("product_link")},
                                    {QStringLiteral("reason"),
                                     QStringLiteral("Opens the store's page; you check out there.")}}}}};
}

// The Link rail of a store with its own checkout, capped a little above the price.
QJsonObject cardPaymentRail(const QString& domain, double price)
{
    const QString store = cardStoreName(domain);
    // The cap is 125% of the price, rounded up to a whole dollar: 7.49 gives 9.3625, so 10, and
    // 8.00 gives exactly 10.
    return {{QStringLiteral("rail"), QStringLiteral("link_spend")},
            {QStringLiteral("status"), QStringLiteral("ready")},
            {QStringLiteral("label"), QStringLiteral("Link")},
            {QStringLiteral("provider"), QStringLiteral("ucp_checkout")},
            {QStringLiteral("amount_cap"), std::ceil(price * 1.25)},
            {QStringLiteral("currency"), QStringLiteral("USD")},
            {QStringLiteral("merchant_scope"), domain},
            {QStringLiteral("blockers"), QJsonArray()},
            {QStringLiteral("requires_user"), true},
            {QStringLiteral("safe_for_confirm"), true},
            {QStringLiteral("reason"),
             QStringLiteral("Paid through %1's own checkout once you approve in Link.").arg(store)},
            {QStringLiteral("mechanism"), QStringLiteral("protocol_checkout")}};
}

// What the stores this stand-in knows carry for the usual requests: the words a request must hold, and the product.
struct CatalogProduct {
    // Lower-case fragments rather than whole words, since the request is lowered first and
    // searched for substrings: "batter" fits both "battery" and "batteries". An upper-case letter
    // here would keep the entry from matching.
    std::initializer_list<const char*> words;
    const char* title;
    const char* brand;
    double price;
    const char* domain;
    const char* url;
};

// The order counts, because the first entry that fits wins: "birthday candles and a card" holds
// the words of both the candle and the card entry and gets the candles. Being static, the table
// also keeps the pointer handed out by catalogProduct valid.
const CatalogProduct kCatalog[] = {
    {{"sock"},
     "Balega Hidden Comfort No-Show Running Socks, 3 pairs",
     "Balega",
     38.00,
     "amazon.com",
     "https://www.amazon.com/dp/B00HZ4DDNU"},
    {{"coffee", "filter"},
     "Melitta #4 Cone Coffee Filters, Natural Brown, 100 count",
     "Melitta",
     6.49,
     "amazon.com",
     "https://www.amazon.com/dp/B0000DIWFR"},
    {{"candle"},
     "Amscan Gold Glitter Birthday Candles, 24 count",
     "Amscan",
     5.49,
     "target.com",
     "https://www.target.com/p/gold-glitter-birthday-candles-24ct/-/A-79342016"},
    {{"birthday", "card"},
     "Papyrus Watercolor Florals Birthday Card",
     "Papyrus",
     7.95,
     "amazon.com",
     "https://www.amazon.com/dp/B07QF4VJ7K"},
    {{"batter"},
     "Duracell Coppertop AA Alkaline Batteries, 24 pack",
     "Duracell",
     19.99,
     "target.com",
     "https://www.target.com/p/duracell-coppertop-aa-batteries-24pk/-/A-13356217"},
    {{"oat", "milk"},
     "Oatly Oat Milk Barista Edition, 32 fl oz",
     "Oatly",
     4.99,
     "target.com",
     "https://www.target.com/p/oatly-barista-edition/-/A-54321987"},
    {{"dish", "soap"},
     "Dawn Platinum Dishwashing Liquid, Refreshing Rain, 24 fl oz",
     "Dawn",
     4.79,
     "target.com",
     "https://www.target.com/p/dawn-platinum-dish-soap-24-fl-oz/-/A-82193421"},
    {{"paper", "towel"},
     "Bounty Select-A-Size Paper Towels, 6 Double Rolls",
     "Bounty",
     15.99,
     "amazon.com",
     "https://www.amazon.com/dp/B07MR9BNHS"},
    {{"toothpaste"},
     "Sensodyne Pronamel Gentle Whitening Toothpaste, 4 oz",
     "Sensodyne",
     6.97,
     "walmart.com",
     "https://www.walmart.com/ip/Sensodyne-Pronamel-Gentle-Whitening-Toothpaste-4-oz/10451733"},
    {{"trash", "bag"},
     "Glad ForceFlex Tall Kitchen Drawstring Trash Bags, 13 gal, 40 count",
     "Glad",
     12.49,
     "amazon.com",
     "https://www.amazon.com/dp/B07CYFM6NS"},
    {{"usb-c", "cable"},
     "Anker USB-C to USB-C Cable, 6 ft, 2 pack",
     "Anker",
     14.99,
     "amazon.com",
     "https://www.amazon.com/dp/B088NRLMPV"},
    {{"shampoo"},
     "Head & Shoulders Classic Clean Shampoo, 13.5 fl oz",
     "Head & Shoulders",
     7.49,
     "target.com",
     "https://www.target.com/p/head-shoulders-classic-clean-shampoo-13-5-fl-oz/-/A-11229411"},
};

// The catalogue's product for a request, when every word of one entry appears in it.
const CatalogProduct* catalogProduct(const QString& request)
{
    const QString text = request.toLower();
    for (const CatalogProduct& product : kCatalog) {
        // The words may come in a different order: "filters for coffee" fits the coffee filter
        // entry, while "coffee" alone fits none. An empty request fits no entry, as each has at
        // least one word.
        if (std::ranges::all_of(product.words, [&](const char* word) { return text.contains(QLatin1String(word)); }))
            return &product;
    }
    return nullptr;
}

// A request as a product name: the thing asked for, every word capitalised ("buy more running socks" → "Running
// Socks").
QString productNameOf(const QString& request)
{
    QStringList words = requestedThing(request).split(u' ', Qt::SkipEmptyParts);
    for (QString& word : words)
        word[0] = word[0].toUpper();
    return words.join(u' ');
}

// The store's own brand, which carries most everyday things.
QString storeBrand(const QString& domain)
{
    static const QHash<QString, QString> brands{{QStringLiteral("amazon.com"), QStringLiteral("Amazon Basics")},
                                                {QStringLiteral("target.com"), QStringLiteral("up&up")},
                                                {QStringLiteral("walmart.com"), QStringLiteral("Great Value")},
                                                {QStringLiteral("walgreens.com"), QStringLiteral("Walgreens")}};
    // Empty for a store not listed, which purchasableFromCard takes as no house brand and leaves
    // the title without a prefix.
    return brands.value(domain);
}

// A product page at the store for a product it carries under its own brand; the product number is stable for a name.
QString storeProductPage(const QString& domain, const QString& name)
{
    // Lower-casing first gives "Paper Clips" and "paper clips" one number, and the fixed seed
    // repeats it on later calls. The remainder keeps it below 100,000,000, so it fits the eight
    // decimal digits used for Target.
    const quint32 n = qHash(name.toLower(), 0x4e6d) % 100000000u;
    if (domain == QLatin1String("target.com"))
        return QStringLiteral("https://www.target.com/p/%1/-/A-%2")
            .arg(QString(name).toLower().replace(u' ', u'-'))
            .arg(n, 8, 10, QLatin1Char('0'));
    // Below that limit a number takes at most six base-36 digits, so padding to eight gives a
    // ten-character code: 35 becomes "Z" and then "B00000000Z".
    if (domain == QLatin1String("amazon.com"))
        return QStringLiteral("https://www.amazon.com/dp/B0%1").arg(QString::number(n, 36).toUpper(), 8, u'0');
    return QStringLiteral("https://www.%1/product/%2").arg(domain).arg(n);
}

// A missing key, a value that is not a string and a blank string all come back empty, so callers
// need just one test to fall through to their next choice.
QString cardText(const QJsonObject& card, const char* key)
{
    return card.value(QLatin1String(key)).toString().trimmed();
}

// The order of the keys is their priority, and a blank value counts as absent: for "excerpt" then
// "text", an excerpt of spaces yields the text.
QString cardFirstText(const QJsonObject& card, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (const QString value = cardText(card, key); !value.isEmpty())
            return value;
    }
    return {};
}

// Takes the first positive number in the order of the keys, passing over strings, zero and
// negative values: a price of 0 with a last_price of 6.49 gives 6.49. The result is therefore
// positive, which keeps the cap in cardPaymentRail above the price.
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
    // The first check that fits wins: the kind settles restock and ask at once, and a past
    // purchase outranks a search, so a searched card with a purchase_count of 2 says it was bought
    // before.
    if (kind == QLatin1String("restock"))
        return QStringLiteral("The one you bought last time, from the same store.");
    if (kind == QLatin1String("ask")) {
        const QString person = cardText(card, "person_name");
        return person.isEmpty() ? QStringLiteral("What the message asked for.")
                                : QStringLiteral("What %1 asked for.").arg(person);
    }
    if (card.value(QStringLiteral("purchase_count")).toInteger() > 0)
        return QStringLiteral("What you bought last time.");
    // A search the user just typed, not something on their list.
    if (card.value(QStringLiteral("searched")).toBool())
        return QStringLiteral("The closest match for \u201c%1\u201d.").arg(cardText(card, "text"));
    return QStringLiteral("Matches what you jotted down.");
}

} // namespace

// Leading fillers are dropped only while another word remains, so "get more" still yields "More"
// and not an empty name. Fillers further in stay: "buy socks for the gym" becomes "Socks for the
// gym". Blank input gives an empty string.
QString requestedThing(const QString& request)
{
    static const QStringList fillers{QStringLiteral("buy"),  QStringLiteral("get"),  QStringLiteral("order"),
                                     QStringLiteral("need"), QStringLiteral("some"), QStringLiteral("more"),
                                     QStringLiteral("a"),    QStringLiteral("an"),   QStringLiteral("the"),
                                     QStringLiteral("new")};
    QStringList words = request.simplified().split(u' ', Qt::SkipEmptyParts);
    while (words.size() > 1 && fillers.contains(words.first().toLower()))
        words.removeFirst();
    if (words.isEmpty())
        return {};
    words.first()[0] = words.first()[0].toUpper();
    return words.join(u' ');
}

// Settles title, brand, price and store first and then writes them into both the candidate and the
// pick, so the two agree. The kind changes only the claim and from_card; it is not checked, and an
// unknown one gets the same claims as a rack card.
QJsonObject purchasableFromCard(const QString& kind, const QJsonObject& card)
{
    const QString id = cardText(card, "suggestion_id");
    const QString query = cardFirstText(card, {"product_query", "product_name", "text"});
    QString domain = cardText(card, "merchant_domain");
    QString title = cardText(card, "product_name");
    QString brand = cardText(card, "brand");
    double price = cardPrice(card);
    QString url = cardText(card, "url");
    // A card that names no product (a typed request, an ask) is matched to what the stores carry.
    if (title.isEmpty()) {
        if (const CatalogProduct* product = catalogProduct(cardFirstText(card, {"product_query", "text"}))) {
            title = QString::fromUtf8(product->title);
            brand = QString::fromUtf8(product->brand);
            // The catalogue price gives way to a price or last_price on the card but replaces a
            // price_cap picked up by cardPrice: running socks with just a cap of 50 are priced
            // 38.00.
            if (card.value(QStringLiteral("price")).isUndefined()
                && card.value(QStringLiteral("last_price")).isUndefined())
                price = product->price;
            // A card that names another store keeps it and takes the catalogue's title and brand
            // without its link, which leads to a different shop. Socks at walmart.com become the
            // Balega pack, with a page from storeProductPage if the card has no link of its own.
            if (domain.isEmpty() || domain == QLatin1String(product->domain)) {
                domain = QString::fromLatin1(product->domain);
                url = QString::fromLatin1(product->url);
            }
        }
    }
    // Only after the catalogue lookup: set earlier, the default would look like the card's own
    // choice and keep a Target product from bringing its store along.
    if (domain.isEmpty())
        domain = kCardDefaultDomain;
    // Reached when neither the card nor the catalogue gave a title. "buy paper clips" with no
    // store becomes "Amazon Basics Paper Clips"; the startsWith test stops a brand already in the
    // name from being written twice. The store must be settled by now, because it picks the house
    // brand.
    if (title.isEmpty()) {
        const QString name = productNameOf(cardFirstText(card, {"text", "product_query"}));
        const QString house = brand.isEmpty() ? storeBrand(domain) : brand;
        title = house.isEmpty() || name.startsWith(house) ? name : house + u' ' + name;
        if (brand.isEmpty())
            brand = house;
    }
    // A search page is a store page too, but a pick stands for one product: its own page.
    if (url.isEmpty() || url.contains(QLatin1String("/s?")) || url.contains(QLatin1String("searchTerm=")))
        url = storeProductPage(domain, title);
    const QString candidateId = QStringLiteral("cand-") + id;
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
        {QStringLiteral("route"), cardRoute(domain)},
    };
    // Missing, fractional and non-numeric quantities read as 1 here, and zero or a negative one is
    // raised to 1 below, so the purchasable asks for at least one item.
    const qint64 quantity = card.value(QStringLiteral("quantity")).toInteger(1);
    QJsonObject purchasable{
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
    // No catalogue entry comes from a store with its own checkout, so the rail appears just for
    // cards that name such a store themselves.
    if (hasOwnCheckout(domain))
        purchasable.insert(QStringLiteral("payment_rail_summary"), cardPaymentRail(domain, price));
    return purchasable;
}

} // namespace orvane::engine
