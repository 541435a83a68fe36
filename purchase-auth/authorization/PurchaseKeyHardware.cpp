/*
 * Makes P-256 keys with OpenSSL, converts them to PKCS#8 bytes and back, and signs with them;
 * live() joins these functions and the keychain calls into one PurchaseKeyHardware value. No key
 * object outlives a call: creation hands the private key out as a blob, and signing rebuilds the
 * key from that blob each time. A failing OpenSSL step comes back as the one unavailable error, so
 * callers cannot tell which step it was.
 */
#include "authorization/PurchaseKeyHardware.h"

#include "authorization/HostKeychain.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace orvane {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct Pkcs8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

std::unexpected<MandateError> unavailable()
{
    return std::unexpected(MandateError::unavailable());
}

// OpenSSL reports the curve under the name prime256v1 even for a key generated as "P-256", so that
// is the name to compare with. Any other curve or key type gives false.
bool isP256(EVP_PKEY* key)
{
    if (!EVP_PKEY_is_a(key, "EC"))
        return false;
    char group[64] = {};
    std::size_t length = 0;
    if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length))
        return false;
    return QByteArray(group, static_cast<qsizetype>(length)) == "prime256v1";
}

// PKCS#8 DER; the temporary buffer is wiped.
std::optional<QByteArray> privateKeyBlob(EVP_PKEY* key)
{
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Free> info(EVP_PKEY2PKCS8(key));
    if (!info)
        return std::nullopt;
    // A null pointer makes the encoder allocate the buffer itself, so it has to be freed here.
    unsigned char* der = nullptr;
    const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der);
    if (length <= 0)
        return std::nullopt;
    QByteArray blob(reinterpret_cast<const char*>(der), length);
    // The blob already holds its own copy of the bytes, so the buffer can be wiped and freed now,
    // but not earlier.
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    return blob;
}

Pkey keyFromBlob(const QByteArray& blob)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.constData());
    const unsigned char* cursor = bytes;
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Free> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, blob.size()));
    // The parser moves the cursor past what it consumed. A blob with one extra byte at the end
    // leaves the cursor one short and is refused, so only an exact encoding is accepted.
    if (!info || cursor != bytes + blob.size())
        return nullptr;
    Pkey key(EVP_PKCS82PKEY(info.get()));
    if (!key || !isP256(key.get()))
        return nullptr;
    return key;
}

std::expected<PurchaseKeyHardware::CreatedKey, MandateError> createSoftwareKey()
{
    // Without a login keychain the key could not be kept: that is this platform's "no Secure Enclave".
    if (!HostKeychain::login())
        return unavailable();
    Pkey key(EVP_EC_gen("P-256"));
    if (!key)
        return unavailable();
    unsigned char point[65];
    std::size_t length = 0;
    // An uncompressed point is 1 + 32 + 32 = 65 bytes and starts with 0x04. A compressed one would
    // have 33 bytes and fail the length test.
    if (!EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length)
        || length != sizeof point || point[0] != 0x04)
        return unavailable();
    auto blob = privateKeyBlob(key.get());
    if (!blob)
        return unavailable();
    return PurchaseKeyHardware::CreatedKey{QByteArray(reinterpret_cast<const char*>(point), sizeof point),
                                           std::move(*blob)};
}

std::expected<QByteArray, MandateError> signWithSoftwareKey(const QByteArray& payload, const QByteArray& blob)
{
    Pkey key = keyFromBlob(blob);
    if (!key)
        return unavailable();
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return unavailable();
    const auto* data = reinterpret_cast<const unsigned char*>(payload.constData());
    std::size_t length = 0;
    // With a null output this call only reports the largest possible signature size. DER
    // signatures vary in length, so the second call sets the real length and the array is cut to
    // it.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, data, payload.size()) != 1)
        return unavailable();
    QByteArray der(static_cast<qsizetype>(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &length, data, payload.size()) != 1)
        return unavailable();
    der.truncate(static_cast<qsizetype>(length));
    return der;
}

} // namespace

PurchaseKeyHardware PurchaseKeyHardware::live(const QString& service, const QString& account)
{
    PurchaseKeyHardware hardware;
    hardware.createKey = createSoftwareKey;
    hardware.sign = signWithSoftwareKey;
    // The lambdas capture copies of both strings, so the returned value may outlive the arguments.
    hardware.read = [service, account] { return HostKeychain::read(service, account); };
    hardware.write = [service, account](const QByteArray& data, bool replacing) {
        return HostKeychain::store(data, service, account, replacing);
    };
    hardware.remove = [service, account] { return HostKeychain::deleteItem(service, account); };
    return hardware;
}

} // namespace orvane
