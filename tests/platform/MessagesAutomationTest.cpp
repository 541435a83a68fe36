/*
 * Checks how KdeConnectTexting chooses a device, sends a text through it over the session bus and
 * reports a failure. FakeKdeConnect stands in for the daemon under the name its service() returns
 * and records the texts it is asked to send, including one it refuses. The tests compare that
 * record with the value sendText returns. Each test checks for the private bus before it creates
 * the fake.
 */
#include "platform/MessagesAutomation.h"

#include "FakeKdeConnect.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

using Device = FakeKdeConnect::Device;
using Failure = TextingFailure::Kind;

const QString kNumber = QStringLiteral("+15550100199");
// Holds a line break and a link, so the comparison with the received text shows that both arrive
// unchanged.
const QString kText = QStringLiteral("Nembry purchase link: Milk\nhttps://go.example/p/abc");

// Runs on the private session bus of `./x test`; elsewhere it skips rather than touch the user's own desktop.
bool onPrivateBus()
{
    // An unset variable reads as an empty array, which is not "1", so skipping is the default.
    return qgetenv("ORVANE_SECRET_SERVICE_TESTS") == "1";
}

TEST(MessagesAutomationTest, TextsThroughTheFirstReachablePairedPhoneThatSendsTexts)
{
    if (!onPrivateBus())
        GTEST_SKIP() << "needs the private session bus of ./x test";
    struct Case {
        const char* what;
        QList<Device> devices;
        std::optional<QString> through; // the device that sends; none: not available
    };
    // The three flags of a device are, in order, reachable, paired and able to send texts. Each
    // failing case with a device turns off exactly one of them, so that flag alone must rule the
    // device out.
    const Case cases[] = {
        {"a paired phone", {{"phone_1", "Pixel", true, true, true}}, "phone_1"},
        {"a laptop first, then the phone",
         {{"laptop_1", "Laptop", true, true, false}, {"phone_1", "Pixel", true, true, true}},
         "phone_1"},
        {"the phone is out of reach", {{"phone_1", "Pixel", false, true, true}}, std::nullopt},
        {"the phone is not paired", {{"phone_1", "Pixel", true, false, true}}, std::nullopt},
        {"only a laptop", {{"laptop_1", "Laptop", true, true, false}}, std::nullopt},
        {"no devices", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeKdeConnect daemon(c.devices);
        ASSERT_TRUE(daemon.connected());
        const KdeConnectTexting texting(daemon.service(), std::chrono::milliseconds(0));

        EXPECT_EQ(texting.available(), c.through.has_value());
        EXPECT_EQ(texting.textingDevice(), c.through);
        // Called even when available() is false: sendText has to refuse by itself, and the daemon
        // must not see a text.
        const auto sent = texting.sendText(kNumber, kText);
        if (!c.through) {
            ASSERT_FALSE(sent);
            EXPECT_EQ(sent.error().kind, Failure::notAvailable);
            EXPECT_TRUE(daemon.sent().isEmpty());
            continue;
        }
        ASSERT_TRUE(sent) << qPrintable(sent.error().detail);
        const QList<FakeKdeConnect::Sent> texts = daemon.sent();
        // Must hold before texts[0] is read.
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0].deviceID, *c.through);
        EXPECT_EQ(texts[0].addresses, QStringList{kNumber});
        // Each address travels as a one-field structure, as the daemon reads it.
        EXPECT_EQ(texts[0].addressSignatures, QStringList{QStringLiteral("(s)")});
        EXPECT_EQ(texts[0].text, kText);
        EXPECT_EQ(texts[0].attachments, 0);
    }
}

TEST(MessagesAutomationTest, AFailingDaemonAMissingDaemonAndAnEmailAddressSendNothing)
{
    if (!onPrivateBus())
        GTEST_SKIP() << "needs the private session bus of ./x test";
    FakeKdeConnect daemon({{"phone_1", "Pixel", true, true, true}});
    const KdeConnectTexting texting(daemon.service(), std::chrono::milliseconds(0));

    daemon.setFailSends(true);
    const auto refused = texting.sendText(kNumber, kText);
    ASSERT_FALSE(refused);
    // The daemon was reached and answered with an error, which is told apart from notAvailable.
    // The detail has to carry the D-Bus error name.
    EXPECT_EQ(refused.error().kind, Failure::refused);
    EXPECT_TRUE(refused.error().detail.contains(QStringLiteral("org.kde.kdeconnect.Error")));

    // Texts go to phone numbers only.
    daemon.setFailSends(false);
    // The daemon accepts texts again and the phone is available, so only the address can be the
    // reason for this failure.
    const auto mail = texting.sendText(QStringLiteral("ada@home.example"), kText);
    ASSERT_FALSE(mail);
    EXPECT_EQ(mail.error().kind, Failure::notAvailable);
    // The one entry is the refused text from above, recorded although it failed. The e-mail
    // address added none.
    EXPECT_EQ(daemon.sent().size(), 1);

    // No daemon on the bus: nothing is started or asked.
    const KdeConnectTexting absent(QStringLiteral("org.orvane.NoSuchKdeConnect"), std::chrono::milliseconds(0));
    EXPECT_FALSE(absent.available());
    const auto none = absent.sendText(kNumber, kText);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, Failure::notAvailable);
}

} // namespace
