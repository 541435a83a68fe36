#include "HostWire.h"

#include "foundation/strict/Strict.h"

#include <array>

namespace orvane {

using json::ObjectReader;
using json::put;

json::Decoded<HostJob> HostJob::decode(const QJsonValue& v)
{
    ObjectReader r(v);
    HostJob j;
    r.read(QStringLiteral("run_id"), j.run_id);
    r.read(QStringLiteral("merchant_origin"), j.merchant_origin);
    r.read(QStringLiteral("product_id"), j.product_id);
    r.read(QStringLiteral("variant_id"), j.variant_id);
    r.read(QStringLiteral("title"), j.title);
    r.read(QStringLiteral("options"), j.options);
    r.read(QStringLiteral("quantity"), j.quantity);
    r.read(QStringLiteral("unit_price"), j.unit_price);
    return r.finish(std::move(j));
}

QJsonObject HostJob::encode() const
{
    QJsonObject o;
    put(o, QStringLiteral("run_id"), run_id);
    put(o, QStringLiteral("merchant_origin"), merchant_origin);
    put(o, QStringLiteral("product_id"), product_id);
    put(o, QStringLiteral("variant_id"), variant_id);
    put(o, QStringLiteral("title"), title);
    put(o, QStringLiteral("options"), options);
    put(o, QStringLiteral("quantity"), quantity);
    put(o, QStringLiteral("unit_price"), unit_price);
    return o;
}

std::expected<PurchaseJobBinding, HostRefusal> HostJob::binding() const
{
    const auto run = strict::parseUuid(run_id);
    if (!run || !quantity)
        return std::unexpected(HostRefusal::badRequest);
    return PurchaseJobBinding{*run,
                              merchant_origin,
                              product_id,
                              variant_id,
                              title.value_or(QString()),
                              options.value_or(QString()),
                              *quantity,
                              unit_price.value_or(QString())};
}

QList<ObservedLine> HostObservedCheckout::observedLines() const
{
    QList<ObservedLine> out;
    out.reserve(lines.size());
    for (const Line& l : lines)
        out.append({l.product_id, l.variant_id, l.title, l.options, l.quantity, l.price_minor});
    return out;
}

json::Decoded<HostObservedCheckout::Line> HostObservedCheckout::Line::decode(const QJsonValue& v)
{
    ObjectReader r(v);
    Line l;
    r.read(QStringLiteral("product_id"), l.product_id);
    r.read(QStringLiteral("variant_id"), l.variant_id);
    r.read(QStringLiteral("title"), l.title);
    r.read(QStringLiteral("options"), l.options);
    r.read(QStringLiteral("quantity"), l.quantity);
    r.read(QStringLiteral("price_minor"), l.price_minor);
    return r.finish(std::move(l));
}

QJsonObject HostObservedCheckout::Line::encode() const
{
    QJsonObject o;
    put(o, QStringLiteral("product_id"), product_id);
    put(o, QStringLiteral("variant_id"), variant_id);
    put(o, QStringLiteral("title"), title);
    put(o, QStringLiteral("options"), options);
    put(o, QStringLiteral("quantity"), quantity);
    put(o, QStringLiteral("price_minor"), price_minor);
    return o;
}

json::Decoded<HostObservedCheckout> HostObservedCheckout::decode(const QJsonValue& v)
{
    ObjectReader r(v);
    HostObservedCheckout c;
    r.read(QStringLiteral("merchant_origin"), c.merchant_origin);
    r.read(QStringLiteral("total_minor"), c.total_minor);
    r.read(QStringLiteral("currency"), c.currency);
    r.read(QStringLiteral("lines"), c.lines);
    r.read(QStringLiteral("recurring_terms"), c.recurring_terms);
    return r.finish(std::move(c));
}

QJsonObject HostObservedCheckout::encode() const
{
    QJsonObject o;
    put(o, QStringLiteral("merchant_origin"), merchant_origin);
    put(o, QStringLiteral("total_minor"), total_minor);
    put(o, QStringLiteral("currency"), currency);
    put(o, QStringLiteral("lines"), lines);
    put(o, QStringLiteral("recurring_terms"), recurring_terms);
    return o;
}

json::Decoded<HostRequest> HostRequest::decode(const QJsonValue& v)
{
    ObjectReader r(v);
    HostRequest q;
    r.read(QStringLiteral("id"), q.id);
    r.read(QStringLiteral("type"), q.type);
    r.read(QStringLiteral("job"), q.job);
    r.read(QStringLiteral("job_id"), q.job_id);
    r.read(QStringLiteral("frame_origin"), q.frame_origin);
    r.read(QStringLiteral("field"), q.field);
    r.read(QStringLiteral("part"), q.part);
    r.read(QStringLiteral("mandate"), q.mandate);
    r.read(QStringLiteral("observed"), q.observed);
    return r.finish(std::move(q));
}

json::Decoded<HostPermit> HostPermit::decode(const QJsonValue& v)
{
    ObjectReader r(v);
    HostPermit p;
    r.read(QStringLiteral("token"), p.token);
    r.read(QStringLiteral("run_id"), p.run_id);
    r.read(QStringLiteral("nonce"), p.nonce);
    r.read(QStringLiteral("expires_at"), p.expires_at);
    return r.finish(std::move(p));
}

QJsonObject HostPermit::encode() const
{
    QJsonObject o;
    put(o, QStringLiteral("token"), token);
    put(o, QStringLiteral("run_id"), run_id);
    put(o, QStringLiteral("nonce"), nonce);
    put(o, QStringLiteral("expires_at"), expires_at);
    return o;
}

namespace {

constexpr std::array<const char*, kHostRefusalCount> kRefusalCodes{
    "bad_request",         "unknown_type",      "caller_not_allowed", "not_enabled",       "not_enrolled",
    "origin_mismatch",     "unknown_field",     "profile_unavailable", "mandate_required", "mandate_unverified",
    "mandate_expired",     "purchase_mismatch", "permit_replayed",    "card_unavailable",  "part_unavailable",
    "card_amount_mismatch", "card_not_filled",  "keychain_unavailable", "otp_none",        "otp_expired",
    "otp_unavailable",
};

} // namespace

QString hostRefusalRawValue(HostRefusal refusal)
{
    return QString::fromLatin1(kRefusalCodes.at(static_cast<size_t>(refusal)));
}

std::optional<HostRefusal> hostRefusalFromRawValue(const QString& raw)
{
    for (size_t i = 0; i < kRefusalCodes.size(); ++i) {
        if (raw == QLatin1String(kRefusalCodes[i]))
            return static_cast<HostRefusal>(i);
    }
    return std::nullopt;
}

HostRefusal hostRefusalFrom(const MandateError& error)
{
    using K = MandateError::Kind;
    switch (error.kind) {
    case K::keychain:
    case K::unavailable:
        return HostRefusal::keychainUnavailable;
    case K::purchaseMismatch:
        return HostRefusal::purchaseMismatch;
    case K::expired:
        return HostRefusal::mandateExpired;
    case K::replayed:
        return HostRefusal::permitReplayed;
    case K::invalidPayload:
    case K::invalidSignature:
    case K::notEnrolled:
        break;
    }
    return HostRefusal::mandateUnverified;
}

HostReply HostReply::withValue(const QString& id, const QString& value)
{
    return {id, true, value, std::nullopt, std::nullopt};
}

HostReply HostReply::withPermit(const QString& id, const HostPermit& permit)
{
    return {id, true, std::nullopt, permit, std::nullopt};
}

HostReply HostReply::refusal(const QString& id, HostRefusal refusal)
{
    return {id, false, std::nullopt, std::nullopt, hostRefusalRawValue(refusal)};
}

json::Decoded<HostReply> HostReply::decode(const QJsonValue& v)
{
    ObjectReader r(v);
    HostReply p;
    r.read(QStringLiteral("id"), p.id);
    r.read(QStringLiteral("ok"), p.ok);
    r.read(QStringLiteral("value"), p.value);
    r.read(QStringLiteral("permit"), p.permit);
    r.read(QStringLiteral("error"), p.error);
    return r.finish(std::move(p));
}

QJsonObject HostReply::encode() const
{
    QJsonObject o;
    put(o, QStringLiteral("id"), id);
    put(o, QStringLiteral("ok"), ok);
    put(o, QStringLiteral("value"), value);
    put(o, QStringLiteral("permit"), permit);
    put(o, QStringLiteral("error"), error);
    return o;
}

} // namespace orvane
