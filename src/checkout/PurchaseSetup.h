#pragma once

namespace orvane {

// The one-time purchase set-up shown in a purchase block (address, Chrome helper, Link wallet).
struct PurchaseSetupState {
    bool operator==(const PurchaseSetupState&) const = default;
};

// The set-up checks and actions the purchase block reaches through a seam.
struct PurchaseSetup {
};

} // namespace orvane
