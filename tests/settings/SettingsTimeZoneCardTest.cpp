/*
 * Drives the time zone settings card with real mouse and key events while its server calls stay
 * held, so a test decides when a fetch or update is answered. The fixture builds the card over
 * those held calls, and its first fetch is already waiting when a test body starts. A test answers
 * fetch 0, acts on the switch or the picker, checks the arguments of the update that went out,
 * then releases a reply and looks at the controls again. Expected summaries come from the card's
 * own model and the zone in `mac`.
 */
#include "settings/SettingsTimeZoneCard.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/time/AppTimeZone.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsSwitch.h"
#include "settings/TimeZonePickerList.h"
#include "settings/TimeZoneText.h"
#include "uikit/AnchoredPopup.h"
#include "uikit/ControlStates.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"

#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "support/FakeSession.h"
#include "support/HeldCalls.h"
#include "support/TimeZoneCardDeps.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kLosAngeles = QStringLiteral("America/Los_Angeles");

// A card over held fetches and updates, signed in as user-a, in a window of its own and shown, so it has
// loaded once. This computer is in New York unless the test moves it.
class SettingsTimeZoneCardTest : public ::testing::Test {
protected:
    // Calls are numbered from zero in the order the card makes them, and `count()` includes those
    // still waiting for an answer.
    HeldCalls<std::optional<UserTimezoneSettings>> fetches;
    HeldCalls<TimeZoneServerReply, std::optional<QString>, bool> updates;
    FakeSession session{QStringLiteral("user-a")};
    NotificationBus bus;
    // Read through a lambda whenever the card asks, so assigning it moves the computer without
    // telling the card.
    QString mac = QStringLiteral("America/New_York");
    // Parent of the card, so it deletes the card. Being declared after the bus, `mac` and the held
    // calls, it is destroyed before them, and the card never outlives what it was given.
    QWidget window;
    SettingsTimeZoneCard* card = nullptr;

    void SetUp() override
    {
        TimeZoneCardModel::Deps deps = quietTimeZoneDeps(
            session.currentAccount(), [this] { return mac; }, std::make_shared<FakeScheduler>());
        // Both hooks must be in place before the card is built, because it takes `deps` in its
        // constructor.
        deps.client.fetch = fetches.hook();
        deps.client.update = updates.hook();
        card = new SettingsTimeZoneCard(deps, std::nullopt, &bus, &window);
        window.resize(480, 400);
        window.show();
        settle();
    }

    // Handling one event can post another, so a single pass might leave a redraw or a close
    // pending.
    static void settle()
    {
        for (int turn = 0; turn < 3; ++turn)
            QApplication::processEvents();
    }
    void answerFetch(int index, std::optional<UserTimezoneSettings> reply)
    {
        fetches.release(index, std::move(reply));
        settle();
    }
    void answerUpdate(int index, TimeZoneServerReply reply)
    {
        updates.release(index, std::move(reply));
        settle();
    }
    QString summaryShown() const { return card->followRow()->detailLabel()->text(); }
    // Computed anew from the current `mac`, so after `mac` changes this can differ from what the
    // card still shows.
    QString expectedSummary() const
    {
        return effectiveTimeZoneSummary(card->model().settings(), QTimeZone(mac.toUtf8()),
                                        QDateTime::currentDateTimeUtc(), QLocale());
    }
    // Needs a pinned answer first, since the zone button is hidden while the card follows the
    // computer.
    void openPicker()
    {
        QTest::mouseClick(card->zoneButton(), Qt::LeftButton);
        settle();
        ASSERT_NE(card->pickerPopover(), nullptr);
        ASSERT_TRUE(card->pickerPopover()->isVisible());
        ASSERT_NE(card->picker(), nullptr);
    }
    void clickRow(const QString& identifier)
    {
        // Does not settle, so a caller can check what the click did at once and then settle to see
        // the popover go. An identifier without a row fails here by name instead of clicking at a
        // meaningless point.
        TimeZonePickerList* picker = card->picker();
        const QRect row = picker->rowRect(identifier);
        ASSERT_FALSE(row.isEmpty()) << identifier.toStdString();
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, row.center());
    }
};

} // namespace

TEST_F(SettingsTimeZoneCardTest, BeforeTheFirstAnswerTheSwitchWaitsAndAPinnedAnswerShowsTheZoneRow)
{
    ASSERT_EQ(fetches.count(), 1);
    // With fetch 0 unanswered the card reads as following, but the switch is disabled and drawn at
    // half opacity.
    EXPECT_TRUE(card->followSwitch()->isChecked());
    EXPECT_FALSE(card->followSwitch()->isEnabled());
    EXPECT_EQ(shownOpacity(card->followSwitch()), 0.5);
    EXPECT_TRUE(summaryShown().startsWith("Dates, summaries and facts follow this computer: "));
    EXPECT_EQ(summaryShown(), expectedSummary());
    EXPECT_TRUE(card->zoneSection()->isHidden());

    answerFetch(0, pinned(kLosAngeles));
    EXPECT_FALSE(card->followSwitch()->isChecked());
    EXPECT_TRUE(card->followSwitch()->isEnabled());
    EXPECT_EQ(shownOpacity(card->followSwitch()), 1.0);
    EXPECT_TRUE(card->zoneSection()->isVisible());
    // The label replaces the identifier's underscore with a space; updates still carry the
    // identifier itself.
    EXPECT_EQ(card->zoneButton()->text(), "America/Los Angeles");
    EXPECT_TRUE(card->zoneButton()->isEnabled());
    EXPECT_EQ(summaryShown(), expectedSummary());
    // The second sentence appears because the pinned zone, Los Angeles, differs from the
    // computer's, New York.
    EXPECT_TRUE(summaryShown().contains(". This computer is on "));

    // Following again hides the zone row; a flip of the switch goes to the model with its position.
    QTest::mouseClick(card->followSwitch(), Qt::LeftButton);
    ASSERT_EQ(updates.count(), 1);
    // Turning the switch on sends the computer's zone along with true: America/New_York, true.
    EXPECT_EQ(updates.arguments(0), std::make_tuple(std::optional<QString>(mac), true));
    answerUpdate(0, TimeZoneServerReply::answered(UserTimezoneSettings{std::nullopt, true, mac}));
    EXPECT_TRUE(card->followSwitch()->isChecked());
    EXPECT_TRUE(card->zoneSection()->isHidden());
    ASSERT_NE(card->statusLine(), nullptr);
    EXPECT_EQ(card->statusLine()->messageLabel()->text(), "Following this computer's time zone.");
}

TEST_F(SettingsTimeZoneCardTest, PickingTheSelectedZoneStillWritesClosesThePopoverAndHoldsBothControls)
{
    answerFetch(0, pinned(kLosAngeles));
    openPicker();
    TimeZonePickerList* picker = card->picker();
    EXPECT_EQ(picker->selected(), kLosAngeles);
    EXPECT_EQ(picker->query(), QString());
    EXPECT_EQ(picker->shownIdentifiers(), knownTimeZoneIdentifiers());
    EXPECT_EQ(card->pickerPopover()->size(), QSize(340, 340));
    EXPECT_GE(picker->list()->height(), TimeZonePickerList::kMinimumListHeight);
    // Hung under the zone button.
    EXPECT_GT(card->pickerPopover()->y(), card->zoneButton()->mapToGlobal(QPoint(0, 0)).y());

    // The zone in effect in primary text, the others in secondary text, each with its offset now.
    const auto rowData = [&](const QString& id, int role) {
        // Relies on the model's rows being in the order of `shownIdentifiers()`. A missing
        // identifier gives -1, hence an invalid index with no data, and the expectation fails.
        const int row = int(picker->shownIdentifiers().indexOf(id));
        return picker->list()->model()->index(row, 0).data(role);
    };
    EXPECT_EQ(rowData(kLosAngeles, Qt::DisplayRole).toString(), "America/Los Angeles");
    EXPECT_EQ(rowData(kLosAngeles, Qt::ForegroundRole).value<QColor>(), OVPalette::ink().color());
    EXPECT_EQ(rowData("Asia/Tokyo", Qt::ForegroundRole).value<QColor>(), OVPalette::inkSecondary().color());
    // Tokyo keeps one offset all year, so this text holds on whatever date the test runs; Los
    // Angeles would change with daylight saving.
    EXPECT_EQ(rowData("Asia/Tokyo", TimeZonePickerList::offsetRole).toString(), "UTC+09:00");
    EXPECT_EQ(rowData("UTC", TimeZonePickerList::offsetRole).toString(), "UTC");

    clickRow(kLosAngeles);
    // The update goes out during the click itself, even though the zone equals the one already
    // pinned.
    ASSERT_EQ(updates.count(), 1);
    EXPECT_EQ(updates.arguments(0), std::make_tuple(std::optional<QString>(kLosAngeles), false));
    settle();
    EXPECT_EQ(card->pickerPopover(), nullptr);
    EXPECT_FALSE(card->model().pickerShown());
    // Update 0 is still held here, and both controls stay disabled until it is answered.
    EXPECT_FALSE(card->followSwitch()->isEnabled());
    EXPECT_FALSE(card->zoneButton()->isEnabled());

    answerUpdate(0, TimeZoneServerReply::answered(pinned(kLosAngeles)));
    EXPECT_TRUE(card->followSwitch()->isEnabled());
    EXPECT_TRUE(card->zoneButton()->isEnabled());
    ASSERT_NE(card->statusLine(), nullptr);
    EXPECT_EQ(card->statusLine()->messageLabel()->text(), "Pinned to America/Los Angeles.");
}

TEST_F(SettingsTimeZoneCardTest, TheListFollowsEachKeystrokeAndAClickOutsideClosesThePicker)
{
    answerFetch(0, pinned(kLosAngeles));
    openPicker();
    // Becomes null when the picker is destroyed, which is how the test later tells a closed picker
    // from a hidden one.
    QPointer<TimeZonePickerList> first = card->picker();
    // Typed into the popover as it opened, without a click in the field first.
    EXPECT_EQ(QApplication::focusWidget(), first->searchField());
    // Sent to the popover's window rather than to the field, so the keys reach the field only if
    // it has focus.
    for (const char key : {'t', 'o', 'k'})
        QTest::keyClick(card->pickerPopover()->windowHandle(), key);
    EXPECT_EQ(first->query(), "tok");
    // Three letters may match more than Tokyo, so the expected list comes from the filter itself;
    // "tokyo" then leaves exactly one.
    EXPECT_EQ(first->shownIdentifiers(), filterTimeZoneIdentifiers("tok", knownTimeZoneIdentifiers(), QLocale()));
    QTest::keyClicks(first->searchField(), "yo");
    EXPECT_EQ(first->shownIdentifiers(), QStringList{"Asia/Tokyo"});

    // A click in the card's window outside the popover, as the window system delivers it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      card->followRow()->titleLabel()->mapTo(&window, QPoint(4, 4)));
    settle();
    EXPECT_EQ(card->pickerPopover(), nullptr);
    EXPECT_FALSE(card->model().pickerShown());
    EXPECT_TRUE(first.isNull());
    // Dismissing the picker without choosing writes nothing, so the later pick is update 0.
    EXPECT_EQ(updates.count(), 0);

    // Opened again: a new picker, its query empty.
    openPicker();
    EXPECT_EQ(card->picker()->query(), QString());
    EXPECT_EQ(card->picker()->shownIdentifiers(), knownTimeZoneIdentifiers());
    clickRow("Asia/Tokyo");
    ASSERT_EQ(updates.count(), 1);
    EXPECT_EQ(std::get<0>(updates.arguments(0)), std::optional<QString>("Asia/Tokyo"));
}

TEST_F(SettingsTimeZoneCardTest, ReturnTakesTheOnlyMatchAndWaitsWhileThereAreSeveralOrNone)
{
    answerFetch(0, pinned(kLosAngeles));
    openPicker();
    TimeZonePickerList* picker = card->picker();
    for (const char* query : {"america", "no such place"}) {
        // `keyClicks` types after whatever text is there, so the field is emptied before each
        // query.
        picker->searchField()->clear();
        QTest::keyClicks(picker->searchField(), query);
        // Guards the premise: one query has several matches and the other none, and a single match
        // would make Return pick it.
        ASSERT_NE(picker->shownIdentifiers().size(), 1) << query;
        QTest::keyClick(card->pickerPopover()->windowHandle(), Qt::Key_Return);
        EXPECT_EQ(updates.count(), 0) << query << ": Return waits";
        EXPECT_NE(card->pickerPopover(), nullptr) << query;
    }
    picker->searchField()->clear();
    QTest::keyClicks(picker->searchField(), "tokyo");
    ASSERT_EQ(picker->shownIdentifiers(), QStringList{"Asia/Tokyo"});
    QTest::keyClick(card->pickerPopover()->windowHandle(), Qt::Key_Return);
    ASSERT_EQ(updates.count(), 1);
    EXPECT_EQ(updates.arguments(0), std::make_tuple(std::optional<QString>("Asia/Tokyo"), false));
    settle();
    EXPECT_EQ(card->pickerPopover(), nullptr) << "picked as a click on its row picks it";
}

TEST_F(SettingsTimeZoneCardTest, ARevisionBumpRedrawsAndAnAccountChangeStartsOver)
{
    answerFetch(0, pinned("Asia/Tokyo"));
    const QString before = summaryShown();
    // Now equal to the pinned zone, so once redrawn the summary should lose its sentence about
    // this computer.
    mac = QStringLiteral("Asia/Tokyo");
    settle();
    EXPECT_EQ(summaryShown(), before) << "nothing told the card yet";
    // The revision is shared by the whole process, so it is raised from its present value; a fixed
    // number might already be set and then change nothing.
    AppTimeZoneRevision::shared().setValue(AppTimeZoneRevision::shared().value() + 1);
    settle();
    EXPECT_NE(summaryShown(), before);
    EXPECT_EQ(summaryShown(), expectedSummary());
    EXPECT_FALSE(summaryShown().contains("This computer is on"));

    // A token refresh leaves the account as it was: nothing happens.
    bus.post(QString::fromLatin1(kAuthStateChangedNotification));
    settle();
    EXPECT_EQ(fetches.count(), 1);
    EXPECT_TRUE(card->model().settings().has_value());

    session.signIn(QStringLiteral("user-b"));
    bus.post(QString::fromLatin1(kAuthStateChangedNotification));
    settle();
    // Fetch 1 is unanswered, so the card is back in its opening state and shows nothing of
    // user-a's pinned zone to user-b.
    EXPECT_EQ(fetches.count(), 2);
    EXPECT_FALSE(card->model().settings().has_value());
    EXPECT_FALSE(card->followSwitch()->isEnabled());
    EXPECT_EQ(shownOpacity(card->followSwitch()), 0.5);
    EXPECT_TRUE(card->zoneSection()->isHidden());
}
