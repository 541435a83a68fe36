/*
 * Checks how the settings view follows the shared page router and how the application hosts that
 * view in a window. The fixture gives the view a client whose session loader is wrapped and an
 * auth manager whose refresh is a recording lambda; both append to one list, so tests can compare
 * the order of the calls. Its views show stub pages named after the page's raw value, while one
 * test calls the live page factory instead. The router outlives a single test, so its page is put
 * back after each one.
 */
#include "settings/SettingsView.h"
#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "engine/EngineClientEnvironment.h"
#include "foundation/notify/NotificationBus.h"
#include "platform/Updater.h"
#include "session/AuthSessionStore.h"
#include "settings/AboutTab.h"
#include "settings/SettingsBehaviorPage.h"
#include "settings/SettingsPageScaffold.h"
#include "settings/SettingsPeoplePage.h"
#include "settings/SettingsPrivacyPage.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsSidebarRow.h"
#include "shell/OrvaneApp.h"
#include "sources/SourcesTab.h"
#include "uikit/OVLabel.h"

#include "FakeHttpServer.h"
#include "TempHome.h"
#include "support/NotificationSpy.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A settings view over a passive client whose session reads and an auth manager whose status requests
// are written down, in order, with pages that are tall enough to scroll.
class SettingsViewTest : public ::testing::Test {
protected:
    TempHome home;
    FakeHttpServer server;
    NotificationBus bus;
    QStringList calls;
    // Members are destroyed in reverse order, so the auth manager and the client go before the
    // call list and the bus that their hooks refer to.
    std::unique_ptr<EngineClient> engine;
    std::unique_ptr<AuthManager> auth;
    // A QPointer turns null when its widget is deleted, so the list may keep entries for dead
    // pages. Its size counts the pages ever built, not the ones alive.
    QList<QPointer<QWidget>> made;

    void SetUp() override
    {
        SettingsRouter::shared().setPage(SettingsPage::behavior);
        EngineClientEnvironment env = EngineClientEnvironment::live();
        // The wrapper notes the call and still returns the stored session, so the client works
        // with an actual snapshot while the test watches the order.
        env.loadSession = [this] {
            calls << QStringLiteral("loadAuthState");
            return loadSessionSnapshot();
        };
        env.notifications = &bus;
        engine = std::make_unique<EngineClient>(server.baseURL(), false, true, env);
        // This lambda records and never answers, so a status request gets no reply during a test.
        auth = std::make_unique<AuthManager>([this](auto) { calls << QStringLiteral("refreshStatus"); });
    }

    void TearDown() override { SettingsRouter::shared().setPage(SettingsPage::behavior); }

    std::unique_ptr<SettingsView> makeView()
    {
        // The stub is returned without a parent and the view takes it over; the page-change test
        // relies on that when it expects the old stub to be gone.
        return std::make_unique<SettingsView>(*engine, nullptr, *auth, [this](SettingsPage page) {
            auto* content = new QWidget;
            content->setObjectName(SettingsPages::rawValue(page));
            // 2000 is far more than the window's height of 560, so the scroll bar gets a range
            // above zero.
            content->setMinimumHeight(2000);
            made.append(content);
            return content;
        });
    }

    // Collects all selected rows instead of stopping at the first, so comparing with a one-name
    // list also fails when two rows are lit at once.
    static QStringList selectedRows(const SettingsView& view)
    {
        QStringList selected;
        for (const SettingsSidebarRow* row : view.sidebarRows()) {
            if (row->isSelected())
                selected << SettingsPages::rawValue(row->page());
        }
        return selected;
    }
};

} // namespace

TEST_F(SettingsViewTest, OpensOnThePageSetBeforeItOpened)
{
    // The router moves before the view exists, so the view must read the current page when shown;
    // no change signal will tell it.
    SettingsRouter::shared().setPage(SettingsPage::sources);
    auto view = makeView();
    EXPECT_TRUE(made.isEmpty()) << "no page before the window shows";
    view->show();
    ASSERT_NE(view->pageContent(), nullptr);
    EXPECT_EQ(view->pageContent()->objectName(), "sources");
    EXPECT_EQ(selectedRows(*view), QStringList{"sources"});
    EXPECT_EQ(view->size(), QSize(720, 560));
}

TEST_F(SettingsViewTest, AChangeWhileOpenBuildsANewPageAtItsTop)
{
    auto view = makeView();
    view->show();
    // The scroll range depends on a finished layout. Without this turn of the loop the maximum
    // could still be 0 and the test would stop below.
    QApplication::processEvents();
    QPointer<QWidget> behavior = view->pageContent();
    QScrollBar* bar = view->pageArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());

    SettingsRouter::shared().setPage(SettingsPage::people);
    QApplication::processEvents();
    ASSERT_NE(view->pageContent(), nullptr);
    EXPECT_EQ(view->pageContent()->objectName(), "people");
    EXPECT_TRUE(behavior.isNull()) << "the old page is deleted";
    // The bar stood at its maximum and the new stub is just as tall, so 0 proves a reset and not a
    // clamp to a shorter page.
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(selectedRows(*view), QStringList{"people"});

    // Choosing the shown page's row changes nothing.
    QWidget* people = view->pageContent();
    QTest::mouseClick(view->sidebarRow(SettingsPage::people), Qt::LeftButton);
    EXPECT_EQ(view->pageContent(), people);
    // One behavior page and one people page; a rebuild caused by the click would make it 3.
    EXPECT_EQ(made.size(), 2);

    // Another row selects its page through the router.
    QTest::mouseClick(view->sidebarRow(SettingsPage::about), Qt::LeftButton);
    EXPECT_EQ(SettingsRouter::shared().page(), SettingsPage::about);
    EXPECT_EQ(view->pageContent()->objectName(), "about");
}

TEST_F(SettingsViewTest, ReopeningKeepsThePageAndRefreshesTheSignInState)
{
    NotificationSpy published(bus, {QStringLiteral("Orvane.authStateChanged")});
    auto view = makeView();
    view->show();
    // The exact list also shows that making the view asks for nothing: both requests come from
    // showing it, the status request first.
    EXPECT_EQ(calls, (QStringList{"refreshStatus", "loadAuthState"}));
    EXPECT_EQ(published.posts().size(), 1) << "the client published the state it read";
    QWidget* first = view->pageContent();

    view->hide();
    // A change while closed is built when the window opens again.
    SettingsRouter::shared().setPage(SettingsPage::privacy);
    EXPECT_EQ(made.size(), 1);
    view->show();
    EXPECT_EQ(calls, (QStringList{"refreshStatus", "loadAuthState", "refreshStatus", "loadAuthState"}));
    EXPECT_EQ(published.posts().size(), 2);
    EXPECT_EQ(view->pageContent()->objectName(), "privacy");
    EXPECT_NE(view->pageContent(), first);

    view->hide();
    QWidget* privacy = view->pageContent();
    view->show();
    EXPECT_EQ(view->pageContent(), privacy) << "reopened on the same page, the page lives on";
    // Three showings with two calls each give 6, so the refresh runs even when the page is kept.
    EXPECT_EQ(calls.size(), 6);
}

TEST_F(SettingsViewTest, LiveTableBuildsTheAboutPageAndTitledScaffolds)
{
    for (const SettingsPage page : SettingsPages::all) {
        // The page has no parent here, so the unique_ptr deletes it each round, while the client
        // and auth manager it was given still live.
        std::unique_ptr<QWidget> content(SettingsView::makeLivePage(page, *engine, nullptr, *auth));
        if (page == SettingsPage::about) {
            EXPECT_NE(qobject_cast<AboutTab*>(content.get()), nullptr);
            continue;
        }
        if (page == SettingsPage::behavior) {
            auto* behavior = qobject_cast<SettingsBehaviorPage*>(content.get());
            ASSERT_NE(behavior, nullptr);
            EXPECT_EQ(behavior->scaffold()->titleLabel()->text(), SettingsPages::title(page));
            continue;
        }
        if (page == SettingsPage::privacy) {
            auto* privacy = qobject_cast<SettingsPrivacyPage*>(content.get());
            ASSERT_NE(privacy, nullptr);
            EXPECT_EQ(privacy->scaffold()->titleLabel()->text(), SettingsPages::title(page));
            continue;
        }
        // This branch goes by widget type, not by page, and the check inside catches a people page
        // built for another entry. A page that no branch takes must be a plain scaffold.
        if (auto* people = qobject_cast<SettingsPeoplePage*>(content.get())) {
            EXPECT_EQ(page, SettingsPage::people);
            EXPECT_EQ(people->scaffold()->titleLabel()->text(), SettingsPages::title(page));
            continue;
        }
        if (page == SettingsPage::sources) {
            auto* sources = qobject_cast<SourcesTab*>(content.get());
            ASSERT_NE(sources, nullptr);
            EXPECT_EQ(sources->scaffold()->titleLabel()->text(), SettingsPages::title(page));
            continue;
        }
        auto* scaffold = qobject_cast<SettingsPageScaffold*>(content.get());
        ASSERT_NE(scaffold, nullptr) << SettingsPages::rawValue(page).toStdString();
        EXPECT_EQ(scaffold->titleLabel()->text(), SettingsPages::title(page));
    }
}

TEST(SettingsWindowLive, TheApplicationHostsTheViewOutsideATransientCopy)
{
    TempHome home;
    FakeHttpServer server;
    EngineClient engine(server.baseURL());

    ShellServices services = ShellServices::live();
    // Taken out of the services so the test can start the updater itself and compare the
    // controller it supplied with the one the app holds.
    const auto startUpdater = services.startUpdater;
    const auto controller = services.updaterController;
    {
        // The scope ends this application before a second one is built from the same services and
        // defaults.
        OrvaneApp app(services, home.defaults(), Scheduler::live(), false, &engine);
        // Made when first opened, not at start.
        EXPECT_EQ(app.settingsWindow(), nullptr);
        ASSERT_NE(app.ensureSettingsWindow(), nullptr);
        EXPECT_EQ(app.ensureSettingsWindow(), app.settingsWindow());
        EXPECT_NE(app.settingsWindow()->findChild<SettingsView*>(), nullptr);
        EXPECT_EQ(app.settingsWindow()->objectName(), "orvane.settings");

        ASSERT_NE(app.appDelegate().updaterController(), nullptr);
        EXPECT_EQ(app.appDelegate().updaterController(), controller);
        // Building the application and its window leaves the updater stopped. The later start is
        // visible through the app because both sides hold the same controller.
        EXPECT_FALSE(controller->isStarted());
        startUpdater();
        EXPECT_TRUE(app.appDelegate().updaterController()->isStarted());
    }

    // Only the bundle path changes, to one on a mounted volume, and that is enough for
    // ensureSettingsWindow to return null instead of making a window.
    services.bundlePath = [] { return QStringLiteral("/Volumes/Nembry/Nembry.app"); };
    OrvaneApp transient(services, home.defaults(), Scheduler::live(), false, &engine);
    EXPECT_EQ(transient.settingsWindow(), nullptr);
    EXPECT_EQ(transient.ensureSettingsWindow(), nullptr);
}
