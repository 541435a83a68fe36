/*
 * Tests the About page in three settings: its text functions straight from tables, the page over
 * FakeAbout's hand-driven fakes, and the page with a real client against a fake HTTP server.
 * Building a page fetches nothing; show() starts the version probe, so cases show the page before
 * reading its labels. With the fakes a case releases each reply and advances the time itself,
 * while the server cases wait with a deadline. The objects a page is built from are declared
 * before it, so that they outlive it.
 */
#include "settings/AboutTab.h"
#include "account/AuthManager.h"
#include "actions/AppActions.h"
#include "agent/Diagnostics.h"
#include "platform/FullDiskAccess.h"
#include "platform/Updater.h"
#include "platform/gui/IdleUpdateInstall.h"
#include "platform/gui/PermissionsManager.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"

#include "FakeClock.h"
#include "FakePasteboard.h"
#include "FakeScheduler.h"
#include "FakeUpdater.h"
#include "FakeUserNotificationCenter.h"
#include "WindowClick.h"
#include "platform/IdleSignals.h"
#include "session/PipelineFixture.h"
#include "support/HeldCalls.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

// Passed as the index to versionValue() and versionTitle(), so the order here has to match the
// order of the rows on the page.
enum VersionRow { appRow, agentRow, serverRow, systemRow };

VersionInfo version(const QString& number, std::optional<QString> sha)
{
    VersionInfo info;
    info.version = number;
    info.gitSha = std::move(sha);
    return info;
}

// Describes a user at the machine: input just now, screen unlocked, display on. IdleUpdateInstall
// is thus never told of an idle moment.
class NoIdleSignals final : public IdleSignals {
public:
    double secondsSinceLastInput() override { return 0; }
    bool screenLocked() override { return false; }
    bool displayAsleep() override { return false; }
};

// An About page over fakes: held version probes, a fake updater, its own update holder and fake time.
struct FakeAbout {
    HeldCalls<std::optional<VersionInfo>> fetches;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
    std::unique_ptr<IdleUpdateInstall> updates;
    // Read again through the hook at each call, so a case can change it between two appearances of
    // one page.
    std::optional<QString> agent;
    int copies = 0;

    FakeAbout()
    {
        IdleUpdateInstall::Deps d;
        d.scheduler = scheduler;
        d.clock = std::make_shared<FakeClock>();
        d.idle = std::make_shared<NoIdleSignals>();
        d.windows = [] { return QList<IdleUpdateInstall::WindowState>(); };
        d.appActive = [] { return true; };
        updates = std::make_unique<IdleUpdateInstall>(d);
    }

    // The hooks capture this and updates goes out as a raw pointer, so the FakeAbout must stay in
    // place and outlive each page built from it.
    AboutTabModel::Deps deps()
    {
        AboutTabModel::Deps d;
        d.fetchVersion = fetches.hook();
        d.agentVersion = [this] { return agent; };
        d.copyReport = [this](std::function<void()> copied) {
            ++copies;
            copied();
        };
        d.updates = updates.get();
        d.updater = updater;
        d.scheduler = scheduler;
        d.appShortVersion = QStringLiteral("1.4.0");
        d.appBuildNumber = QStringLiteral("812");
        d.systemName = QStringLiteral("Linux");
        d.systemVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        return d;
    }
};

QString value(const AboutTab& tab, VersionRow row)
{
    return tab.versionValue(row)->text();
}

} // namespace

// While no answer is in, the text is checking… even if a reply is passed. Of the commit only the
// first seven characters are shown, so abc1234def becomes abc1234 and abc stays whole; a missing
// or empty one drops the brackets too.
TEST(AboutTab, ServerVersionText)
{
    const struct {
        bool checked;
        std::optional<VersionInfo> reply;
        const char* text;
    } cases[] = {
        {false, version("2.3.1", QStringLiteral("abc1234def")), "checking…"},
        {true, std::nullopt, "unreachable"},
        {true, version("2.3.1", QStringLiteral("abc1234def")), "2.3.1 (abc1234)"},
        {true, version("2.3.1", QStringLiteral("abc")), "2.3.1 (abc)"},
        {true, version("2.3.1", QStringLiteral("")), "2.3.1"},
        {true, version("2.3.1", std::nullopt), "2.3.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AboutTabModel::serverVersionText(c.checked, c.reply), QString::fromUtf8(c.text)) << c.text;
}

// One page appears twice and each appearance starts one probe. Probe 0 is answered with a version
// and probe 1 with nothing, which takes the Server value from checking… to the version and then to
// unreachable.
TEST(AboutTab, VersionsFromEachAppearance)
{
    FakeAbout fake;
    AboutTab tab(fake.deps());
    EXPECT_EQ(fake.fetches.count(), 0) << "nothing before the page shows";
    tab.show();
    ASSERT_EQ(fake.fetches.count(), 1);
    EXPECT_EQ(value(tab, appRow), "1.4.0 (812)");
    EXPECT_EQ(value(tab, agentRow), "not running");
    EXPECT_EQ(value(tab, serverRow), "checking…");
    EXPECT_EQ(tab.versionTitle(systemRow)->text(), "Linux");
    EXPECT_EQ(value(tab, systemRow), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_TRUE(tab.versionValue(serverRow)->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The reply lands on the GUI thread in a later turn, also when it comes from a worker.
    fake.fetches.releaseFromWorker(0, version("2.3.1", QStringLiteral("abc1234def")));
    EXPECT_EQ(value(tab, serverRow), "checking…");
    QApplication::processEvents();
    EXPECT_EQ(value(tab, serverRow), "2.3.1 (abc1234)");

    // Shown again: the agent is read again, the old Server value stays until the new answer.
    fake.agent = QStringLiteral("0.9.2");
    tab.hide();
    tab.show();
    EXPECT_EQ(value(tab, agentRow), "0.9.2");
    ASSERT_EQ(fake.fetches.count(), 2);
    EXPECT_EQ(value(tab, serverRow), "2.3.1 (abc1234)");
    // The old value is kept only while the answer is pending. A failed probe replaces it, so the
    // page does not go on showing a server that no longer replies.
    fake.fetches.release(1, std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(value(tab, serverRow), "unreachable");
}

TEST(AboutTab, LiveAgentVersionIsNotRunningWithoutHeartbeatOrStamp)
{
    // Has to come first, so that the agent version is looked up in an empty home and not in that
    // of the user running the test.
    TempHome home;
    EXPECT_EQ(currentAgentVersion(), std::nullopt);
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"));
    AboutTabModel::Deps deps = AboutTabModel::Deps::live(engine, nullptr);
    // With no hook the page sends no probe, which leaves the live agent and system rows to be
    // tested without an engine.
    deps.fetchVersion = {};
    AboutTab tab(std::move(deps));
    tab.show();
    EXPECT_EQ(value(tab, agentRow), "not running");
    // The live title is compared with a fixed name, so the case holds on Linux only.
    EXPECT_EQ(tab.versionTitle(systemRow)->text(), "Linux");
    EXPECT_EQ(value(tab, systemRow), QSysInfo::prettyProductName());
}

TEST(AboutTab, UpdateRowFollowsTheWaitingVersionAndTheUpdater)
{
    FakeAbout fake;
    AboutTab tab(fake.deps());
    tab.show();
    EXPECT_EQ(tab.updatesRow()->titleLabel()->text(), "App updates");
    EXPECT_EQ(tab.updatesRow()->detailLabel()->text(), "Nembry checks for new versions automatically.");
    EXPECT_EQ(tab.updatesButton()->text(), "Check for Updates…");
    EXPECT_TRUE(tab.updatesButton()->isEnabled());

    // The page is already on screen and is not shown again, so it has to follow the updater's
    // change by itself. In Qt, click() on a disabled button does nothing, which keeps userChecks
    // at 0.
    fake.updater->setCanCheck(false);
    EXPECT_FALSE(tab.updatesButton()->isEnabled());
    tab.updatesButton()->click();
    EXPECT_EQ(fake.updater->userChecks, 0);
    fake.updater->setCanCheck(true);
    tab.updatesButton()->click();
    EXPECT_EQ(fake.updater->userChecks, 1);

    int installs = 0;
    // From here the same button has another job: its label changes and its click runs the install
    // callback given to hold().
    fake.updates->hold(QStringLiteral("1.5.0"), [&] { ++installs; });
    EXPECT_EQ(tab.updatesRow()->detailLabel()->text(),
              "Nembry 1.5.0 is downloaded. Restarting installs it and closes open windows.");
    ASSERT_EQ(tab.updatesButton()->text(), "Restart to Update");
    CapturingLog log;
    tab.updatesButton()->click();
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("installing update 1.5.0 (user)")));
}

// The text is a detail line and an optional button label; nullopt there means that the row has no
// button.
TEST(AboutTab, UpdatesRowTextByWaitingVersionAndSource)
{
    using Text = AboutTab::UpdatesRowText;
    const QString noSource = QStringLiteral(
        "This copy of Nembry doesn’t update itself. Install new versions the way you installed this one.");
    const struct {
        std::optional<QString> waiting;
        bool source;
        Text text;
    } rows[] = {
        {std::nullopt,
         true,
         {QStringLiteral("Nembry checks for new versions automatically."), QStringLiteral("Check for Updates…")}},
        {std::nullopt, false, {noSource, std::nullopt}},
        {QStringLiteral("1.5.0"),
         true,
         {QStringLiteral("Nembry 1.5.0 is downloaded. Restarting installs it and closes open windows."),
          QStringLiteral("Restart to Update")}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AboutTab::updatesRowText(row.waiting, row.source), row.text) << row.source;
}

// This build's live updater has no source: the row says what is true and offers no check that
// could never run; without an updater at all it says the same.
TEST(AboutTab, WithoutAnUpdateSourceTheRowSaysSoAndHasNoButton)
{
    // Runs once with a live updater that was started without a source and once with a null
    // updater. The row must come out the same, with updatesButton() null rather than disabled.
    for (const bool live : {true, false}) {
        FakeAbout fake;
        AboutTabModel::Deps deps = fake.deps();
        // Held in a local declared before the tab, so the controller outlives the page that uses
        // its updater.
        const auto controller = UpdaterController::live(nullptr);
        controller->startUpdater();
        deps.updater = live ? controller->updater() : nullptr;
        AboutTab tab(std::move(deps));
        tab.show();
        EXPECT_EQ(tab.updatesRow()->detailLabel()->text(), AboutTab::updatesRowText(std::nullopt, false).detail)
            << live;
        EXPECT_EQ(tab.updatesButton(), nullptr) << live;
    }
}

TEST(AboutTab, CopiedHoldsTwoSecondsAfterEachCopy)
{
    FakeAbout fake;
    AboutTab tab(fake.deps());
    tab.show();
    EXPECT_EQ(tab.copyButton()->text(), "Copy diagnostics");
    tab.copyButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(fake.copies, 1);
    EXPECT_EQ(tab.copyButton()->text(), "Copied");
    EXPECT_FALSE(tab.copyButton()->isEnabled());
    // The state lasts 2000 ms of fake time: at 1999 the button is still disabled, and one more
    // millisecond brings back both its label and its use.
    fake.scheduler->advance(1999ms);
    EXPECT_FALSE(tab.copyButton()->isEnabled());
    fake.scheduler->advance(1ms);
    EXPECT_EQ(tab.copyButton()->text(), "Copy diagnostics");
    EXPECT_TRUE(tab.copyButton()->isEnabled());
}

namespace {

// A signed-in client over the fake server. A probe that outlives its time-out is sent again and counts twice, and a
// loaded machine (or a sanitizer build) can take longer than the real 3 s to answer: the probes get a minute here,
// longer than any wait below. The stalled-probe case sets its own short time-out.
class AboutTabServerTest : public PipelineFixture {
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        setShortTimeout(RequestTimeout::s3, std::chrono::minutes(1));
        setShortTimeout(RequestTimeout::s10, std::chrono::minutes(1));
        signIn();
        // The router is one object for the whole process, so a page chosen by one case would still
        // be selected in the next. It is reset both before and after.
        SettingsRouter::shared().setPage(SettingsPage::behavior);
    }
    void TearDown() override { SettingsRouter::shared().setPage(SettingsPage::behavior); }

    // A handler, not a queued reply, because cases ask a different number of times: twice when the
    // page is selected again, three times with two reports.
    void answerVersion()
    {
        server.setHandler("GET", "/version", [](const auto&) {
            return FakeHttpServer::Reply::json(200, QJsonObject{{"version", "2.3.1"},
                                                                {"api_version", "1"},
                                                                {"python_version", "3.11"},
                                                                {"git_sha", "abc1234def"}});
        });
    }
};

} // namespace

TEST_F(AboutTabServerTest, AStalledProbeIsSentTwiceThenUnreachable)
{
    server.setHandler("GET", "/version", [](const auto&) { return FakeHttpServer::Reply::stalled(); });
    // Replaces the minute set in SetUp and has to come before show() sends the probe. Two attempts
    // of 300 ms take about 0.6 s, far inside the 15 s wait.
    setShortTimeout(RequestTimeout::s3, 300ms);
    AboutTab tab(*client, nullptr);
    tab.show();
    EXPECT_EQ(value(tab, serverRow), "checking…");
    ASSERT_TRUE(waitUntil([&] { return value(tab, serverRow) == "unreachable"; }, 15s));
    EXPECT_EQ(server.hits("GET", "/version"), 2);
}

TEST_F(AboutTabServerTest, SelectingThePageAgainStartsOver)
{
    answerVersion();
    AuthManager auth([](auto) {});
    SettingsView view(*client, nullptr, auth, [&](SettingsPage page) -> QWidget* {
        return SettingsView::makeLivePage(page, *client, nullptr, auth);
    });
    SettingsRouter::shared().setPage(SettingsPage::about);
    view.show();
    auto* about = qobject_cast<AboutTab*>(view.pageContent());
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(waitUntil([&] { return value(*about, serverRow) == "2.3.1 (abc1234)"; }, 15s));

    // Going to another page and back builds a new AboutTab, so the pointer from before must be
    // fetched again.
    SettingsRouter::shared().setPage(SettingsPage::people);
    SettingsRouter::shared().setPage(SettingsPage::about);
    about = qobject_cast<AboutTab*>(view.pageContent());
    ASSERT_NE(about, nullptr);
    // Hiding and showing one page keeps the last Server value; a page built anew has none to keep.
    EXPECT_EQ(value(*about, serverRow), "checking…");
    ASSERT_TRUE(waitUntil([&] { return value(*about, serverRow) == "2.3.1 (abc1234)"; }, 15s));
}

TEST_F(AboutTabServerTest, EveryPressCopiesAReportFromBothProbes)
{
    answerVersion();
    server.setHandler("GET", "/api/v1/oauth/health", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"sources", QJsonArray{}}});
    });
    FakePasteboard::Installed pasteboard;
    AboutTab tab(*client, nullptr);
    tab.show();
    // Two presses before the first report is in: two builds, two copies.
    tab.copyButton()->click();
    tab.copyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pasteboard.fake->texts().size() == 2; }, 15s));
    const QString report = pasteboard.fake->texts().first();
    EXPECT_TRUE(report.contains(QStringLiteral("server: 2.3.1"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("[oauth_health]")));
    // A section can also consist of its heading with unavailable on the line below, so finding the
    // heading alone does not prove that the probe succeeded.
    EXPECT_FALSE(report.contains(QStringLiteral("[oauth_health]\nunavailable"))) << report.toStdString();
    EXPECT_EQ(server.hits("GET", "/api/v1/oauth/health"), 2);
    // One probe for the page, one for each report.
    EXPECT_EQ(server.hits("GET", "/version"), 3);
}

namespace {

// Grants any path, so the reported value does not depend on the machine's own rights.
class GrantedDiskAccess final : public FullDiskAccess {
public:
    bool isGranted(const QString&) override { return true; }
};

// The application delegate as the About page reaches it: only its permissions manager matters here.
class DelegateWithPermissions final : public AppActions {
public:
    explicit DelegateWithPermissions(PermissionsManager::Dependencies deps)
        : m_permissions(std::move(deps))
    {
    }
    std::shared_ptr<AgentProcessManager> agentManager() const override { return nullptr; }
    std::shared_ptr<UpdaterController> updaterController() const override { return nullptr; }
    PermissionsManager& permissionsManager() override { return m_permissions; }
    bool launchAtLogin() const override { return false; }
    void toggleLaunchAtLogin() override {}
    void syncLaunchAtLogin() override {}
    void showOnboarding() override {}
    void showGraph() override {}
    void showPurchases() override {}
    void promptPurchaseSearch(const QString&, const QString&, int) override {}

private:
    PermissionsManager m_permissions;
};

} // namespace

TEST_F(AboutTabServerTest, TheReportAsksTheDelegatesPermissionsManager)
{
    answerVersion();
    FakePasteboard::Installed pasteboard;
    auto center = std::make_shared<FakeUserNotificationCenter>();
    center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
    // Starts from the live set and replaces the three entries whose answers would otherwise come
    // from the machine running the test.
    PermissionsManager::Dependencies deps = PermissionsManager::Dependencies::live();
    deps.fullDiskAccess = [] { return std::make_shared<GrantedDiskAccess>(); };
    deps.notifications = [center] { return center; };
    deps.bundleIdentifier = [] { return std::optional<QString>(QStringLiteral("com.orvane.app")); };
    DelegateWithPermissions delegate(deps);
    delegate.permissionsManager().refreshNotificationStatus();
    ASSERT_TRUE(waitUntil([&] { return delegate.permissionsManager().notificationsGranted(); }));
    // Still false although the fake grants access, because nothing has asked yet. The report below
    // must show true, so building it has to run the probe itself.
    ASSERT_FALSE(delegate.permissionsManager().fullDiskAccessGranted()) << "not probed yet";

    struct Row {
        const char* name;
        AppActions* delegate;
        const char* section;
    };
    for (const Row& row :
         {Row{"with the delegate", &delegate, "[permissions]\nfull_disk_access: true\nnotifications: true\n"},
          Row{"without one", nullptr, "[permissions]\nunavailable\n"}}) {
        SCOPED_TRACE(row.name);
        // The pasteboard keeps the texts of earlier rows, so a new report is recognised by the
        // count going up, and last() is then this row's.
        const qsizetype before = pasteboard.fake->texts().size();
        AboutTab tab(AboutTabModel::Deps::live(*client, row.delegate));
        tab.show();
        clickInWindow(tab.copyButton());
        ASSERT_TRUE(waitUntil([&] { return pasteboard.fake->texts().size() > before; }, 15s));
        const QString report = pasteboard.fake->texts().last();
        EXPECT_TRUE(report.contains(QString::fromUtf8(row.section))) << report.toStdString();
    }
}
