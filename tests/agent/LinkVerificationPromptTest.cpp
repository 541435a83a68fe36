/*
 * Checks how one line of agent output becomes a wallet prompt, and what the prompt's alert does
 * with the answer. The first test sends JSON lines and a host through fromEventLine and looks at
 * whether a prompt comes back. The second builds a prompt directly, without parsing, and shows it
 * while a fake alert presenter and a fake workspace are installed. The presenter's answer has to
 * be queued before presentAlert, because the outcome is checked as soon as that call returns.
 */
#include "agent/LinkVerificationPrompt.h"
#include "platform/gui/ActivationPolicy.h"

#include "FakeAlertPresenter.h"
#include "FakeWorkspace.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

const QString kHost = QStringLiteral("link.com");

} // namespace

TEST(LinkVerificationPromptTest, AcceptsOnlyTextEventsWithHttpsOnTheLinkHostOrALinkStandInHere)
{
    const struct {
        // Extra members are accepted as strings but not as numbers: "extra":"x" passes, while
        // "n":1 turns the whole line down even though its url and phrase are good.
        const char* line;
        const char* host;
        bool prompts;
    } cases[] = {
        {R"({"event":"link_wallet_verification","url":"https://link.com/verify?c=1","phrase":"amber fox"})", "link.com",
         true},
        {R"({"event":"link_wallet_verification","url":"https://App.LINK.com/v","phrase":"amber fox","extra":"x"})",
         "link.com", true},
        {R"({"event":"link_wallet_verification","url":"https://link.com/v","phrase":"amber fox"})", "LINK.com", true},
        {R"({"event":"link_wallet_verification","url":"http://link.com/v","phrase":"amber fox"})", "link.com", false},
        {R"({"event":"link_wallet_verification","url":"https://link.com.evil.example/v","phrase":"amber fox"})",
         "link.com", false},
        {R"({"event":"link_wallet_verification","url":"https://notlink.com/v","phrase":"amber fox"})", "link.com",
         false},
        {R"({"event":"link_wallet_verification","url":"https://link.com/v","phrase":""})", "link.com", false},
        {R"({"event":"link_wallet_verification","phrase":"amber fox"})", "link.com", false},
        {R"({"event":"link_wallet_verification","url":"https://link.com/v","phrase":"amber fox","n":1})", "link.com",
         false},
        {R"({"event":"link_wallet_verification","url":"https://link.com/v","phrase":7})", "link.com", false},
        {R"(not json)", "link.com", false},
        {R"(["link_wallet_verification"])", "link.com", false},
        {R"({"event":"link_spend_approval","url":"https://link.com/v","phrase":"amber fox"})", "link.com", false},
        {R"({"event":"link_wallet_verification","url":"https:///v","phrase":"amber fox"})", "link.com", false},
        {R"({"event":"link_wallet_verification","url":"https://x./v","phrase":"amber fox"})", "", false},
        {R"({"event":"link_wallet_verification","url":"https://link.com/v","phrase":"amber fox"})", "", false},
        // A Link stand-in on this computer: plain http on exactly that loopback host, never elsewhere.
        {R"({"event":"link_wallet_verification","url":"http://127.0.0.1:4242/device","phrase":"amber fox"})",
         "127.0.0.1", true},
        {R"({"event":"link_wallet_verification","url":"http://localhost:4242/device","phrase":"amber fox"})",
         "localhost", true},
        {R"({"event":"link_wallet_verification","url":"http://127.0.0.2:4242/device","phrase":"amber fox"})",
         "127.0.0.1", false},
        {R"({"event":"link_wallet_verification","url":"http://evil.example/device","phrase":"amber fox"})", "127.0.0.1",
         false},
        {R"({"event":"link_wallet_verification","url":"file://127.0.0.1/device","phrase":"amber fox"})", "127.0.0.1",
         false},
        {R"({"event":"link_wallet_verification","url":"http://127.0.0.1:4242/device","phrase":"amber fox"})",
         "link.com", false},
    };
    for (const auto& c : cases) {
        const auto prompt = LinkVerificationPrompt::fromEventLine(QString::fromUtf8(c.line), QString::fromUtf8(c.host));
        EXPECT_EQ(prompt.has_value(), c.prompts) << c.line << " host " << c.host;
        // A wrongly refused row must not dereference an empty optional, and a wrongly accepted one
        // has already failed above, so the phrase is compared only where a prompt was due.
        if (prompt && c.prompts) {
            EXPECT_EQ(prompt->phrase, QStringLiteral("amber fox"));
        }
    }
}

TEST(LinkVerificationPromptTest, AlertOpensTheUrlOnlyForOpenLinkAndSitsOnTheActiveWindow)
{
    const LinkVerificationPrompt prompt{QUrl(QStringLiteral("https://link.com/verify")), QStringLiteral("amber fox")};
    {
        FakeAlertPresenter::Installed alerts;
        FakeWorkspace::Installed workspace;
        // Answers are button indexes: 1 picks "Later", so nothing may be opened; the 0 in the
        // second block picks "Open Link".
        alerts.fake->answers = {1};
        // The policy object is shared, so the count is compared with its value before the call,
        // not with a fixed number.
        const int activations = ActivationPolicy::shared().activationCount();
        prompt.presentAlert();
        EXPECT_EQ(ActivationPolicy::shared().activationCount(), activations + 1) << "the app comes to the front";
        // Stops the test if no alert was shown, since first() needs a list that is not empty.
        ASSERT_EQ(alerts.fake->shown.size(), 1);
        const Alert& shown = alerts.fake->shown.first();
        EXPECT_EQ(shown.messageText, QStringLiteral("Connect your Link wallet"));
        EXPECT_EQ(shown.informativeText,
                  QStringLiteral(
                      "Open https://link.com/verify and enter this phrase: amber fox. Keep Nembry open while "
                      "Link confirms the connection."));
        EXPECT_EQ(shown.buttons, (QStringList{QStringLiteral("Open Link"), QStringLiteral("Later")}));
        EXPECT_EQ(shown.keepTogether, (QStringList{QStringLiteral("https://link.com/verify"), prompt.phrase}))
            << "neither the link nor the phrase breaks over lines";
        // No window is created in this block, so the alert has nothing to sit on.
        EXPECT_EQ(shown.parentWindow, nullptr);
        EXPECT_TRUE(workspace.fake->opened().isEmpty());
    }
    {
        QWidget window;
        window.show();
        window.activateWindow();
        // activateWindow is only a request to the window system. Setting Qt's active window
        // directly makes it current at once, so the parent check below does not hang on a window
        // manager's timing.
        QApplication::setActiveWindow(&window);
        FakeAlertPresenter::Installed alerts;
        FakeWorkspace::Installed workspace;
        alerts.fake->answers = {0};
        prompt.presentAlert();
        ASSERT_EQ(alerts.fake->shown.size(), 1);
        EXPECT_EQ(alerts.fake->shown.first().parentWindow, &window);
        // Comparing the whole list shows that the url was opened once and that nothing else was.
        EXPECT_EQ(workspace.fake->opened(), (QList<QUrl>{prompt.url}));
    }
}
