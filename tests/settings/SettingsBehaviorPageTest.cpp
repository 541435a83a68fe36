/*
 * Exercises the Behavior settings page against a real application delegate, with stored settings
 * in a temporary home and fakes for alerts, time and login items. Clicks go to the page's
 * controls, and the results are read from the widgets, the settings store, the shared appearance
 * controller and, where saving matters, the file on disk. Notices are posted rather than shown at
 * once, so tests send posted events before counting alerts, and retries run only when a fake
 * scheduler is advanced. The last test opens the whole settings window against a local HTTP
 * server. Several objects here are shared by the process and are put back afterwards.
 */
#include "settings/SettingsBehaviorPage.h"
#include "account/AuthManager.h"
#include "canvas/field/FieldMotion.h"
#include "checkout/ExecutorOrderLedger.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/time/AppTimeZone.h"
#include "platform/LoginItemService.h"
#include "platform/gui/ActivationPolicy.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsPageScaffold.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsSaveNotice.h"
#include "settings/SettingsSidebarRow.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsTimeZoneCard.h"
#include "settings/SettingsView.h"
#include "shell/AppDelegate.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"
#include "uikit/SegmentedPill.h"

#include "CapturingLog.h"
#include "FakeAlertPresenter.h"
#include "FakeHttpServer.h"
#include "FakeLoginItemService.h"
#include "FakeScheduler.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "ReadOnlyFolder.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "foundation/time/UserTimezoneSettings.h"
#include "support/HeldCalls.h"
#include "support/TimeZoneCardDeps.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

const QString kAppearance = QString::fromLatin1(kAppearanceDefaultsKey);
const QString kAmbient = QString::fromLatin1(kAmbientMotionDefaultsKey);

// A Behavior page in a temporary home over a real application delegate (no launch run) and a time-zone card
// whose server never answers. The appearance goes back to plain light after each test.
class SettingsBehaviorPageTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the page goes before the delegate and the bus it
    // was given plain pointers to, and the temporary home goes last.
    TempHome home;
    HeldCalls<std::optional<UserTimezoneSettings>> fetches;
    NotificationBus bus;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<SettingsBehaviorPage> page;

    void SetUp() override
    {
        // The appearance controller is shared by the whole process, so each test begins from a
        // known system state and choice instead of what an earlier one left.
        AppearanceController::shared().setSystemState(false, false);
        AppearanceController::shared().setChoice(AppAppearance::light);
        delegate = std::make_unique<AppDelegate>(ShellServices{}, home.defaults(), std::make_shared<FakeScheduler>(),
                                                 ActivationPolicy::shared());
    }
    void TearDown() override
    {
        // The page goes first, so it is no longer there when the appearance is put back.
        page.reset();
        AppearanceController::shared().setChoice(AppAppearance::light);
    }

    // Builds and shows a page over the current delegate, replacing any earlier page. A test that
    // wants its own delegate must therefore install it before calling this.
    SettingsBehaviorPage& makePage()
    {
        TimeZoneCardModel::Deps deps = quietTimeZoneDeps(
            [] { return std::optional<QString>(QStringLiteral("user-a")); },
            [] { return QStringLiteral("Europe/Lisbon"); }, std::make_shared<FakeScheduler>());
        // Replaces the quiet fetch with a held one, so that a test can count the requests while
        // the card stays unanswered.
        deps.client.fetch = fetches.hook();
        page = std::make_unique<SettingsBehaviorPage>(delegate.get(), deps, std::nullopt, &bus);
        // A fixed size and a shown window give the controls real geometry, which the mouse clicks
        // and the position checks rely on.
        page->resize(500, 600);
        page->show();
        return *page;
    }

    // The index follows the order of the options: 0 is System, 1 is Light, 2 is Dark. The click
    // lands in the middle of that segment, so it passes through the pill's own mouse handling.
    void chooseAppearance(int index)
    {
        SegmentedPill* pill = page->appearancePill();
        QTest::mouseClick(pill, Qt::LeftButton, {}, pill->segmentRects().at(index).center().toPoint());
    }
    std::optional<QString> storedAppearance() const { return home.defaults()->stringValue(kAppearance); }
};

} // namespace

TEST_F(SettingsBehaviorPageTest, TheCardHoldsTheThreeRowsAndTheTimeZoneCardSitsBelowIt)
{
    makePage();
    EXPECT_EQ(page->scaffold()->titleLabel()->text(), "Behavior");
    EXPECT_EQ(page->preferencesCard()->label(), nullptr);
    EXPECT_FALSE(page->preferencesCard()->isAncestorOf(page->timeZoneCard()));
    // Both positions are in page coordinates. The 1 taken off lets the cards touch: with the upper
    // card ending at 240, a lower card starting at 240 passes because 240 is greater than 239.
    EXPECT_GT(page->timeZoneCard()->mapTo(page.get(), QPoint(0, 0)).y(),
              page->preferencesCard()->mapTo(page.get(), QPoint(0, page->preferencesCard()->height())).y() - 1);
    EXPECT_EQ(page->appearancePill()->options(), (QStringList{"System", "Light", "Dark"}));
    // The pill keeps its natural size instead of stretching across the row.
    EXPECT_EQ(page->appearancePill()->size(), page->appearancePill()->sizeHint());
    EXPECT_EQ(fetches.count(), 1) << "the time-zone card loads when the page appears";
}

TEST_F(SettingsBehaviorPageTest, StoredValuesAndFreshDefaults)
{
    // Undefined stands for a key with nothing stored. The last row guards against loose
    // conversion: 2 taken as an option index would select Dark, and the text "false" taken as a
    // Bool would switch motion off, but both fall back to the defaults.
    const struct {
        const char* name;
        QJsonValue appearance;
        QJsonValue ambient;
        int selection;
        bool ambientOn;
    } rows[] = {
        {"fresh install", QJsonValue::Undefined, QJsonValue::Undefined, 0, true},
        {"dark, motion off", "dark", false, 2, false},
        {"light", "light", true, 1, true},
        {"an unknown appearance reads as System", "Sepia", QJsonValue::Undefined, 0, true},
        {"a number is no appearance; a text is no Bool", 2, "false", 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both keys are set for every row before the page is made, so no value is carried over
        // from the previous row.
        home.defaults()->set(kAppearance, row.appearance);
        home.defaults()->set(kAmbient, row.ambient);
        makePage();
        EXPECT_EQ(page->appearancePill()->selection(), row.selection);
        EXPECT_EQ(page->ambientSwitch()->isChecked(), row.ambientOn);
        EXPECT_FALSE(page->launchSwitch()->isChecked()) << "the delegate's published state";
        page.reset();
    }
    // The first change is made while no page exists and is picked up when one is built; the second
    // reaches a page that is already open.
    delegate->setLaunchAtLogin(true);
    makePage();
    EXPECT_TRUE(page->launchSwitch()->isChecked());
    delegate->setLaunchAtLogin(false);
    EXPECT_FALSE(page->launchSwitch()->isChecked());
}

TEST_F(SettingsBehaviorPageTest, ChoosingAnAppearanceStoresItAndAppliesOnlyAChange)
{
    makePage();
    chooseAppearance(2);
    EXPECT_EQ(storedAppearance(), std::optional<QString>("dark"));
    EXPECT_EQ(page->appearancePill()->selection(), 2);
    EXPECT_EQ(AppearanceController::shared().choice(), AppAppearance::dark);
    EXPECT_EQ(AppearanceController::shared().effective(), Appearance::dark);

    // Something else forces light; choosing Dark again stores nothing new and applies nothing.
    AppearanceController::shared().setChoice(AppAppearance::light);
    // The stored value is still dark, so this click is not a change, even though the controller
    // now says light. Were each click applied, the controller would go back to dark here.
    chooseAppearance(2);
    EXPECT_EQ(AppearanceController::shared().choice(), AppAppearance::light);

    chooseAppearance(0);
    EXPECT_EQ(storedAppearance(), std::optional<QString>("system"));
    EXPECT_EQ(AppearanceController::shared().choice(), AppAppearance::system);
    EXPECT_EQ(page->appearancePill()->selection(), 0);
}

TEST_F(SettingsBehaviorPageTest, TheAppearanceCaptionSaysWhatTheChoiceDoes)
{
    home.defaults()->setString(kAppearance, QStringLiteral("light"));
    makePage();
    // Reads the label afresh on each call, so one lambda serves before and after every change.
    const auto caption = [&] { return page->appearanceRow()->detailLabel()->text(); };
    EXPECT_EQ(caption(), "Always light, whatever your desktop uses.");
    // Starting from light, the steps go dark, system, light, so each click is a real change and
    // each caption has to be replaced.
    const struct {
        int option;
        const char* caption;
    } steps[] = {
        {2, "Always dark, whatever your desktop uses."},
        {0, "System follows your desktop."},
        {1, "Always light, whatever your desktop uses."},
    };
    for (const auto& step : steps) {
        chooseAppearance(step.option);
        EXPECT_EQ(caption(), step.caption);
    }
    // A choice stored elsewhere (another window) shows too.
    home.defaults()->setString(kAppearance, QStringLiteral("dark"));
    // The last step left the page on light, so the dark caption can only have come from the
    // store's change.
    EXPECT_EQ(caption(), "Always dark, whatever your desktop uses.");
}

TEST_F(SettingsBehaviorPageTest, AmbientMotionIsStoredUnderTheKeyTheCanvasReads)
{
    makePage();
    // Nothing is stored yet and motion defaults to on, so the first click turns it off.
    QTest::mouseClick(page->ambientSwitch(), Qt::LeftButton);
    EXPECT_EQ(home.defaults()->boolValue(kAmbient), std::optional<bool>(false));
    EXPECT_FALSE(page->ambientSwitch()->isChecked());
    // Asks through the function that interprets the setting, not just the raw key, so the two have
    // to agree on the key and on its meaning.
    EXPECT_FALSE(ambientMotionSetting(*home.defaults()));
    QTest::mouseClick(page->ambientSwitch(), Qt::LeftButton);
    EXPECT_EQ(home.defaults()->boolValue(kAmbient), std::optional<bool>(true));
    // A change stored elsewhere shows at once.
    home.defaults()->setBool(kAmbient, false);
    EXPECT_FALSE(page->ambientSwitch()->isChecked());
}

TEST_F(SettingsBehaviorPageTest, ASettingsFileThatCantBeWrittenIsSaidOnceAndTheChoicesAreWrittenWhenItCan)
{
    const QString folder = home.path() + QStringLiteral("/.config/Orvane");
    const QString file = folder + QStringLiteral("/defaults.json");
    const auto stored = Defaults::file(file);
    stored->setBool(QStringLiteral("seen"), true);
    Defaults::setStandard(stored);
    const auto scheduler = std::make_shared<FakeScheduler>();
    // Replaces the delegate from SetUp with one over this file and a scheduler the test keeps hold
    // of, so that it decides when a retry happens.
    delegate = std::make_unique<AppDelegate>(ShellServices{}, stored, scheduler, ActivationPolicy::shared());
    FakeAlertPresenter::Installed alerts;
    makePage();

    // Closed to writing only after the page is up, so the two choices below are the first writes
    // that fail.
    ReadOnlyFolder readOnly(folder);
    ASSERT_TRUE(readOnly.ok());
    chooseAppearance(2);
    QTest::mouseClick(page->ambientSwitch(), Qt::LeftButton);
    // Both changes are made before the posted notice is delivered, which is how they come to share
    // one alert.
    QCoreApplication::sendPostedEvents();

    ASSERT_EQ(alerts.fake->shown.size(), 1) << "one notice for both changes";
    EXPECT_EQ(alerts.fake->shown[0].messageText,
              "Couldn't save your settings: Nembry isn't allowed to write in ~/.config/Orvane.");
    EXPECT_EQ(alerts.fake->shown[0].informativeText,
              "Your choices stay in effect until you quit Nembry. It saves them as soon as it can write there again.");
    // Both choices hold for this run.
    EXPECT_EQ(AppearanceController::shared().effective(), Appearance::dark);
    EXPECT_EQ(page->appearancePill()->selection(), 2);
    EXPECT_FALSE(page->ambientSwitch()->isChecked());
    // The store in memory already has the new values; the line after next opens the file anew to
    // see what is really on disk.
    EXPECT_FALSE(ambientMotionSetting(*stored));
    EXPECT_FALSE(Defaults::file(file)->contains(kAppearance)) << "nothing reached the disk yet";

    // Still read-only at the next try: no second notice.
    scheduler->advance(SettingsSaveNotice::kRetryInterval);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(alerts.fake->shown.size(), 1);

    readOnly.makeWritable();
    // The user does nothing here: the next scheduled attempt alone has to write both values.
    scheduler->advance(SettingsSaveNotice::kRetryInterval);
    // A second store built from the same path reads the disk, so the values kept in memory by the
    // first cannot make these checks pass.
    const auto reread = Defaults::file(file);
    EXPECT_EQ(reread->stringValue(kAppearance), std::optional<QString>("dark"));
    EXPECT_EQ(reread->boolValue(kAmbient), std::optional<bool>(false));
    EXPECT_EQ(scheduler->pendingCount(), 0) << "the retries stop once the settings are on disk";
    EXPECT_EQ(alerts.fake->shown.size(), 1);
}

// A settings file that did not read when the application started is told once, in one sentence, with where it was
// kept; what could be read from it stays in effect.
TEST_F(SettingsBehaviorPageTest, AnUnreadableSettingsFileIsToldOnceNamingWhereItWasKept)
{
    const QString folder = home.path() + QStringLiteral("/.config/Orvane");
    const QString file = folder + QStringLiteral("/defaults.json");
    // In the first row the text breaks off inside the value of "seen", after "appearance" was
    // complete, so dark survives and the sentence speaks of a partial read. The second row yields
    // nothing, so no appearance is stored.
    const struct {
        const char* name;
        QByteArray text;
        QString sentence;
        std::optional<QString> appearance;
    } rows[] = {
        {"cut short", R"({"appearance": "dark", "seen": tr)",
         "Nembry couldn't read all of its settings file, so it kept the file aside and goes on with what it could "
         "read from it.",
         "dark"},
        {"no JSON at all", "\x7f\x45\x4c\x46",
         "Nembry couldn't read its settings file, so it kept the file aside and starts with new settings.",
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row left, including the file it kept aside, so each row finds
        // only its own damaged file.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(row.text);
        f.close();
        const auto stored = Defaults::file(file);
        // The file is read and set aside when the store is opened, before any delegate exists; the
        // delegate only has to tell the user.
        ASSERT_TRUE(stored->setAside());
        Defaults::setStandard(stored);
        // Installed before the delegate is made, so that an alert raised during construction would
        // be caught by the check below.
        FakeAlertPresenter::Installed alerts;
        delegate = std::make_unique<AppDelegate>(ShellServices{}, stored, std::make_shared<FakeScheduler>(),
                                                 ActivationPolicy::shared());
        EXPECT_TRUE(alerts.fake->shown.isEmpty()) << "told once the application is up, not while it is made";
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(alerts.fake->shown.size(), 1);
        // The kept file's name is chosen at run time, so it is taken from the store. The notice
        // shows it with the home folder shortened to ~.
        const QString kept = QStringLiteral("~/.config/Orvane/") + QFileInfo(stored->setAside()->path).fileName();
        EXPECT_EQ(alerts.fake->shown[0].messageText, row.sentence);
        EXPECT_EQ(alerts.fake->shown[0].informativeText, QStringLiteral("Kept as ") + kept);
        EXPECT_EQ(alerts.fake->shown[0].keepTogether, QStringList{kept});
        EXPECT_EQ(alerts.fake->shown[0].buttons, QStringList{QStringLiteral("OK")});
        // Another round of events would bring out a repeated notice.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(alerts.fake->shown.size(), 1);
        EXPECT_EQ(stored->stringValue(kAppearance), row.appearance);
        // The delegate goes at the end of the row, while the row's alert fake is still installed.
        delegate.reset();
    }
}

// The purchases the user approved keep a file of their own beside the settings: one found unreadable at start is set
// aside and told once too, naming that file and what still follows the purchases; a folder later found in its place
// is named as the file.
TEST_F(SettingsBehaviorPageTest, AnUnreadablePurchasesFileIsToldOnceNamingIt)
{
    const QString folder = home.path() + QStringLiteral("/.config/Orvane");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile damaged(folder + QStringLiteral("/purchases.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("written by another program");
    damaged.close();
    // No settings file exists here, so the single alert expected below also shows that a missing
    // file, unlike a damaged one, is not reported.
    const auto stored = Defaults::file(folder + QStringLiteral("/defaults.json"));
    Defaults::setStandard(stored);
    FakeAlertPresenter::Installed alerts;
    delegate = std::make_unique<AppDelegate>(ShellServices{}, stored, std::make_shared<FakeScheduler>(),
                                             ActivationPolicy::shared());
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(alerts.fake->shown.size(), 1);
    // The name kept aside ends in a part made at run time, hence the pattern; exactly one match
    // means the file was moved once.
    const QStringList aside = QDir(folder).entryList({QStringLiteral("purchases.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString kept = QStringLiteral("~/.config/Orvane/") + aside.first();
    EXPECT_EQ(alerts.fake->shown[0].messageText,
              "Nembry couldn't read its record of the purchases you approved, so it kept the file aside and starts a "
              "new one.");
    EXPECT_EQ(alerts.fake->shown[0].informativeText,
              QStringLiteral("Kept as ") + kept
                  + QStringLiteral(". Purchases still under way are followed again from what Nembry's servers hold."));
    EXPECT_EQ(alerts.fake->shown[0].keepTogether, QStringList{kept});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(alerts.fake->shown.size(), 1);

    // A folder that comes to stand where the file belongs fails the next write, which names the file itself.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/purchases.json")));
    // Storing any value forces a write to that path. The key and the empty list matter only as
    // something to save.
    ExecutorOrderLedger::purchasesStore()->setString(QStringLiteral("executorOrders:someone"), QStringLiteral("[]"));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(alerts.fake->shown.size(), 2);
    EXPECT_EQ(alerts.fake->shown[1].messageText,
              "Couldn't save Nembry's record of your purchases: ~/.config/Orvane/purchases.json is a folder, not a "
              "file.");
    delegate.reset();
}

TEST_F(SettingsBehaviorPageTest, ChoicesNotYetWrittenAreWrittenAtQuitOnceTheFolderTakesThem)
{
    const QString folder = home.path() + QStringLiteral("/.config/Orvane");
    const QString file = folder + QStringLiteral("/defaults.json");
    const auto stored = Defaults::file(file);
    stored->setBool(QStringLiteral("seen"), true);
    Defaults::setStandard(stored);
    // The test keeps no handle on this scheduler, so fake time never moves and no retry can write
    // the choice. Only the shutdown below is left to do it.
    delegate = std::make_unique<AppDelegate>(ShellServices{}, stored, std::make_shared<FakeScheduler>(),
                                             ActivationPolicy::shared());
    FakeAlertPresenter::Installed alerts;
    makePage();
    ReadOnlyFolder readOnly(folder);
    ASSERT_TRUE(readOnly.ok());
    chooseAppearance(2);
    QCoreApplication::sendPostedEvents();
    // The notice confirms that the first write failed, without which the final check would prove
    // nothing about quitting.
    ASSERT_EQ(alerts.fake->shown.size(), 1);

    // Writable again before the next try comes round; the application quits.
    readOnly.makeWritable();
    // The page holds a plain pointer to the delegate, so it must go first. Destroying the delegate
    // stands for quitting, and the file is read only after that.
    page.reset();
    delegate.reset();
    EXPECT_EQ(Defaults::file(file)->stringValue(kAppearance), std::optional<QString>("dark"));
}

TEST_F(SettingsBehaviorPageTest, ARefusedLoginItemLeavesTheSwitchOffAndLogsTheReason)
{
    FakeLoginItemService::Installed loginItem;
    loginItem.fake->failure = QStringLiteral("the autostart folder is read-only");
    makePage();
    // Capturing starts after the page is built, so the single line expected comes from the click.
    CapturingLog log;
    QTest::mouseClick(page->launchSwitch(), Qt::LeftButton);
    EXPECT_EQ(loginItem.fake->registerCalls, 1);
    // The click alone would leave the switch on; it has to fall back to the state the delegate
    // really reached.
    EXPECT_FALSE(page->launchSwitch()->isChecked());
    EXPECT_FALSE(delegate->launchAtLogin());
    EXPECT_EQ(log.systemLines(),
              QStringList{"[Orvane] Launch at Login toggle failed: the autostart folder is read-only"});
    // A refused registration stores nothing, not even false.
    EXPECT_FALSE(home.defaults()->contains(QString::fromLatin1(kLaunchAtLoginEnabledKey)));
}

TEST_F(SettingsBehaviorPageTest, TheSwitchTogglesTheAutostartEntry)
{
    // Uses the real autostart service instead of a fake, so an actual desktop entry is written.
    const auto autostart = std::make_shared<AutostartLoginItemService>(
        QStringLiteral("/opt/Nembry.app/Contents/MacOS/Orvane"));
    // The current service is shared by the process; the former one is kept here and put back at
    // the end.
    const auto previous = LoginItemService::setCurrent(autostart);
    const QString entry = home.path() + QStringLiteral("/.config/autostart/com.orvane.app.desktop");
    // A fatal check on purpose: it stops the test before the first click unless the entry lies
    // inside the temporary home.
    ASSERT_EQ(autostart->entryPath(), entry);
    makePage();

    QTest::mouseClick(page->launchSwitch(), Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(autostart->isEnabled());
    EXPECT_TRUE(page->launchSwitch()->isChecked());
    EXPECT_EQ(home.defaults()->boolValue(QString::fromLatin1(kLaunchAtLoginEnabledKey)), std::optional<bool>(true));

    QTest::mouseClick(page->launchSwitch(), Qt::LeftButton);
    EXPECT_FALSE(autostart->isEnabled());
    EXPECT_FALSE(page->launchSwitch()->isChecked());
    // Switching off stores an explicit false, which differs from the missing key of a user who
    // never touched the switch.
    EXPECT_EQ(home.defaults()->boolValue(QString::fromLatin1(kLaunchAtLoginEnabledKey)), std::optional<bool>(false));
    LoginItemService::setCurrent(previous);
}

// The live settings window: opened on Behavior through the router, or by its sidebar row, it shows this page
// with the live time-zone client, which asks the shared client for the account's settings.
TEST(SettingsBehaviorPageLive, TheWindowShowsThePageWithTheLiveTimeZoneClient)
{
    TempHome home;
    const QString user = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // The token expires an hour from now, so the saved session is still current while the test
    // runs. It is stored before the clients and the window are made.
    const QString token = JwtBuilder()
                              .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
                              .sub(user)
                              .exp(QDateTime::currentDateTimeUtc().addSecs(3600))
                              .token();
    ASSERT_TRUE(
        AuthSessionStore::inFolder(home.configDirectory()).saveSignIn(token, QStringLiteral("r"), std::nullopt));
    FakeHttpServer server;
    // The account has a fixed zone with automatic choice off, so the button has one definite text
    // to wait for.
    server.setHandler("GET", "/api/v1/user/timezone", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json(
            200, QJsonObject{{"timezone", "Asia/Tokyo"}, {"auto", false}, {"effective", "Asia/Tokyo"}});
    });
    EngineClient& shared = EngineClient::shared();
    const QString previousBase = shared.baseURL();
    // The time-zone client goes through the shared engine client, not the one handed to the
    // window, so the shared one must be pointed at the local server too.
    shared.setBaseURL(server.baseURL());
    EngineClient engine(server.baseURL());
    AuthManager auth([](auto) {});

    for (const bool bySidebar : {false, true}) {
        SCOPED_TRACE(bySidebar ? "sidebar row" : "router");
        // The sidebar pass starts on another page, so only the click can bring up Behavior; the
        // router pass is there from the start.
        SettingsRouter::shared().setPage(bySidebar ? SettingsPage::about : SettingsPage::behavior);
        SettingsView view(engine, nullptr, auth, {});
        view.show();
        if (bySidebar)
            QTest::mouseClick(view.sidebarRow(SettingsPage::behavior), Qt::LeftButton);
        auto* page = qobject_cast<SettingsBehaviorPage*>(view.pageContent());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(view.findChildren<SettingsPageScaffold*>().size(), 1) << "the page's own scaffold only";
        // The server lives through both passes, so hits are compared as a difference: the second
        // pass begins with the first one's request already counted.
        const int before = server.hits("GET", "/api/v1/user/timezone");
        // Real network events are involved, so this waits on the visible result, up to ten
        // seconds, instead of advancing fake time.
        ASSERT_TRUE(waitUntil([&] { return page->timeZoneCard()->zoneButton()->text() == "Asia/Tokyo"; }, 10s));
        EXPECT_EQ(server.hits("GET", "/api/v1/user/timezone"), before + 1);
    }
    // The router's page, the shared client's address and the application time zone outlive the
    // window, so they are reset for the tests that follow.
    SettingsRouter::shared().setPage(SettingsPage::behavior);
    shared.setBaseURL(previousBase);
    setAppTimeZone(std::nullopt);
}
