// Opening and verifying a signed mandate: the order of the steps decides which error is reported.
#include "mandate/MandateSignature.h"
#include "mandate/PurchaseMandate.h"
#include "mandate/SignedPurchaseMandate.h"

namespace orvane {

std::expected<PurchaseMandate, MandateError> PurchaseMandate::open(const SignedPurchaseMandate& signedMandate,
                                                                   const QByteArray& trustedPublicKey, qint64 now,
                                                                   LoopbackAudience loopback)
{
    // A text of more UTF-16 units than the limit has at least as many UTF-8 bytes: refused
    // before it is even converted.
    if (signedMandate.signedPayload.size() > maximumPayloadBytes)
        return std::unexpected(MandateError::invalidPayload());
    const QByteArray payload = signedMandate.signedPayload.toUtf8();
    if (payload.size() > maximumPayloadBytes)
        return std::unexpected(MandateError::invalidPayload());

    auto mandate = json::decodeBytes<PurchaseMandate>(payload);
    if (!mandate)
        return std::unexpected(MandateError::invalidPayload());
    // The payload must be the mandate's own canonical text, byte for byte: no other key order,
    // spacing, escape, number form, extra key or left-out optional.
    if (const auto canonical = mandate->canonicalJSON(); !canonical || *canonical != payload)
        return std::unexpected(MandateError::invalidPayload());

    if (auto signature = verifyMandateSignature(payload, signedMandate.signature, trustedPublicKey); !signature)
        return std::unexpected(signature.error());
    if (auto valid = mandate->validate(now, loopback); !valid)
        return std::unexpected(valid.error());
    return std::move(*mandate);
}

std::expected<PurchaseMandate, MandateError> PurchaseMandate::verify(const SignedPurchaseMandate& signedMandate,
                                                                     const QByteArray& trustedPublicKey,
                                                                     const PurchaseMandate& expected, qint64 now,
                                                                     LoopbackAudience loopback)
{
    auto mandate = open(signedMandate, trustedPublicKey, now, loopback);
    if (!mandate)
        return mandate;
    // An `expected` that has no canonical text cannot be the mandate that was signed.
    const auto opened = mandate->canonicalJSON();
    const auto wanted = expected.canonicalJSON();
    if (!opened || !wanted || *opened != *wanted)
        return std::unexpected(MandateError::purchaseMismatch());
    return mandate;
}

} // namespace orvane
