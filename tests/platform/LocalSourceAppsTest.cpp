#include "platform/LocalSourceApps.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(LocalSourceApps, ThisSystemLacksTheOtherDesktopsOwnApps)
{
    const struct {
        const char* key;
        bool present;
    } cases[] = {
        {"imessage", false}, {"whatsapp", false}, {"ios_calls", false}, {"contacts", false}, {"safari", false},
        {"chrome", true},    {"gmail", true},     {"chrome_ext", true}, {"tabs", true},
    };
    const auto apps = LocalSourceApps::live();
    for (const auto& c : cases)
        EXPECT_EQ(apps->isPresent(QString::fromLatin1(c.key)), c.present) << c.key;
}

} // namespace
} // namespace orvane
