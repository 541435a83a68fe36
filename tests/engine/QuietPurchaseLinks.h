#pragma once

#include "foundation/time/Scheduler.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "session/JwtClaims.h"

#include "FakeContacts.h"
#include "FakeMessagesAutomation.h"
#include "FakeUserNotificationCenter.h"

#include <memory>

namespace orvane::testing {

// The purchase-link service of an end-to-end purchase: the session's account and `defaults`, fakes for Contacts,
// Messages and notifications, and no bundle, so nothing is posted or texted unless a test turns texting on.
inline std::unique_ptr<PurchaseLinkDelivery::Service> quietPurchaseLinks(
    std::function<std::shared_ptr<Defaults>()> defaults)
{
    PurchaseLinkDelivery::Service::Deps deps;
    deps.defaults = std::move(defaults);
    deps.signedInAccount = [] { return currentSessionAccount(); };
    deps.contacts = [] { return std::static_pointer_cast<Contacts>(std::make_shared<FakeContacts>()); };
    deps.messages = [] {
        return std::static_pointer_cast<MessagesAutomation>(std::make_shared<FakeMessagesAutomation>());
    };
    deps.notificationCenter = [] {
        return std::static_pointer_cast<UserNotificationCenter>(std::make_shared<FakeUserNotificationCenter>());
    };
    deps.bundleIdentifier = [] { return std::optional<QString>(); };
    deps.bundlePath = [] { return QString(); };
    deps.scheduler = Scheduler::live();
    return std::make_unique<PurchaseLinkDelivery::Service>(std::move(deps));
}

} // namespace orvane::testing
