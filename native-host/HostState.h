#pragma once

#include "HostWire.h"
#include "authorization/PurchaseGate.h"
#include "foundation/json/Json.h"
#include "mandate/PurchaseKeyEnrollment.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The saved shipping profile; every field is "" unless set.
struct ShippingProfile {
    QString email;
    QString first_name;
    QString last_name;
    QString address1;
    QString address2;
    QString city;
    QString province;
    QString country;
    QString zip;

    // The value the extension gets for one of its field names (case matters); absent for any other.
    std::optional<QString> value(const QString& field) const;

    static json::Decoded<ShippingProfile> decode(const QJsonValue& v);
    QJsonObject encode() const;
    friend bool operator==(const ShippingProfile&, const ShippingProfile&) = default;
};

// What the host knows about the signed-in user and this machine. The app writes it into the
// keychain; the host only reads it.
struct HostState {
    static constexpr const char* service = "com.orvane.native-host.v1";
    static constexpr const char* account = "state";
    static constexpr const char* label = "Orvane shopping agent";

    QString user_id;
    QString audience;
    QString agent_keychain_service;
    std::optional<ShippingProfile> profile;
    std::optional<PurchaseKeyEnrollment> enrollment;
    std::optional<bool> login_codes;

    static HostState make(const QString& userID, const QString& audience, const QString& agentKeychainService,
                          std::optional<ShippingProfile> profile, std::optional<PurchaseKeyEnrollment> enrollment,
                          bool loginCodes);

    HostState withLoginCodes(bool on) const;

    // The gate over this state's enrollment; notEnrolled without one, or when it belongs to
    // another user or audience.
    std::expected<PurchaseGate, HostRefusal> purchaseGate(PressPermitLedger ledger) const;

    static json::Decoded<HostState> decode(const QJsonValue& v);
    QJsonObject encode() const;
    friend bool operator==(const HostState&, const HostState&) = default;
};

} // namespace orvane
