/*
 * Checks an ECDSA signature over a payload with OpenSSL. The base64 text is decoded and must parse
 * as one DER signature, the raw public key is imported as a P-256 key, and only then is the
 * payload hashed and verified. Each step that fails ends the check with the same invalidSignature,
 * so the caller cannot tell from the error which one it was.
 */
#include "mandate/MandateSignature.h"

#include "foundation/strict/Strict.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

namespace orvane {

namespace {

constexpr qsizetype uncompressedPointBytes = 65;

// The four deleters let unique_ptr release the OpenSSL objects on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct SigFree {
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};

// A DER ECDSA-Sig-Value with nothing after it.
bool isDerSignature(const QByteArray& der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    const auto* end = p + der.size();
    // d2i_ECDSA_SIG moves p past the bytes it consumed, so p stops short of end when anything
    // trails the signature.
    std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    return sig && p == end;
}

// Only the uncompressed form: the application's keys are always written that way. The point
// must lie on P-256 (the import checks it).
std::unique_ptr<EVP_PKEY, PkeyFree> importPublicKey(const QByteArray& x963)
{
    // An uncompressed point is the marker 0x04 followed by two 32-byte coordinates: 1 + 32 + 32 =
    // 65. The size is tested first, so at(0) is never called on an empty array.
    if (x963.size() != uncompressedPointBytes || static_cast<unsigned char>(x963.at(0)) != 0x04)
        return nullptr;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return nullptr;
    // OpenSSL's name for the P-256 curve.
    char group[] = "prime256v1";
    QByteArray point = x963; // OSSL_PARAM wants a mutable pointer
    // The parameters hold pointers into group and point, not copies, so both buffers must stay
    // alive until EVP_PKEY_fromdata returns.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), static_cast<size_t>(point.size())),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) != 1)
        return nullptr;
    // The caller of EVP_PKEY_fromdata owns the new key; the unique_ptr takes it over here.
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

} // namespace

std::expected<void, MandateError> verifyMandateSignature(const QByteArray& payload, const QString& signature,
                                                         const QByteArray& publicKey)
{
    const auto bad = std::unexpected(MandateError::invalidSignature());

    const auto der = strict::base64Decode(signature);
    if (!der || !isDerSignature(*der))
        return bad;
    const auto key = importPublicKey(publicKey);
    if (!key)
        return bad;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1)
        return bad;
    const int verified = EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(der->constData()),
                                          static_cast<size_t>(der->size()),
                                          reinterpret_cast<const unsigned char*>(payload.constData()),
                                          static_cast<size_t>(payload.size()));
    // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and possibly a negative value for
    // other errors. Testing for "not zero" would take such an error for a match.
    if (verified != 1)
        return bad;
    return {};
}

} // namespace orvane
