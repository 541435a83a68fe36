#pragma once

#include "mandate/MandateError.h"
#include "mandate/PurchaseMandate.h"
#include "mandate/SignedPurchaseMandate.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <memory>
#include <optional>
#include <ostream>

namespace orvane {

void PrintTo(const MandateError& error, std::ostream* os);

namespace testing_support {

// A software P-256 key that signs as the purchase key does: DER ECDSA over SHA-256, base64.
class TestSigner {
public:
    TestSigner();
    ~TestSigner();
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    // 65-byte uncompressed X9.63 point.
    QByteArray publicKey() const;
    QByteArray signDer(const QByteArray& bytes) const;
    QString sign(const QByteArray& bytes) const;
    SignedPurchaseMandate signedMandate(const PurchaseMandate& mandate) const;
    SignedPurchaseMandate signedText(const QByteArray& payload) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

// The worked example: user 1111…, audience https://api.example, device aaaa…, run 0123…, store
// https://shop.example, product sku-1, no variant, title Mug "Blue", quantity 2, 24.00 / 27.50 /
// 12.00 USD, nonce fedc…, expiry 1767229200.
PurchaseMandate exampleMandate();
constexpr qint64 exampleExpiry = 1767229200;
// A `now` at which the example is inside its lifetime window.
constexpr qint64 exampleNow = exampleExpiry - 600;

QByteArray readFixture(const char* name);

template <class T>
std::optional<MandateError> failure(const std::expected<T, MandateError>& result)
{
    if (result)
        return std::nullopt;
    return result.error();
}

} // namespace testing_support
} // namespace orvane
