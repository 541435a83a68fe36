#pragma once

#include "checkout/ExecutorOrderLedger.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "mandate/MandateError.h"
#include "mandate/PurchaseTerms.h"
#include "mandate/SignedPurchaseMandate.h"
#include "session/RequestOutcome.h"
#include "sources/ShoppingAgentSetup.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <variant>

namespace orvane {

// How a purchase block reaches this Mac's purchase key, its enrolment, the run's confirmation and status, and the
// order watcher. A model without a seam of its own uses `live()`.
struct ExecutorSigning {
    // A failure below the key library (the key store, the set-up of this Mac), with its description.
    struct OtherError {
        QString description;
        // The keyring's status when the key store refused (a locked keyring among them); none otherwise.
        std::optional<std::int32_t> keychainStatus = std::nullopt;
        bool operator==(const OtherError&) const = default;
    };
    using SignError = std::variant<MandateError, OtherError>;
    using SignResult = std::expected<SignedPurchaseMandate, SignError>;
    using EnrollError = std::variant<ShoppingAgentSetup::SetupError, OtherError>;
    using EnrollResult = std::expected<void, EnrollError>;
    using ConfirmCompletion = std::function<void(RequestOutcome<CommerceRunConfirmResponse>)>;
    using StatusCompletion = std::function<void(CommerceRunStatusReply)>;

    // Whether this Mac holds a registered key for the signed-in user with the shopping agent on; any thread.
    std::function<bool()> enrolled;
    // A signed mandate for the terms; any thread.
    std::function<SignResult(const PurchaseTerms&)> sign;
    // Sets this computer's key aside when the server no longer takes it, so the next `enroll` registers a new one in
    // its place; false when the key store refused. Any thread.
    std::function<bool()> retireKey;
    // Sets up buying on this Mac; completes once, on the GUI thread.
    std::function<void(std::function<void(EnrollResult)>)> enroll;
    // Confirms the run with the signed mandate; GUI thread.
    std::function<void(const QString& runID, const SignedPurchaseMandate& mandate,
                       const std::optional<QString>& linkDeviceID, ConfirmCompletion completion)>
        confirm;
    // This Mac's Link wallet device id for the signed-in user; GUI thread.
    std::function<std::optional<QString>()> linkDeviceID;
    // The run's status, or none with whether the servers said they hold no such run; GUI thread.
    std::function<void(const QString& runID, StatusCompletion completion)> status;
    // Hands the run to the order watcher; GUI thread.
    std::function<void(const QString& runID, const PurchaseTerms& terms)> watchOrder;
    // Whether the order watcher asks about the run now; none says it does not.
    std::function<bool(const QString& runID)> watchesOrder;
    // Hands how a run ended, as the purchase read and shows it, to the order watcher, which alone keeps ends in the
    // ledger; none keeps nothing.
    std::function<void(const QString& runID, const ShownRunEnd& end)> endShown;

    // Built anew at each use over the shared client, the shared order watcher and the stored device id: the
    // signed-in account's purchase key and agent switch as they are now.
    static ExecutorSigning live();
    // The same over another client and set-up (end-to-end tests).
    static ExecutorSigning live(EngineClient& client, const ShoppingAgentSetup::Dependencies& setup);
};

// A copy of `terms` with only `confirmed_grand_total` replaced.
PurchaseTerms replacingGrandTotal(const PurchaseTerms& terms, const QString& grandTotal);

// Quantity, title and options in one phrase: "2 × Mug (Blue)"; a blank title reads "the item".
QString itemPhrase(const PurchaseTerms& terms);

} // namespace orvane
