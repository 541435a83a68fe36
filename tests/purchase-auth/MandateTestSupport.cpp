/*
 * Supplies the mandate tests with real P-256 signatures, a fixed example mandate, fixture files
 * and readable error output. The signing helpers build on one another: a mandate becomes canonical
 * JSON, its bytes are signed as DER, and the signature is base64-encoded beside the same text.
 * Setup failures such as a missing fixture throw, so a test stops instead of comparing against
 * empty data.
 */
#include "MandateTestSupport.h"

#include "BuildPaths.h"
#include <QFile>
#include <QUuid>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace orvane {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MandateError.
void PrintTo(const MandateError& error, std::ostream* os)
{
    *os << error.name().toStdString();
}

namespace testing_support {

// Defined here to keep OpenSSL out of the header. It does not free the key; the destructor of
// TestSigner does.
struct TestSigner::Key {
    EVP_PKEY* pkey = nullptr;
};

TestSigner::TestSigner()
    : m_key(std::make_unique<Key>())
{
    m_key->pkey = EVP_EC_gen("P-256");
    if (!m_key->pkey)
        throw std::runtime_error("P-256 key generation failed");
}

TestSigner::~TestSigner()
{
    EVP_PKEY_free(m_key->pkey);
}

QByteArray TestSigner::publicKey() const
{
    // One format byte and two 32-byte coordinates: 1 + 32 + 32 = 65.
    unsigned char buffer[65];
    size_t length = 0;
    EVP_PKEY_get_octet_string_param(m_key->pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, buffer, sizeof buffer, &length);
    return QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(length));
}

QByteArray TestSigner::signDer(const QByteArray& bytes) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, m_key->pkey);
    // With no output buffer this call gives the largest possible signature size. The second call
    // signs and sets the true length, which varies in DER, so the array is cut to it at the end.
    EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(bytes.constData()),
                   static_cast<size_t>(bytes.size()));
    QByteArray der(static_cast<qsizetype>(length), '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(der.data()), &length,
                   reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    EVP_MD_CTX_free(ctx);
    der.resize(static_cast<qsizetype>(length));
    return der;
}

QString TestSigner::sign(const QByteArray& bytes) const
{
    return QString::fromLatin1(signDer(bytes).toBase64());
}

// Takes any payload, so a test can sign text that is no valid mandate. The payload should be valid
// UTF-8, or the text no longer matches the signed bytes.
SignedPurchaseMandate TestSigner::signedText(const QByteArray& payload) const
{
    return {QString::fromUtf8(payload), sign(payload)};
}

SignedPurchaseMandate TestSigner::signedMandate(const PurchaseMandate& mandate) const
{
    return signedText(mandate.canonicalJSON().value());
}

PurchaseMandate exampleMandate()
{
    // The amounts fit together: 2 at 12.00 make 24.00, and the grand total adds 3.50.
    return PurchaseMandate::make(QUuid::fromString(u"11111111-2222-4333-8444-555555555555"),
                                 QStringLiteral("https://api.example"),
                                 QUuid::fromString(u"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"),
                                 QUuid::fromString(u"01234567-89ab-4cde-8f01-23456789abcd"),
                                 QStringLiteral("https://shop.example"), QStringLiteral("sku-1"), std::nullopt,
                                 QStringLiteral("Mug \"Blue\""), QStringLiteral("Size: L"), 2, QStringLiteral("24.00"),
                                 QStringLiteral("27.50"), QStringLiteral("12.00"), QStringLiteral("USD"),
                                 QUuid::fromString(u"fedcba98-7654-4321-8fed-cba987654321"), exampleExpiry);
}

QByteArray readFixture(const char* name)
{
    QFile f(buildSourceDir() + QStringLiteral("/tests/purchase-auth/fixtures/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture");
    return f.readAll();
}

} // namespace testing_support
} // namespace orvane
