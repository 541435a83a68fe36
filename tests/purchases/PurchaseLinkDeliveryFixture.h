#pragma once

// A delivery service over in-memory defaults, fake time, a fake address book, a fake Messages runner and a fake
// notification centre, for the purchase-link tests.

#include "foundation/defaults/Defaults.h"
#include "purchases/PurchaseLinkDelivery.h"

#include "FakeContacts.h"
#include "FakeMessagesAutomation.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace orvane::testing {

// Members are public so that tables of cases can set them up through a reference.
class PurchaseLinkFixture : public ::testing::Test {
public:
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    int defaultsReads = 0;
    std::optional<QString> account = QStringLiteral("user-1");
    std::shared_ptr<FakeContacts> contacts = std::make_shared<FakeContacts>();
    std::shared_ptr<FakeMessagesAutomation> messages = std::make_shared<FakeMessagesAutomation>();
    std::shared_ptr<FakeUserNotificationCenter> center = std::make_shared<FakeUserNotificationCenter>();
    std::optional<QString> bundleIdentifier = QStringLiteral("com.orvane.app");
    QString bundlePath = QStringLiteral("/opt/Nembry.app");
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::unique_ptr<PurchaseLinkDelivery::Service> service = makeService();

    std::unique_ptr<PurchaseLinkDelivery::Service> makeService()
    {
        PurchaseLinkDelivery::Service::Deps deps;
        deps.defaults = [this] {
            ++defaultsReads;
            return defaults;
        };
        deps.signedInAccount = [this] { return account; };
        deps.contacts = [this] { return contacts; };
        deps.messages = [this] { return messages; };
        deps.notificationCenter = [this] { return center; };
        deps.bundleIdentifier = [this] { return bundleIdentifier; };
        deps.bundlePath = [this] { return bundlePath; };
        deps.scheduler = scheduler;
        // Every question reaches the fake; its answers still come back off the test's thread.
        deps.textingFresh = std::chrono::milliseconds(0);
        return std::make_unique<PurchaseLinkDelivery::Service>(std::move(deps));
    }

    // Asks until the service's answer about the phone is `reachable`.
    bool textingSettles(bool reachable)
    {
        return waitUntil([&] { return service->textingAvailable() == reachable; });
    }

    // Runs the queued answers of the fake centre (each hop is one posted call, none waits on time).
    static void drain()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::sendPostedEvents();
    }
};

} // namespace orvane::testing
