// Feeds arbitrary bytes to PurchaseMandate::open, both as a JSON envelope and as a payload that the
// harness signs itself, so the checks after the signature are reached too.

#include "mandate/PurchaseMandate.h"
#include "mandate/SignedPurchaseMandate.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>

using namespace orvane;

namespace {

constexpr qint64 now = 1767228600;

struct HarnessKey {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    QByteArray publicKey;

    HarnessKey()
    {
        unsigned char point[65];
        size_t length = 0;
        if (!pkey
            || EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length)
                   != 1)
            std::abort();
        publicKey = QByteArray(reinterpret_cast<const char*>(point), static_cast<qsizetype>(length));
    }

    QString sign(const QByteArray& bytes) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char der[80];
        size_t length = sizeof der;
        if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey) != 1
            || EVP_DigestSign(ctx, der, &length, reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<size_t>(bytes.size()))
                   != 1)
            std::abort();
        EVP_MD_CTX_free(ctx);
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(der), static_cast<qsizetype>(length)).toBase64());
    }
};

const HarnessKey& harnessKey()
{
    static const HarnessKey key;
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const HarnessKey& key = harnessKey();

    // 1. The bytes as the envelope the browser extension sends.
    if (auto envelope = json::decodeBytes<SignedPurchaseMandate>(input)) {
        (void)PurchaseMandate::open(*envelope, key.publicKey, now);
        (void)PurchaseMandate::open(*envelope, input.left(65), now);
    }

    // 2. The bytes as a payload with a valid signature over them.
    const QString payload = QString::fromUtf8(input);
    const QByteArray payloadBytes = payload.toUtf8();
    const SignedPurchaseMandate signedPayload{payload, key.sign(payloadBytes)};
    const auto opened = PurchaseMandate::open(signedPayload, key.publicKey, now);
    if (opened) {
        // Only a payload that is its own canonical text and validates may open.
        const auto canonical = opened->canonicalJSON();
        if (!canonical || *canonical != payloadBytes || !opened->validate(now))
            std::abort();
    }

    // 3. Whatever decodes writes a canonical text that reads back to the same text, or has text
    //    with no canonical form (a lone surrogate from a \u escape), which never validates.
    if (auto mandate = json::decodeBytes<PurchaseMandate>(payloadBytes)) {
        const auto canonical = mandate->canonicalJSON();
        if (!canonical) {
            const auto valid = mandate->validate(now);
            if (valid || valid.error() != MandateError::invalidPayload())
                std::abort();
            return 0;
        }
        auto again = json::decodeBytes<PurchaseMandate>(*canonical);
        if (!again || again->canonicalJSON() != canonical)
            std::abort();
        (void)mandate->validate(now);
    }
    return 0;
}
