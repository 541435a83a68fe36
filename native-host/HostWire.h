#pragma once

#include "authorization/PurchaseGate.h"
#include "foundation/json/CompactWriter.h"
#include "foundation/json/Json.h"
#include "mandate/SignedPurchaseMandate.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace orvane {

// The closed list of refusal codes, in wire order.
enum class HostRefusal {
    badRequest,
    unknownType,
    callerNotAllowed,
    notEnabled,
    notEnrolled,
    originMismatch,
    unknownField,
    profileUnavailable,
    mandateRequired,
    mandateUnverified,
    mandateExpired,
    purchaseMismatch,
    permitReplayed,
    cardUnavailable,
    partUnavailable,
    cardAmountMismatch,
    cardNotFilled,
    keychainUnavailable,
    otpNone,
    otpExpired,
    otpUnavailable,
};

inline constexpr int kHostRefusalCount = 21;

QString hostRefusalRawValue(HostRefusal refusal);
// Exactly the 21 codes, case-sensitive.
std::optional<HostRefusal> hostRefusalFromRawValue(const QString& raw);
// The refusal for a failure of the purchase gate or of building it.
HostRefusal hostRefusalFrom(const MandateError& error);

// The purchase job a request is made for.
struct HostJob {
    QString run_id;
    QString merchant_origin;
    std::optional<QString> product_id;
    std::optional<QString> variant_id;
    std::optional<QString> title;
    std::optional<QString> options;
    std::optional<qint64> quantity;
    std::optional<QString> unit_price;

    // The job as the purchase gate checks it; badRequest without a UUID run id or a quantity.
    std::expected<PurchaseJobBinding, HostRefusal> binding() const;

    static json::Decoded<HostJob> decode(const QJsonValue& v);
    QJsonObject encode() const;
    friend bool operator==(const HostJob&, const HostJob&) = default;
};

// What the extension sees on the store's checkout page.
struct HostObservedCheckout {
    struct Line {
        std::optional<QString> product_id;
        std::optional<QString> variant_id;
        std::optional<QString> title;
        std::optional<QString> options;
        qint64 quantity = 0;
        std::optional<qint64> price_minor;

        static json::Decoded<Line> decode(const QJsonValue& v);
        QJsonObject encode() const;
        friend bool operator==(const Line&, const Line&) = default;
    };

    QString merchant_origin;
    std::optional<qint64> total_minor;
    std::optional<QString> currency;
    QList<Line> lines;
    bool recurring_terms = false;

    QList<ObservedLine> observedLines() const;

    static json::Decoded<HostObservedCheckout> decode(const QJsonValue& v);
    QJsonObject encode() const;
    friend bool operator==(const HostObservedCheckout&, const HostObservedCheckout&) = default;
};

// What the extension sends. Decode-only.
struct HostRequest {
    QString id;
    QString type;
    std::optional<HostJob> job;
    std::optional<QString> job_id;
    std::optional<QString> frame_origin;
    std::optional<QString> field;
    std::optional<QString> part;
    std::optional<SignedPurchaseMandate> mandate;
    std::optional<HostObservedCheckout> observed;

    static json::Decoded<HostRequest> decode(const QJsonValue& v);
};

// The wire form of an issued press permit.
struct HostPermit {
    QString token;
    QString run_id;
    QString nonce;
    qint64 expires_at = 0;

    static json::Decoded<HostPermit> decode(const QJsonValue& v);
    QJsonObject encode() const;
    // The same bytes as encode() in compact form, without building the object.
    void encodeCompact(json::CompactWriter& out) const;
    friend bool operator==(const HostPermit&, const HostPermit&) = default;
};

// What the host sends: a value, a permit, or a refusal.
struct HostReply {
    QString id;
    bool ok = false;
    std::optional<QString> value;
    std::optional<HostPermit> permit;
    std::optional<QString> error;

    static HostReply withValue(const QString& id, const QString& value);
    static HostReply withPermit(const QString& id, const HostPermit& permit);
    static HostReply refusal(const QString& id, HostRefusal refusal);

    static json::Decoded<HostReply> decode(const QJsonValue& v);
    QJsonObject encode() const;
    void encodeCompact(json::CompactWriter& out) const;
    friend bool operator==(const HostReply&, const HostReply&) = default;
};

// Sent when a reply cannot be encoded at all.
inline constexpr const char* kUnencodableReply = R"({"ok":false})";

} // namespace orvane
