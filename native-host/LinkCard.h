#pragma once

#include "HostKeychainAccess.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace orvane {

// A one-time card of one checkout run, as the agent leaves it in the keychain. The number, CVC,
// expiry, name and postal code leave it only through part().
class LinkCard {
public:
    // Absent when the record is not JSON, not an object or breaks a rule.
    static std::optional<LinkCard> fromJson(const QByteArray& data);

    const QString& spendRequestID() const { return m_spendRequestID; }
    const QString& runID() const { return m_runID; }
    const QString& userID() const { return m_userID; }
    double validUntil() const { return m_validUntil; }
    qint64 amountMinor() const { return m_amountMinor; }
    const QString& currency() const { return m_currency; }

    // "number", "cvc", "exp_month", "exp_year", "exp", "name", "postal_code"; anything else absent.
    std::optional<QString> part(const QString& name) const;

    friend bool operator==(const LinkCard&, const LinkCard&) = default;

private:
    QString m_spendRequestID;
    QString m_runID;
    QString m_userID;
    QString m_number;
    std::optional<QString> m_cvc;
    std::optional<qint64> m_expMonth;
    std::optional<qint64> m_expYear;
    std::optional<QString> m_name;
    std::optional<QString> m_postalCode;
    double m_validUntil = 0;
    qint64 m_amountMinor = 0;
    QString m_currency;
};

// Finds a run's card through the user's card index and claims it, so it is handed out once.
struct LinkCardStore {
    static constexpr const char* indexPrefix = "link_card_index:";
    static constexpr const char* cardPrefix = "link_card:";

    QString service;
    KeychainItemRead read;
    KeychainItemClaim claim;

    // Over the login keychain's items of `service`.
    static LinkCardStore live(const QString& service);

    // The claimed card; absent for ids that are not UUIDs, no index, no or several candidates, or a
    // card another caller claimed first. Keychain failures come back as errors.
    std::expected<std::optional<LinkCard>, MandateError> take(const QString& runID, const QString& userID,
                                                              double now) const;
};

} // namespace orvane
