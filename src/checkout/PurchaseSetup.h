#pragma once

#include "agent/LinkVerificationPrompt.h"
#include "commerce/CommerceShippingProfile.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// A one-time step that must be done before the agent can check out on this Mac, in the order they are shown.
enum class PurchaseSetupStep { address = 0, chrome = 1, link = 2 };

// The one-time purchase set-up shown in a purchase block (address, Chrome helper, Link wallet).
struct PurchaseSetupState {
    QList<PurchaseSetupStep> plan;      // missing when the set-up opened, ascending
    QList<PurchaseSetupStep> remaining; // still missing after the latest check, ascending
    bool busy = false;
    std::optional<QString> message;
    CommerceShippingProfile address = emptyAddress();
    std::optional<LinkVerificationPrompt> linkPrompt;

    // The steps of `plan` and `remaining`, each once, ascending.
    QList<PurchaseSetupStep> visibleSteps() const;
    // Every field but the second address line and the province holds more than spaces and tabs.
    bool addressComplete() const;

    // Every field empty but the country, "US".
    static CommerceShippingProfile emptyAddress();

    bool operator==(const PurchaseSetupState& other) const;
};

// The set-up checks and actions the purchase block reaches through a seam.
struct PurchaseSetup { };

} // namespace orvane
