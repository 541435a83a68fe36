/*
 * Keeps one user's purchase key as a JSON record behind the PurchaseKeyHardware operations, and
 * signs enrollment proofs and mandates with it. The usual order is enroll(), registration by the
 * caller, confirmRegistered(), then signPurchase() with terms, which refuses with notEnrolled
 * until the confirmation is stored. Records are loaded afresh through loadStored(), or through
 * loadOwn() where a record for another audience must count as none. Signatures leave through
 * signPayload(), which verifies them first. setAside() makes the stored key unusable for signing,
 * so the next enroll() starts over with a new one.
 */
#include "authorization/PurchaseSigningKey.h"

#include "mandate/MandateFormat.h"
#include "mandate/MandateSignature.h"

#include "foundation/strict/Strict.h"
#include "foundation/strict/TextOrder.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace orvane {

namespace {

std::unexpected<MandateError> fail(MandateError error)
{
    return std::unexpected(error);
}

} // namespace

QByteArray StoredPurchaseKey::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("enrollment"), enrollment.encode());
    o.insert(QStringLiteral("keyBlob"), QString::fromLatin1(keyBlob.toBase64()));
    QJsonArray ids;
    for (const QUuid& id : replaces)
        ids.append(strict::uuidString(id));
    o.insert(QStringLiteral("replaces"), ids);
    if (registered)
        o.insert(QStringLiteral("registered"), *registered);
    if (keyVersion)
        o.insert(QStringLiteral("keyVersion"), QJsonValue(*keyVersion));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

json::Decoded<StoredPurchaseKey> StoredPurchaseKey::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    StoredPurchaseKey record;
    r.read(QStringLiteral("enrollment"), record.enrollment);
    QString blob;
    r.read(QStringLiteral("keyBlob"), blob);
    // The base64 is decoded only while the reads so far succeeded, so an earlier failure is not
    // followed by a second one about a blob that was never read.
    if (r.ok()) {
        if (auto bytes = strict::base64Decode(blob))
            record.keyBlob = *bytes;
        else
            r.fail(QStringLiteral("keyBlob"), QStringLiteral("standard base64"));
    }
    QList<QString> ids;
    r.read(QStringLiteral("replaces"), ids);
    // Stops at the first text that is no UUID; one bad entry fails the whole record instead of
    // being dropped from the list.
    for (const QString& text : ids) {
        if (!r.ok())
            break;
        if (auto id = strict::parseUuid(text))
            record.replaces.append(*id);
        else
            r.fail(QStringLiteral("replaces"), QStringLiteral("UUID text"));
    }
    r.read(QStringLiteral("registered"), record.registered);
    r.read(QStringLiteral("keyVersion"), record.keyVersion);
    return r.finish(std::move(record));
}

// Both wirings use the same service and differ only in the account: the main one depends on the
// user alone, the earlier one on audience and user.
PurchaseSigningKey::PurchaseSigningKey(const QUuid& userID, const QString& audience, LoopbackAudience loopback)
    : PurchaseSigningKey(userID, audience, PurchaseKeyHardware::live(QString::fromLatin1(service), account(userID)),
                         loopback,
                         PurchaseKeyHardware::live(QString::fromLatin1(service), accountForAudience(userID, audience)))
{
}

PurchaseSigningKey::PurchaseSigningKey(const QUuid& userID, const QString& audience, PurchaseKeyHardware hardware,
                                       LoopbackAudience loopback, std::optional<PurchaseKeyHardware> earlier)
    : m_userID(userID)
    , m_loopback(loopback)
    , m_audience(audience)
    , m_hardware(std::move(hardware))
    , m_earlier(std::move(earlier))
{
}

QString PurchaseSigningKey::account(const QUuid& userID)
{
    const QString text = mandate_format::lowercaseUuidText(userID);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString PurchaseSigningKey::accountForAudience(const QUuid& userID, const QString& audience)
{
    const QString text = audience + QLatin1Char(':') + mandate_format::lowercaseUuidText(userID);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Gives back the bytes it moved, so loadStored() can go on decoding without a second read. Without
// an earlier wiring or an earlier record the result is empty, not an error.
std::expected<std::optional<QByteArray>, MandateError> PurchaseSigningKey::moveEarlierRecord() const
{
    if (!m_earlier)
        return std::nullopt;
    auto earlier = m_earlier->read();
    if (!earlier)
        return fail(earlier.error());
    if (!*earlier)
        return std::nullopt;
    // Written in its new place before the old one goes: a failure in between leaves two copies, never none. A copy
    // left behind is never read again, as the account's record is found first.
    if (auto written = m_hardware.write(**earlier, false); !written)
        return fail(written.error());
    (void)m_earlier->remove();
    return earlier;
}

std::expected<std::optional<StoredPurchaseKey>, MandateError> PurchaseSigningKey::loadStored() const
{
    auto data = m_hardware.read();
    if (!data)
        return fail(data.error());
    // The earlier place is consulted only when the read succeeded and found nothing. A failed read
    // has already returned its error, so a keychain that cannot be read is not mistaken for a
    // missing record.
    if (!*data) {
        data = moveEarlierRecord();
        if (!data)
            return fail(data.error());
        if (!*data)
            return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(**data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(MandateError::invalidPayload());
    // A top-level array is passed on as an array, because document.object() would turn it into an
    // empty object and hide what was stored.
    auto record = StoredPurchaseKey::decode(document.isObject() ? QJsonValue(document.object())
                                                                : QJsonValue(document.array()));
    if (!record)
        return fail(MandateError::invalidPayload());
    // The record must itself name this user; being found under the user's account is not enough.
    if (record->enrollment.userID != m_userID)
        return fail(MandateError::invalidPayload());
    return std::move(*record);
}

// Errors pass through unchanged, while a record for another audience looks like no record.
// enroll() and confirmRegistered() call loadStored() instead; enroll() has to know that such a
// record exists in order to overwrite it.
std::expected<std::optional<StoredPurchaseKey>, MandateError> PurchaseSigningKey::loadOwn() const
{
    auto record = loadStored();
    if (record && *record && !strict::textEqual((*record)->enrollment.audience, m_audience))
        return std::nullopt;
    return record;
}

std::expected<std::optional<PurchaseKeyEnrollment>, MandateError> PurchaseSigningKey::localEnrollment() const
{
    auto record = loadOwn();
    if (!record)
        return fail(record.error());
    if (!*record)
        return std::nullopt;
    return (*record)->enrollment;
}

std::expected<std::optional<PurchaseKeyEnrollment>, MandateError> PurchaseSigningKey::registeredEnrollment() const
{
    auto record = loadOwn();
    if (!record)
        return fail(record.error());
    // Comparing an empty optional with a value gives unequal, so a record without the registered
    // flag or without a key version is treated like an unconfirmed or outdated one.
    if (!*record || (*record)->registered != true || (*record)->keyVersion != currentKeyVersion)
        return std::nullopt;
    return (*record)->enrollment;
}

// Shared by enrollment proofs and mandates. The version test comes before the key is touched, so a
// record that was set aside, having no version, gives notEnrolled.
std::expected<SignedPurchaseMandate, MandateError> PurchaseSigningKey::signPayload(
    const QByteArray& text, const StoredPurchaseKey& record) const
{
    if (record.keyVersion != currentKeyVersion)
        return fail(MandateError::notEnrolled());
    auto der = m_hardware.sign(text, record.keyBlob);
    if (!der)
        return fail(der.error());
    const QString signature = QString::fromLatin1(der->toBase64());
    // Never hand out a signature that the host would not accept with the enrolled key.
    if (!verifyMandateSignature(text, signature, record.enrollment.publicKey))
        return fail(MandateError::invalidSignature());
    return SignedPurchaseMandate{QString::fromUtf8(text), signature};
}

// The new key must sign its own enrollment before anything is written, so a failure in creating or
// trying it leaves the stored record as it was. The caller gets the registration only after the
// write succeeded.
std::expected<PurchaseKeyRegistration, MandateError> PurchaseSigningKey::enroll() const
{
    auto existing = loadStored();
    if (!existing)
        return fail(existing.error());

    // A record made for another audience (the server's address changed) is replaced, not kept beside the new key; the
    // device ids it names are that server's.
    const bool own = *existing && strict::textEqual((*existing)->enrollment.audience, m_audience);
    if (own && (*existing)->keyVersion == currentKeyVersion) {
        const StoredPurchaseKey& record = **existing;
        // Failures in this block are not returned: control falls through to the creation of a new
        // key.
        if (const auto text = record.enrollment.canonicalJSON()) {
            if (auto proof = signPayload(*text, record))
                return PurchaseKeyRegistration{record.enrollment, std::move(*proof), record.replaces};
        }
        // A key that no longer signs is replaced like one of an older version.
    }

    auto created = m_hardware.createKey();
    if (!created)
        return fail(created.error());

    StoredPurchaseKey record;
    // Each new key gets a fresh random device id, which tells its enrollment apart from that of
    // the key it replaces.
    record.enrollment = PurchaseKeyEnrollment{m_userID, m_audience, QUuid::createUuid(), created->publicKey};
    record.keyBlob = created->blob;
    record.keyVersion = currentKeyVersion;
    const auto text = record.enrollment.canonicalJSON();
    if (!text)
        return fail(text.error());
    auto proof = signPayload(*text, record);
    if (!proof)
        return fail(proof.error());

    // The list grows until a confirmation clears it. If key A is replaced by B and B by C with no
    // confirmation in between, B's record lists A and C's lists A and B, so the caller still
    // learns of both.
    if (own) {
        record.replaces = (*existing)->replaces;
        record.replaces.append((*existing)->enrollment.deviceID);
    }
    // The replacing flag follows whether any record was found, including one for another audience,
    // since that occupies the same account.
    if (auto written = m_hardware.write(record.encode(), existing->has_value()); !written)
        return fail(written.error());
    return PurchaseKeyRegistration{record.enrollment, std::move(*proof), record.replaces};
}

// The whole enrollment is compared, not just the user. A confirmation that arrives after another
// enroll() has stored a new key therefore gives purchaseMismatch and does not mark the new key as
// registered.
std::expected<void, MandateError> PurchaseSigningKey::confirmRegistered(const PurchaseKeyEnrollment& enrollment) const
{
    auto loaded = loadStored();
    if (!loaded)
        return fail(loaded.error());
    if (!*loaded)
        return fail(MandateError::purchaseMismatch());
    StoredPurchaseKey record = std::move(**loaded);
    if (record.enrollment != enrollment)
        return fail(MandateError::purchaseMismatch());
    // Confirming the same enrollment again succeeds without another keychain write.
    if (record.replaces.isEmpty() && record.registered == true)
        return {};
    record.replaces.clear();
    record.registered = true;
    return m_hardware.write(record.encode(), true);
}

std::expected<SignedPurchaseMandate, MandateError> PurchaseSigningKey::signPurchase(const PurchaseTerms& terms,
                                                                                    const QUuid& nonce,
                                                                                    qint64 now) const
{
    // Demands a confirmed record, then builds the mandate from that enrollment. The other overload
    // loads the record again and compares the device id, so a key replaced in between gives
    // purchaseMismatch.
    auto enrollment = registeredEnrollment();
    if (!enrollment)
        return fail(enrollment.error());
    if (!*enrollment)
        return fail(MandateError::notEnrolled());
    auto mandate = PurchaseMandate::make(terms, **enrollment, nonce, now + PurchaseMandate::executorSigningLifetime);
    if (!mandate)
        return fail(mandate.error());
    return signPurchase(*mandate, now);
}

std::expected<SignedPurchaseMandate, MandateError> PurchaseSigningKey::signPurchase(const PurchaseMandate& mandate,
                                                                                    qint64 now) const
{
    // Validation comes first, so an invalid mandate is refused before the keychain is read.
    if (auto valid = mandate.validate(now, m_loopback); !valid)
        return fail(valid.error());
    auto loaded = loadOwn();
    if (!loaded)
        return fail(loaded.error());
    // A current key version is enough here; the registered flag is asked for by the overload that
    // takes terms.
    if (!*loaded || (*loaded)->keyVersion != currentKeyVersion)
        return fail(MandateError::notEnrolled());
    const StoredPurchaseKey& record = **loaded;
    // The mandate holds its ids as text, so the UUIDs are put into the same lower-case form before
    // comparing. User, audience and device must all agree with this key.
    if (!strict::textEqual(mandate.userID, mandate_format::lowercaseUuidText(m_userID))
        || !strict::textEqual(mandate.audience, m_audience)
        || !strict::textEqual(mandate.deviceID, mandate_format::lowercaseUuidText(record.enrollment.deviceID)))
        return fail(MandateError::purchaseMismatch());
    const auto text = mandate.canonicalJSON();
    if (!text)
        return fail(text.error());
    return signPayload(*text, record);
}

// The key blob, device id and replaces list stay in the record. The next enroll() finds no current
// version, creates a key and appends this device id to the list it carries over.
std::expected<void, MandateError> PurchaseSigningKey::setAside() const
{
    auto loaded = loadOwn();
    if (!loaded)
        return fail(loaded.error());
    if (!*loaded)
        return {};
    // Without a key version the record no longer signs and enroll() makes the next key in its place.
    StoredPurchaseKey record = std::move(**loaded);
    record.registered.reset();
    record.keyVersion.reset();
    return m_hardware.write(record.encode(), true);
}

std::expected<void, MandateError> PurchaseSigningKey::removeLocalEnrollment() const
{
    // The earlier record has to go first. If the main one were removed and this step then failed,
    // the next loadStored() would find the earlier copy and move it back into place.
    if (m_earlier) {
        if (auto removed = m_earlier->remove(); !removed)
            return removed;
    }
    return m_hardware.remove();
}

} // namespace orvane
