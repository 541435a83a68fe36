#include "HostWire.h"

#include "foundation/json/Fields.h"
#include "foundation/strict/Strict.h"

#include <array>

namespace orvane {

namespace {

const auto kHostJobFields = json::fields<HostJob>(
    json::required("run_id", &HostJob::run_id), json::required("merchant_origin", &HostJob::merchant_origin),
    json::optional("product_id", &HostJob::product_id), json::optional("variant_id", &HostJob::variant_id),
    json::optional("title", &HostJob::title), json::optional("options", &HostJob::options),
    json::optional("quantity", &HostJob::quantity), json::optional("unit_price", &HostJob::unit_price));

using Line = HostObservedCheckout::Line;

const auto kLineFields = json::fields<Line>(
    json::optional("product_id", &Line::product_id), json::optional("variant_id", &Line::variant_id),
    json::optional("title", &Line::title), json::optional("options", &Line::options),
    json::required("quantity", &Line::quantity), json::optional("price_minor", &Line::price_minor));

const auto kHostObservedCheckoutFields = json::fields<HostObservedCheckout>(
    json::required("merchant_origin", &HostObservedCheckout::merchant_origin),
    json::optional("total_minor", &HostObservedCheckout::total_minor),
    json::optional("currency", &HostObservedCheckout::currency), json::required("lines", &HostObservedCheckout::lines),
    json::required("recurring_terms", &HostObservedCheckout::recurring_terms));

const auto kHostRequestFields = json::fields<HostRequest>(
    json::required("id", &HostRequest::id), json::required("type", &HostRequest::type),
    json::optional("job", &HostRequest::job), json::optional("job_id", &HostRequest::job_id),
    json::optional("frame_origin", &HostRequest::frame_origin), json::optional("field", &HostRequest::field),
    json::optional("part", &HostRequest::part), json::optional("mandate", &HostRequest::mandate),
    json::optional("observed", &HostRequest::observed));

const auto kHostPermitFields = json::fields<HostPermit>(json::required("token", &HostPermit::token),
                                                        json::required("run_id", &HostPermit::run_id),
                                                        json::required("nonce", &HostPermit::nonce),
                                                        json::required("expires_at", &HostPermit::expires_at));

const auto kHostReplyFields = json::fields<HostReply>(json::required("id", &HostReply::id),
                                                      json::required("ok", &HostReply::ok),
                                                      json::optional("value", &HostReply::value),
                                                      json::optional("permit", &HostReply::permit),
                                                      json::optional("error", &HostReply::error));

} // namespace

json::Decoded<HostJob> HostJob::decode(const QJsonValue& value)
{
    return kHostJobFields.decode(value);
}

QJsonObject HostJob::encode() const
{
    return kHostJobFields.encode(*this);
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

json::Decoded<HostObservedCheckout::Line> HostObservedCheckout::Line::decode(const QJsonValue& value)
{
    return kLineFields.decode(value);
}

QJsonObject HostObservedCheckout::Line::encode() const
{
    return kLineFields.encode(*this);
}

json::Decoded<HostObservedCheckout> HostObservedCheckout::decode(const QJsonValue& value)
{
    return kHostObservedCheckoutFields.decode(value);
}

QJsonObject HostObservedCheckout::encode() const
{
    return kHostObservedCheckoutFields.encode(*this);
}

json::Decoded<HostRequest> HostRequest::decode(const QJsonValue& value)
{
    return kHostRequestFields.decode(value);
}

json::Decoded<HostPermit> HostPermit::decode(const QJsonValue& value)
{
    return kHostPermitFields.decode(value);
}

QJsonObject HostPermit::encode() const
{
    return kHostPermitFields.encode(*this);
}

void HostPermit::encodeCompact(json::CompactWriter& out) const
{
    json::writeCompact(kHostPermitFields, out, *this);
}

namespace {

constexpr std::array<const char*, kHostRefusalCount> kRefusalCodes{
    "bad_request",          "unknown_type",      "caller_not_allowed",   "not_enabled",      "not_enrolled",
    "origin_mismatch",      "unknown_field",     "profile_unavailable",  "mandate_required", "mandate_unverified",
    "mandate_expired",      "purchase_mismatch", "permit_replayed",      "card_unavailable", "part_unavailable",
    "card_amount_mismatch", "card_not_filled",   "keychain_unavailable", "otp_none",         "otp_expired",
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

json::Decoded<HostReply> HostReply::decode(const QJsonValue& value)
{
    return kHostReplyFields.decode(value);
}

QJsonObject HostReply::encode() const
{
    return kHostReplyFields.encode(*this);
}

void HostReply::encodeCompact(json::CompactWriter& out) const
{
    json::writeCompact(kHostReplyFields, out, *this);
}

} // namespace orvane
