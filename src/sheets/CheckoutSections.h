#pragma once

// The controls of the sheet's checkout sections: Action (with the spending limit), the confirmation with its Link
// buttons, the plan or search, Safety and Next Step. The sections are the sheet's own builders (actionSection and
// the others in CommercePurchaseSheetSections.h); each redraws from its look whenever the model changes.

namespace orvane {

// Object names of the controls, for whoever drives them.
inline constexpr const char* kLowerLimitButton = "lowerSpendingLimit";
inline constexpr const char* kRaiseLimitButton = "raiseSpendingLimit";
inline constexpr const char* kSpendingLimitLabel = "spendingLimit";
inline constexpr const char* kFinishInLinkButton = "finishInLink";
inline constexpr const char* kApproveInLinkButton = "approveInLink";

} // namespace orvane
