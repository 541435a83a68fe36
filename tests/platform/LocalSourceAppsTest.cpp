#include "platform/LocalSourceApps.h"
#include "platform/core/OtherDesktopSources.h"

#include "FakeContacts.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(LocalSourceApps, ThisSystemLacksTheOtherDesktopsOwnAppsAndHasItsAddressBookWhenReachable)
{
    using Status = ContactsAuthorizationStatus;
    const struct {
        const char* key;
        Status addressBook;
        bool present;
    } cases[] = {
        {"imessage", Status::authorized, false},
        {"whatsapp", Status::authorized, false},
        {"ios_calls", Status::authorized, false},
        {"safari", Status::authorized, false},
        {"contacts", Status::authorized, true},
        // No address book service on the bus: the source says so, as the drafts and the Me card do.
        {"contacts", Status::restricted, false},
        {"chrome", Status::restricted, true},
        {"gmail", Status::restricted, true},
        {"chrome_ext", Status::restricted, true},
        {"tabs", Status::restricted, true},
    };
    const auto apps = LocalSourceApps::live();
    for (const auto& c : cases) {
        FakeContacts::Installed contacts;
        contacts.fake->status = c.addressBook;
        EXPECT_EQ(apps->isPresent(QString::fromLatin1(c.key)), c.present) << c.key;
    }
    // An account of a kind is judged by its kind.
    EXPECT_TRUE(readsAnotherDesktopsApp(QStringLiteral("whatsapp:+15550100")));
    EXPECT_FALSE(readsAnotherDesktopsApp(QStringLiteral("gmail:whatsapp@example.com")));
}

} // namespace
} // namespace orvane
