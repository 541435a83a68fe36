#pragma once

#include "authorization/PressPermit.h"
#include "authorization/PressPermitLedger.h"
#include "mandate/MandateError.h"
#include "mandate/PurchaseKeyEnrollment.h"
#include "mandate/PurchaseMandate.h"
#include "mandate/SignedPurchaseMandate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <optional>

namespace orvane {

// The checkout job as the native host reports it.
struct PurchaseJobBinding {
    QUuid runID;
    QString merchantOrigin;
    std::optional<QString> productID;
    std::optional<QString> variantID;
    QString title;
    QString options; // "/"-separated
    qint64 quantity = 0;
    QString unitPrice; // decimal money text
};

// One cart line seen on the checkout page.
struct ObservedLine {
    std::optional<QString> productID; // carried, not examined
    std::optional<QString> variantID; // carried, not examined
    std::optional<QString> title;
    std::optional<QString> options;
    qint64 quantity = 0;
    std::optional<qint64> priceMinor; // one unit, in minor units
};

// The checkout page as a whole.
struct ObservedCheckout {
    QString merchantOrigin;
    qint64 totalMinor = 0;
    std::optional<QString> currency;
    QList<ObservedLine> lines;
    bool recurringTerms = false;
};

// The native host's policy before it hands out shipping details, a one-time card, a sign-in code
// or a press permit: the mandate must open with this device's enrolled key and match the job (and,
// for cards and permits, the checkout page). Every refusal is a MandateError and never says which
// field differed. A plain value; its only lasting effect is the ledger record of a permit.
class PurchaseGate {
public:
    // `loopback`: whether mandates may name a loopback http audience, for a configured cloud API that
    // runs on this computer.
    PurchaseGate(PurchaseKeyEnrollment enrollment, PressPermitLedger ledger,
                 LoopbackAudience loopback = LoopbackAudience::refused)
        : m_enrollment(std::move(enrollment))
        , m_ledger(std::move(ledger))
        , m_loopback(loopback)
    {
    }

    const PurchaseKeyEnrollment& enrollment() const { return m_enrollment; }
    const PressPermitLedger& ledger() const { return m_ledger; }

    // The shared check, then exactly one observed line that matches the mandate.
    std::expected<PurchaseMandate, MandateError> authorizeCardRelease(const SignedPurchaseMandate& signedMandate,
                                                                      const PurchaseJobBinding& job,
                                                                      const QList<ObservedLine>& lines,
                                                                      qint64 now) const;
    // The shared check alone.
    std::expected<PurchaseMandate, MandateError> authorizeCodeRelease(const SignedPurchaseMandate& signedMandate,
                                                                      const PurchaseJobBinding& job, qint64 now) const;
    // Profile fields are guarded by the same rule as sign-in codes.
    std::expected<PurchaseMandate, MandateError> authorizeProfileRelease(const SignedPurchaseMandate& signedMandate,
                                                                         const PurchaseJobBinding& job,
                                                                         qint64 now) const;
    // At most one permit per mandate, for a page within the merchant origin whose total is between
    // one minor unit and the confirmed grand total, in the mandate's currency, without recurring terms.
    std::expected<PressPermit, MandateError> issuePressPermit(const SignedPurchaseMandate& signedMandate,
                                                              const PurchaseJobBinding& job,
                                                              const ObservedCheckout& observed, qint64 now) const;

    // An https origin without user, password, port other than 443, path beyond "/", query or
    // fragment, whose host is the merchant origin's host or a subdomain of it.
    static bool origin(const QString& origin, const QString& within);

    static bool lineMatches(const ObservedLine& line, const PurchaseMandate& mandate);
    // Money text with exactly two decimals to minor units of the currency; none for three-decimal
    // currencies, a zero-decimal amount with a fraction, negatives, separators and overflow.
    static std::optional<qint64> minorUnits(const QString& amount, const QString& currency);
    // NFKC, lower case, white space collapsed to single spaces and trimmed.
    static QString normalizedText(const QString& text);
    // "Red / XL" → {"red", "xl"}.
    static QStringList optionTokens(const QString& text);

private:
    std::expected<PurchaseMandate, MandateError> authorizeRelease(const SignedPurchaseMandate& signedMandate,
                                                                  const PurchaseJobBinding& job, qint64 now) const;

    PurchaseKeyEnrollment m_enrollment;
    PressPermitLedger m_ledger;
    LoopbackAudience m_loopback;
};

// The mandate's confirmed totals in minor units of its currency; none when they do not convert.
std::optional<qint64> confirmedTotalMinor(const PurchaseMandate& mandate);
std::optional<qint64> confirmedGrandTotalMinor(const PurchaseMandate& mandate);

} // namespace orvane
