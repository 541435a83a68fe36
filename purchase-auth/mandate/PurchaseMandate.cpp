/*
 * Builds, checks and serializes the mandate that binds one purchase to a user, device, run and
 * expiry. PurchaseTerms and a key enrollment go through make to become a mandate, whose
 * canonicalJSON gives the bytes that are signed. In the other direction, decode reads the fields
 * back, open compares their canonical text with the payload, and validate judges their content.
 * The rules about the purchase itself sit in one template, so terms that are not yet a mandate and
 * a finished mandate meet the same ones.
 */
#include "mandate/PurchaseMandate.h"

#include "mandate/CanonicalJson.h"
#include "mandate/MandateFormat.h"

#include "foundation/text/UnicodeText.h"

namespace orvane {

namespace fmt = mandate_format;

// Copies the values without judging them, so a mandate made here may still fail validate or
// canonicalJSON. The UUIDs become lower-case text, the only spelling validate accepts.
PurchaseMandate PurchaseMandate::make(const QUuid& userID, const QString& audience, const QUuid& deviceID,
                                      const QUuid& runID, const QString& merchantOrigin,
                                      const std::optional<QString>& productID, const std::optional<QString>& variantID,
                                      const QString& title, const QString& options, qint64 quantity,
                                      const QString& confirmedTotal, const QString& confirmedGrandTotal,
                                      const QString& unitPrice, const QString& currency, const QUuid& nonce,
                                      qint64 expiresAt)
{
    PurchaseMandate m;
    m.purpose = QString::fromLatin1(purposeV1);
    m.userID = fmt::lowercaseUuidText(userID);
    m.audience = audience;
    m.deviceID = fmt::lowercaseUuidText(deviceID);
    m.runID = fmt::lowercaseUuidText(runID);
    m.merchantOrigin = merchantOrigin;
    m.productID = productID;
    m.variantID = variantID;
    m.title = title;
    m.options = options;
    m.quantity = quantity;
    m.confirmedTotal = confirmedTotal;
    m.confirmedGrandTotal = confirmedGrandTotal;
    m.unitPrice = unitPrice;
    m.currency = currency;
    m.nonce = fmt::lowercaseUuidText(nonce);
    m.expiresAt = expiresAt;
    return m;
}

std::expected<PurchaseMandate, MandateError> PurchaseMandate::make(const PurchaseTerms& terms,
                                                                   const PurchaseKeyEnrollment& enrollment,
                                                                   const QUuid& nonce, qint64 expiresAt)
{
    // Checked before the conversion below because QUuid::fromString returns a null UUID for text
    // it cannot parse, which would bind the mandate to an all-zero run.
    if (!fmt::isLowercaseUuidText(terms.runID))
        return std::unexpected(MandateError::invalidPayload());
    return make(enrollment.userID, enrollment.audience, enrollment.deviceID, QUuid::fromString(terms.runID),
                terms.merchantOrigin, terms.productID, terms.variantID, terms.title, terms.options, terms.quantity,
                terms.confirmedTotal, terms.confirmedGrandTotal, terms.unitPrice, terms.currency, nonce, expiresAt);
}

// Gathers every field as a fragment in three groups: plain text, the two optional identifiers and
// the two integers. The map orders them, so the grouping does not show in the result. A field
// added to the mandate must be added here too, or the signature will not cover it.
std::expected<QByteArray, MandateError> PurchaseMandate::canonicalJSON() const
{
    const auto malformed = std::unexpected(MandateError::invalidPayload());
    auto fragments = canonicalJSONFields({
        {QStringLiteral("purpose"), purpose},
        {QStringLiteral("user_id"), userID},
        {QStringLiteral("audience"), audience},
        {QStringLiteral("device_id"), deviceID},
        {QStringLiteral("run_id"), runID},
        {QStringLiteral("merchant_origin"), merchantOrigin},
        {QStringLiteral("title"), title},
        {QStringLiteral("options"), options},
        {QStringLiteral("confirmed_total"), confirmedTotal},
        {QStringLiteral("confirmed_grand_total"), confirmedGrandTotal},
        {QStringLiteral("unit_price"), unitPrice},
        {QStringLiteral("currency"), currency},
        {QStringLiteral("nonce"), nonce},
    });
    if (!fragments)
        return malformed;
    for (const auto& [key, value] :
         {std::pair{QStringLiteral("product_id"), &productID}, std::pair{QStringLiteral("variant_id"), &variantID}}) {
        // Here value points to an optional: *value is the optional and **value its text. An absent
        // identifier is written as null and not left out, so the text has the same 17 keys for
        // every mandate, and an absent identifier differs from an empty one, which is written as
        // "".
        if (!*value) {
            fragments->emplace(key, QByteArrayLiteral("null"));
            continue;
        }
        auto fragment = canonicalJSONString(**value);
        if (!fragment)
            return malformed;
        fragments->emplace(key, std::move(*fragment));
    }
    // Integers go in without quotes: a quantity of 2 is written as "quantity":2.
    fragments->emplace(QStringLiteral("quantity"), canonicalJSONInteger(quantity));
    fragments->emplace(QStringLiteral("expires_at"), canonicalJSONInteger(expiresAt));
    auto text = canonicalJSONObject(*fragments);
    if (!text)
        return malformed;
    return std::move(*text);
}

namespace {

// The purchase a mandate binds, whether read from a mandate or from the terms that are to become one: both name these
// fields alike.
template <class Purchase>
bool purchaseValid(const Purchase& p)
{
    // A lone or reversed surrogate has no UTF-8 form, so it could never be signed as it stands.
    for (const QString* text : {&p.merchantOrigin, &p.title, &p.options, &p.confirmedTotal, &p.confirmedGrandTotal,
                                &p.unitPrice, &p.currency})
        if (!text->isValidUtf16())
            return false;
    for (const auto* id : {&p.productID, &p.variantID}) {
        if (!*id)
            continue;
        // scalarCount takes a lone surrogate as one scalar, so the count alone would not catch
        // malformed text and validity is tested separately. An absent identifier is accepted, but
        // a present one must not be empty.
        const qsizetype n = fmt::scalarCount(**id);
        if (!(*id)->isValidUtf16() || n < 1 || n > PurchaseMandate::maximumIdentifierScalars)
            return false;
    }
    if (!fmt::isOriginText(p.merchantOrigin))
        return false;
    // The limits count scalar values, not UTF-16 units: an emoji outside the basic plane takes two
    // units but counts once.
    if (fmt::scalarCount(p.title) > PurchaseMandate::maximumTextScalars
        || fmt::scalarCount(p.options) > PurchaseMandate::maximumTextScalars)
        return false;
    // Without a product identifier the title is all that names the product, so it must then hold
    // something other than white space.
    if (!p.productID && fmt::isBlank(p.title))
        return false;
    if (p.quantity < PurchaseMandate::minimumQuantity || p.quantity > PurchaseMandate::maximumQuantity)
        return false;
    // Both totals must be above zero, whereas the unit price below may be "0.00".
    for (const QString* total : {&p.confirmedTotal, &p.confirmedGrandTotal})
        if (!fmt::isTotalText(*total))
            return false;
    return fmt::isMoneyText(p.unitPrice) && fmt::isCurrencyText(p.currency);
}

} // namespace

// Accepts a mandate only while now < expiresAt <= now + maximumLifetime. With now at 1000, an
// expiry of 1000 is already over; one too far ahead is reported as expired too. The fields come
// before the time, so a malformed mandate gives invalidPayload even when it has also run out.
std::expected<void, MandateError> PurchaseMandate::validate(qint64 now, LoopbackAudience loopback) const
{
    const auto malformed = std::unexpected(MandateError::invalidPayload());

    // Covers the text fields that purchaseValid does not look at, since terms have no purpose,
    // user, audience, device or nonce to check there.
    for (const QString* text : {&purpose, &userID, &audience, &deviceID, &runID, &nonce})
        if (!text->isValidUtf16())
            return malformed;
    if (purpose != QLatin1String(purposeV1))
        return malformed;
    for (const QString* id : {&userID, &deviceID, &runID, &nonce})
        if (!fmt::isLowercaseUuidText(*id))
            return malformed;
    if (!fmt::isAudienceText(audience, loopback) || !purchaseValid(*this))
        return malformed;

    // The distance is taken unsigned: `now + maximumLifetime` could overflow near the 64-bit limit.
    if (!(now < expiresAt)
        || static_cast<quint64>(expiresAt) - static_cast<quint64>(now) > static_cast<quint64>(maximumLifetime))
        return std::unexpected(MandateError::expired());
    // The unsigned difference is exact because now < expiresAt was tested first: -1 and 1 give 2
    // after wrapping, while an expiry before now would have wrapped to a huge distance.
    return {};
}

// Judges terms before a mandate is made from them. It adds the display rules for title and options
// to the shared purchase rules; the run identifier is left to make.
bool PurchaseMandate::purchaseFieldsValid(const PurchaseTerms& terms)
{
    // The title and options are shown to the user before they are signed: text that reorders itself or hides in a
    // control character would show one purchase and bind another.
    for (const QString* text : {&terms.title, &terms.options}) {
        for (const char32_t c : text->toUcs4()) {
            // Refuses the C0 controls, tab and line feed among them, then U+007F to U+009F, then
            // the direction controls. A no-break space, U+00A0, is the first value past the second
            // range and passes.
            if (c < 0x20 || (c >= 0x7F && c < 0xA0) || isDirectionControl(c))
                return false;
        }
    }
    return purchaseValid(terms);
}

// Gives a JSON object with the same key names as canonicalJSON. Bytes serialized from it are not
// the signed text; those come from canonicalJSON alone.
QJsonObject PurchaseMandate::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("purpose"), purpose);
    json::put(o, QStringLiteral("user_id"), userID);
    json::put(o, QStringLiteral("audience"), audience);
    json::put(o, QStringLiteral("device_id"), deviceID);
    json::put(o, QStringLiteral("run_id"), runID);
    json::put(o, QStringLiteral("merchant_origin"), merchantOrigin);
    json::put(o, QStringLiteral("product_id"), productID);
    json::put(o, QStringLiteral("variant_id"), variantID);
    json::put(o, QStringLiteral("title"), title);
    json::put(o, QStringLiteral("options"), options);
    json::put(o, QStringLiteral("quantity"), quantity);
    json::put(o, QStringLiteral("confirmed_total"), confirmedTotal);
    json::put(o, QStringLiteral("confirmed_grand_total"), confirmedGrandTotal);
    json::put(o, QStringLiteral("unit_price"), unitPrice);
    json::put(o, QStringLiteral("currency"), currency);
    json::put(o, QStringLiteral("nonce"), nonce);
    json::put(o, QStringLiteral("expires_at"), expiresAt);
    return o;
}

// Reads the fields without judging their content, which is left to validate. The key names must
// match those in canonicalJSON: open decodes a signed payload here and writes it out again for
// comparison, so a name changed in only one place would make it refuse every mandate as
// invalidPayload.
json::Decoded<PurchaseMandate> PurchaseMandate::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    PurchaseMandate m;
    r.read(QStringLiteral("purpose"), m.purpose);
    r.read(QStringLiteral("user_id"), m.userID);
    r.read(QStringLiteral("audience"), m.audience);
    r.read(QStringLiteral("device_id"), m.deviceID);
    r.read(QStringLiteral("run_id"), m.runID);
    r.read(QStringLiteral("merchant_origin"), m.merchantOrigin);
    r.read(QStringLiteral("product_id"), m.productID);
    r.read(QStringLiteral("variant_id"), m.variantID);
    r.read(QStringLiteral("title"), m.title);
    r.read(QStringLiteral("options"), m.options);
    r.read(QStringLiteral("quantity"), m.quantity);
    r.read(QStringLiteral("confirmed_total"), m.confirmedTotal);
    r.read(QStringLiteral("confirmed_grand_total"), m.confirmedGrandTotal);
    r.read(QStringLiteral("unit_price"), m.unitPrice);
    r.read(QStringLiteral("currency"), m.currency);
    r.read(QStringLiteral("nonce"), m.nonce);
    r.read(QStringLiteral("expires_at"), m.expiresAt);
    return r.finish(std::move(m));
}

QString PurchaseMandate::approvalReason() const
{
    return QStringLiteral("Approve up to ") + currency + u' ' + confirmedGrandTotal
           + QStringLiteral(" including shipping and tax at ") + merchantOrigin;
}

} // namespace orvane
