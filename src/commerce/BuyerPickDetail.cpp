/*
 * Converts the product page content of a pick between JSON and the Buyer structs, in both
 * directions. A table per struct pairs JSON keys with members and marks them required or optional;
 * decode and encode share that table, so a key changed there changes both ways at once. The page's
 * table sits on top and takes the smaller structs as members, alone or in lists. BuyerPickFigure
 * departs from the pattern: two of its members are handled by hand after its table has run, so
 * that odd values leave them unset instead of failing the decode.
 */
#include "commerce/BuyerPickDetail.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// The strict members of a figure; `unit` and "value" are read by hand.
const auto kFigureFields = json::fields<BuyerPickFigure>(json::required("key", &BuyerPickFigure::key),
                                                         json::required("label", &BuyerPickFigure::label),
                                                         json::required("display", &BuyerPickFigure::display));

// Only the statement itself is required. A "figure_key" is not checked here against the keys of
// the page's figures, so a reader must cope with one that matches nothing.
const auto kInYourTermsFields = json::fields<BuyerInYourTerms>(
    json::optional("figure_key", &BuyerInYourTerms::figureKey), json::required("text", &BuyerInYourTerms::text),
    json::optional("belief", &BuyerInYourTerms::belief));

// With no required key, an empty object still decodes, leaving the members unset.
// "returns_deadline" is a plain string member, so the table does not parse it as a date.
const auto kBeforeYouBuyFields = json::fields<BuyerBeforeYouBuy>(
    json::optional("returns", &BuyerBeforeYouBuy::returns),
    json::optional("return_days", &BuyerBeforeYouBuy::returnDays),
    json::optional("returns_deadline", &BuyerBeforeYouBuy::returnsDeadline),
    json::optional("warranty", &BuyerBeforeYouBuy::warranty),
    json::optional("in_the_box", &BuyerBeforeYouBuy::inTheBox),
    json::optional("delivery", &BuyerBeforeYouBuy::delivery));

// "price" and "currency" are independent, so a row can carry an amount without saying which
// currency it is in.
const auto kAgainstRowFields = json::fields<BuyerAgainstRow>(
    json::required("name", &BuyerAgainstRow::name), json::required("status", &BuyerAgainstRow::status),
    json::optional("merchant", &BuyerAgainstRow::merchant), json::optional("price", &BuyerAgainstRow::price),
    json::optional("currency", &BuyerAgainstRow::currency),
    json::optional("purchased_at_ms", &BuyerAgainstRow::purchasedAtMs),
    json::optional("figures", &BuyerAgainstRow::figures));

// "rows" must be present while "fields" may be missing, so code that builds columns needs an
// answer for rows that arrive without column keys.
const auto kAgainstFields = json::fields<BuyerAgainstWhatYouHad>(
    json::optional("fields", &BuyerAgainstWhatYouHad::fields), json::required("rows", &BuyerAgainstWhatYouHad::rows));

const auto kThemeFields = json::fields<BuyerOwnerTheme>(json::required("sign", &BuyerOwnerTheme::sign),
                                                        json::required("text", &BuyerOwnerTheme::text),
                                                        json::optional("share", &BuyerOwnerTheme::share));

const auto kOwnersFields = json::fields<BuyerOwners>(json::optional("count", &BuyerOwners::count),
                                                     json::optional("rating", &BuyerOwners::rating),
                                                     json::optional("sources", &BuyerOwners::sources),
                                                     json::optional("themes", &BuyerOwners::themes),
                                                     json::optional("one_line", &BuyerOwners::oneLine));

// The pending flags are optional booleans with three states: a missing "owners_pending" stays
// unset and is not the same as false. Likewise an unset "figures" differs from an empty list, also
// when two pages are compared.
const auto kDetailFields = json::fields<BuyerPickDetail>(
    json::optional("merchant_domain", &BuyerPickDetail::merchantDomain),
    json::optional("title", &BuyerPickDetail::title), json::optional("category_label", &BuyerPickDetail::categoryLabel),
    json::optional("figures", &BuyerPickDetail::figures),
    json::optional("in_your_terms", &BuyerPickDetail::inYourTerms), json::optional("about", &BuyerPickDetail::about),
    json::optional("before_you_buy", &BuyerPickDetail::beforeYouBuy),
    json::optional("against_what_you_had", &BuyerPickDetail::againstWhatYouHad),
    json::optional("owners", &BuyerPickDetail::owners),
    json::optional("owners_pending", &BuyerPickDetail::ownersPending),
    json::optional("detail_pending", &BuyerPickDetail::detailPending),
    json::optional("offers", &BuyerPickDetail::offers),
    json::optional("offers_checked_at", &BuyerPickDetail::offersCheckedAt));

// Shared by decode and encode of a figure, so the hand-written half reads back the same keys it
// writes.
const QString kUnit = QStringLiteral("unit");
const QString kValue = QStringLiteral("value");

} // namespace

json::Decoded<BuyerPickFigure> BuyerPickFigure::decode(const QJsonValue& value)
{
    json::ObjectReader reader(value);
    BuyerPickFigure figure;
    // Fills key, label and display. "unit" and "value" are left out of the table because a wrong
    // type there must not count as an error.
    reader.readFields(kFigureFields, figure);
    // A missing key gives an undefined value, which is not a string, so absent, null and wrongly
    // typed units end the same way: unset. An empty string is a string and is kept as a present
    // unit.
    if (const QJsonValue unit = reader.object().value(kUnit); unit.isString())
        figure.unit = unit.toString();
    // A boolean is a yes-or-no figure and has no number, whatever a lenient reader would make of it.
    if (const QJsonValue number = reader.object().value(kValue); number.isDouble())
        figure.number = number.toDouble();
    // Closes the strict part: the two lenient members report nothing to the reader, so they cannot
    // affect the outcome. For example, "value": 12 gives 12.0, while "value": true or "12" leaves
    // number unset and the figure still decodes.
    return reader.finish(std::move(figure));
}

QJsonObject BuyerPickFigure::encode() const
{
    QJsonObject o = kFigureFields.encode(*this);
    // Tests presence, not content: an unset unit writes no key at all, rather than a null.
    if (unit)
        o.insert(kUnit, *unit);
    // A number of 0 is present and is written as 0. A figure that came in with "value": true goes
    // out without "value", so encoding does not always restore the original JSON.
    if (number)
        o.insert(kValue, *number);
    return o;
}

json::Decoded<BuyerInYourTerms> BuyerInYourTerms::decode(const QJsonValue& value)
{
    return kInYourTermsFields.decode(value);
}

QJsonObject BuyerInYourTerms::encode() const
{
    return kInYourTermsFields.encode(*this);
}

json::Decoded<BuyerBeforeYouBuy> BuyerBeforeYouBuy::decode(const QJsonValue& value)
{
    return kBeforeYouBuyFields.decode(value);
}

QJsonObject BuyerBeforeYouBuy::encode() const
{
    return kBeforeYouBuyFields.encode(*this);
}

json::Decoded<BuyerAgainstRow> BuyerAgainstRow::decode(const QJsonValue& value)
{
    return kAgainstRowFields.decode(value);
}

QJsonObject BuyerAgainstRow::encode() const
{
    return kAgainstRowFields.encode(*this);
}

json::Decoded<BuyerAgainstWhatYouHad> BuyerAgainstWhatYouHad::decode(const QJsonValue& value)
{
    return kAgainstFields.decode(value);
}

QJsonObject BuyerAgainstWhatYouHad::encode() const
{
    return kAgainstFields.encode(*this);
}

json::Decoded<BuyerOwnerTheme> BuyerOwnerTheme::decode(const QJsonValue& value)
{
    return kThemeFields.decode(value);
}

QJsonObject BuyerOwnerTheme::encode() const
{
    return kThemeFields.encode(*this);
}

json::Decoded<BuyerOwners> BuyerOwners::decode(const QJsonValue& value)
{
    return kOwnersFields.decode(value);
}

QJsonObject BuyerOwners::encode() const
{
    return kOwnersFields.encode(*this);
}

json::Decoded<BuyerPickDetail> BuyerPickDetail::decode(const QJsonValue& value)
{
    return kDetailFields.decode(value);
}

QJsonObject BuyerPickDetail::encode() const
{
    return kDetailFields.encode(*this);
}

} // namespace orvane
