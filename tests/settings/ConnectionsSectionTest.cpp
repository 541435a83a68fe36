/*
 * Checks a settings card that lists cross-tenant connections, from decoding the reply to removing
 * an entry. The plain tests feed tables of inputs to decoding, display names, search and
 * subtitles. The fixture tests drive the real widget with clicks and keys while fetches and
 * removals are held by number, so a test decides which answer lands first. A change notification
 * on the private bus leads to a new fetch, which makes the fetch count the sign of a reload. Rows
 * and lines are read through shown(), which settles events and refreshes before looking.
 */
#include "settings/ConnectionsSection.h"
#include "foundation/notify/NotificationBus.h"
#include "session/AuthSessionStore.h"
#include "settings/ConnectionRemovalDialog.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsQuietRow.h"
#include "settings/SettingsStatus.h"
#include "settings/SettingsStatusLine.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/SymbolButton.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "support/FakeSession.h"
#include "support/HeldCalls.h"
#include "support/NotificationSpy.h"
#include "support/SettleEvents.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using Connections = QList<CrossTenantConnection>;

// Only the id and the name slot must be given; the anchor and the date default to absent. Nothing
// here sets source_app_user, so a test that needs it assigns it afterwards.
CrossTenantConnection connection(const QString& id, const std::optional<QString>& name,
                                 const std::optional<QString>& anchor = std::nullopt,
                                 const std::optional<QString>& since = std::nullopt)
{
    CrossTenantConnection c;
    c.peer_user_id = id;
    c.peer_display_name = name;
    c.peer_identifier_anchor = anchor;
    c.established_at = since;
    return c;
}

// Keeps the order and the duplicates of the list, so a comparison also notices a reordered list or
// a twin entry that should have gone.
QStringList peerIDs(const Connections& list)
{
    QStringList ids;
    for (const CrossTenantConnection& c : list)
        ids.append(c.peer_user_id);
    return ids;
}

// Text that is not valid JSON turns into an empty object here, so a typing slip in a row would
// look the same as the {} case, not like a parse error.
json::Decoded<CrossTenantConnectionsResponse> decodeReply(const char* json)
{
    return CrossTenantConnectionsResponse::decode(QJsonDocument::fromJson(json).object());
}

} // namespace

// One bad entry refuses the whole reply: a good "u-1" followed by an entry without an id expects
// no value, not a list of one. Unknown keys are ignored. An explicit null counts as absent for the
// name, but not for the list or the peer id.
TEST(CrossTenantConnectionTest, RepliesDecodeWholeOrNotAtAll)
{
    const struct {
        const char* json;
        // No value means the reply is refused. An empty list is a valid answer, which is why
        // {"connections": []} and {} expect different things.
        std::optional<Connections> expected;
    } cases[] = {
        {R"({"connections": []})", Connections{}},
        {R"({})", std::nullopt},
        {R"({"connections": null})", std::nullopt},
        {R"({"connections": [{"peer_user_id": "u-1", "extra": 1}]})", Connections{connection("u-1", std::nullopt)}},
        {R"({"connections": [{"peer_user_id": "u-1", "peer_display_name": null, "peer_identifier_anchor": "a@x.y",
             "established_at": "2026-01-01T00:00:00Z", "source_app_user": "s"}]})",
         [] {
             CrossTenantConnection c = connection("u-1", std::nullopt, "a@x.y", "2026-01-01T00:00:00Z");
             c.source_app_user = "s";
             return Connections{c};
         }()},
        {R"({"connections": [{"peer_user_id": "u-1"}, {"peer_display_name": "Ada"}]})", std::nullopt},
        {R"({"connections": [{"peer_user_id": null}]})", std::nullopt},
        {R"({"connections": [{"peer_user_id": "u-1", "peer_display_name": 7}]})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeReply(c.json);
        // Has to be an assertion that stops the test: if a reply decoded where none was expected,
        // the next step would dereference an empty optional.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value()) << c.json;
        if (decoded) {
            EXPECT_EQ(decoded->connections, *c.expected) << c.json;
        }
    }
    // Absent fields are left out on the way back.
    EXPECT_EQ(connection("u-1", "Ada").encode(), (QJsonObject{{"peer_user_id", "u-1"}, {"peer_display_name", "Ada"}}));
}

// Only a truly empty string counts as missing. A name of "" falls through to the anchor, while a
// name of two spaces is shown as it stands.
TEST(CrossTenantConnectionTest, DisplayNameFallsBackToTheAnchorThenUnknown)
{
    const struct {
        std::optional<QString> name;
        std::optional<QString> anchor;
        const char* shown;
    } cases[] = {
        {"Ada", "ada@x.y", "Ada"}, {"", "ada@x.y", "ada@x.y"},    {std::nullopt, "+14155550302", "+14155550302"},
        {"  ", "ada@x.y", "  "},   {std::nullopt, "", "Unknown"}, {std::nullopt, std::nullopt, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connection("u", c.name, c.anchor).displayName(), c.shown) << c.shown;
}

// Spaces and tabs around the search are dropped and case is ignored, so "  ADA OK\t" finds "ada
// okafor" by part of its name. A newline is not dropped, so "ada\n" finds nothing, and neither
// does a peer id such as "ada-id".
TEST(ConnectionsPresentationTest, SearchFindsNamesAndAnchorsOnly)
{
    // The second entry has no name and can only be found by its number. The third mixes cases in
    // its address, so "mail.COM" needs case ignored on both sides.
    const Connections all = {connection("ada-id", "ada okafor", "ada@x.y"),
                             connection("u-2", std::nullopt, "+14155550302"), connection("u-3", "Bo", "BO@Mail.com")};
    const struct {
        const char* search;
        QStringList found;
    } cases[] = {
        {"", {"ada-id", "u-2", "u-3"}},
        {" \t ", {"ada-id", "u-2", "u-3"}},
        {"  ADA OK\t", {"ada-id"}},
        {"mail.COM", {"u-3"}},
        {"5550302", {"u-2"}},
        {"ada-id", {}},
        {"unknown", {}},
        {"ada\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(peerIDs(ConnectionsSectionModel::filteredConnections(all, c.search)), c.found) << c.search;
    // The sentence quotes the search with its outer blanks, although the filter itself ignores
    // them.
    EXPECT_EQ(ConnectionsSectionModel::noMatchText(" ZZ Top "), "No connections match \" ZZ Top \".");
}

// The anchor is left out when it equals the given name. With no name it stays, even though the
// title then shows the same text. An unreadable date such as "yesterday" is treated like a missing
// one.
TEST(ConnectionsPresentationTest, SubtitleAtAFixedClock)
{
    // The present is passed in, so the ages do not depend on the real clock. From noon, 09:00 is
    // exactly three hours back; 08:59:59.500 is half a second more and still reads "3h ago".
    const QDateTime now = QDateTime::fromString("2026-03-01T12:00:00Z", Qt::ISODate);
    const QString threeHours = "2026-03-01T09:00:00Z";
    const struct {
        CrossTenantConnection connection;
        const char* subtitle;
    } cases[] = {
        {connection("u", "Ada", "ada@x.y", threeHours), "ada@x.y · Connected 3h ago"},
        {connection("u", "ada@x.y", "ada@x.y", threeHours), "Connected 3h ago"},
        {connection("u", std::nullopt, "+14155550302", "2026-03-01T08:59:59.500Z"), "+14155550302 · Connected 3h ago"},
        {connection("u", std::nullopt, "", threeHours), "Connected 3h ago"},
        {connection("u", "Ada", std::nullopt, std::nullopt), "Connected Never"},
        {connection("u", "Ada", std::nullopt, "yesterday"), "Connected Never"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionsSectionModel::subtitle(c.connection, now), c.subtitle) << c.subtitle;
}

namespace {

using RemovalCalls = HeldCalls<bool, QString, std::optional<QString>>;

// A shown card over held calls, signed in as "user-1", on a bus and a timeline of its own; showing it loads once.
class ConnectionsTest : public ::testing::Test {
protected:
    FakeSession session;
    NotificationBus bus;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Built over the clock above, so it must be declared after it: members are initialised in the
    // order of their declarations.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    // Calls are numbered from 0 in the order they were made, and number 0 is the load that comes
    // with showing the card.
    HeldCalls<Connections> fetches;
    RemovalCalls removals;
    // Declared after the bus and the held calls, so it is destroyed before them. The card goes
    // with it while the bus it was given by raw pointer is still alive.
    std::unique_ptr<QWidget> window;
    // Not owned here: adding it to the layout makes it a child of the window, which deletes it.
    ConnectionsSection* section = nullptr;

    void SetUp() override
    {
        session.signIn(QStringLiteral("user-1"));
        ConnectionsSectionModel::Deps deps;
        deps.currentAccount = session.currentAccount();
        deps.fetchConnections = fetches.hook();
        deps.removeConnection = removals.hook();
        deps.scheduler = scheduler;
        deps.bus = &bus;
        window = std::make_unique<QWidget>();
        bareLayout(new QVBoxLayout(window.get()), 0);
        section = new ConnectionsSection(deps, clock);
        window->layout()->addWidget(section);
        window->resize(520, 480);
        window->show();
        // The tests send mouse clicks and ask isVisible(), and both need a window that is really
        // on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The tests count on this when they number their answers: their first own reload is fetch
        // 1.
        ASSERT_EQ(fetches.count(), 1);
    }

    ConnectionsSectionModel& model() { return section->model(); }
    // Hands out a reference into the section, not a snapshot, so ask again after each step; a
    // row's button may have been swapped for a spinner since.
    const ConnectionsSection::Shown& shown()
    {
        settleEvents();
        section->refreshNow();
        return section->shown();
    }
    // The index may name a load that a newer one has overtaken; releasing out of order is how the
    // late answers are tested.
    void answer(int index, Connections list)
    {
        fetches.release(index, std::move(list));
        settleEvents();
    }
    // Lists what the card shows, after the search. To check the stored list, which is there even
    // during a reload, the tests read model().connections() instead.
    QStringList rowIDs()
    {
        QStringList ids;
        for (const ConnectionsSection::Row& row : shown().rows)
            ids.append(row.id);
        return ids;
    }
    // The cast gives null both for no line and for a line of another type, so an empty string
    // means that no quiet line is showing.
    QString lineText()
    {
        auto* quiet = qobject_cast<SettingsQuietRow*>(shown().line);
        return quiet ? quiet->textLabel()->text() : QString();
    }
    QString statusText()
    {
        settleEvents();
        SettingsInlineStatus* line = shown().status->inlineStatus();
        return line ? line->messageLabel()->text() : QString();
    }
    // A null button fails the test, but the assertion only leaves this helper; the caller carries
    // on. Callers that go on to use a dialog therefore check it themselves.
    void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    // "Remove" on row `row`: the confirmation opens.
    ConnectionRemovalDialog* askToRemove(int row)
    {
        // The number counts shown rows, not stored entries. The row with the spinner has no remove
        // button, so asking there fails inside click().
        click(shown().rows.at(row).remove);
        settleEvents();
        return section->dialog();
    }
    // Removes row `row` with `reason` pasted into the confirmation (a typed tab would move the focus).
    void removeRow(int row, const QString& reason = {})
    {
        ConnectionRemovalDialog* dialog = askToRemove(row);
        ASSERT_NE(dialog, nullptr);
        dialog->reasonField()->insert(reason);
        click(dialog->removeButton());
        settleEvents();
    }
};

// Four entries for three peers: "u-1" stands at rows 0 and 2 with different names and anchors, so
// removal by peer has to take two rows. "u-3" at row 3 has neither name nor date.
Connections threeWithATwin()
{
    return {connection("u-1", "Ada Okafor", "ada@x.y", "2026-01-01T00:00:00Z"), connection("u-2", "Bo", "bo@x.y"),
            connection("u-1", "Ada O.", "+14155550100"), connection("u-3", std::nullopt, "+14155550302")};
}

} // namespace

// One dialog stays open through the whole table, and the two acceptable reasons come after the
// three refused ones, so this also checks that the notice goes away and Remove comes back on.
TEST_F(ConnectionsTest, AReasonTheRemovalWouldNotTakeKeepsRemoveOffAndSaysWhy)
{
    answer(0, threeWithATwin());
    ConnectionRemovalDialog* dialog = askToRemove(0);
    ASSERT_NE(dialog, nullptr);
    const struct {
        const char* why;
        // The long one is a single character over the limit of 500. The escape character in the
        // next has code 1B, which the sentence reports as U+001B.
        QString reason;
        QString sentence; // empty: Remove is on
    } rows[] = {
        {"too long", QString(501, u'x'), "The reason is 501 characters long; keep it to 500 or fewer."},
        {"a control character", QStringLiteral("spam\u001B[0m"),
         "The reason holds a hidden control character (U+001B); type it again rather than pasting it."},
        {"a line break", QStringLiteral("spam\nreally"), "The reason holds a line break; keep it on one line."},
        {"none at all", QString(), ""},
        {"a short one", QStringLiteral("met once"), ""},
    };
    for (const auto& row : rows) {
        // insert() adds at the cursor, so without this the 501 letters would still be in front of
        // the next reason.
        dialog->reasonField()->clear();
        dialog->reasonField()->insert(row.reason);
        settleEvents();
        // A field that cut the paste to 500 letters would hold a reason that passes, and the user
        // would not learn that part of it was lost.
        EXPECT_EQ(dialog->reasonField()->text(), row.reason) << row.why << ": kept whole";
        EXPECT_EQ(dialog->removeButton()->isEnabled(), row.sentence.isEmpty()) << row.why;
        // A hidden notice counts as no sentence, whatever text it may still hold.
        EXPECT_EQ(dialog->reasonNotice()->isHidden() ? QString() : dialog->reasonNotice()->text(), row.sentence)
            << row.why;
    }
}

TEST_F(ConnectionsTest, RemovingTakesEveryEntryOfThatPeerAndReloads)
{
    NotificationSpy spy(bus, {QString::fromLatin1(kCrossTenantConnectionsChangedNotification)});
    EXPECT_EQ(lineText(), "Loading…");
    EXPECT_FALSE(section->searchBar()->isVisible());
    answer(0, threeWithATwin());
    // Both entries of "u-1" get a row of their own; the card does not merge them.
    EXPECT_EQ(rowIDs(), (QStringList{"u-1", "u-2", "u-1", "u-3"}));
    EXPECT_EQ(shown().rows.at(0).name->text(), "Ada Okafor");
    EXPECT_EQ(shown().rows.at(3).name->text(), "+14155550302");
    EXPECT_EQ(shown().rows.at(3).subtitle->text(), "+14155550302 · Connected Never");

    // A reason of blanks only is no reason.
    removeRow(0, QStringLiteral(" \t  "));
    // The dialog closes on confirming, while the removal itself is still held.
    EXPECT_EQ(section->dialog(), nullptr);
    ASSERT_EQ(removals.count(), 1);
    EXPECT_EQ(removals.arguments(0), std::make_tuple(QStringLiteral("u-1"), std::optional<QString>()));
    EXPECT_EQ(shown().rows.at(0).remove, nullptr);
    EXPECT_NE(shown().rows.at(0).spinner, nullptr);

    removals.release(0, true);
    settleEvents();
    // Read from the model because the card shows "Loading…" by now. Fetch 1 is still held, so both
    // entries of "u-1" were dropped without waiting for the server's new list.
    EXPECT_EQ(peerIDs(model().connections()), (QStringList{"u-2", "u-3"}));
    EXPECT_FALSE(model().removingId().has_value());
    EXPECT_EQ(statusText(), "Removed.");
    // Two entries went, but it was one removal and gives one notification.
    EXPECT_EQ(spy.count(QString::fromLatin1(kCrossTenantConnectionsChangedNotification)), 1);
    ASSERT_EQ(fetches.count(), 2) << "the notification reloads the card";
    EXPECT_EQ(lineText(), "Loading…");
    // Unlike during the first load, there is already a list to search, so the field stays while
    // the new one is on its way.
    EXPECT_TRUE(section->searchBar()->isVisible());
    answer(1, {connection("u-3", std::nullopt, "+14155550302")});
    EXPECT_EQ(rowIDs(), QStringList{"u-3"});

    scheduler->advance(2900ms);
    EXPECT_EQ(statusText(), "Removed.");
    // 2900 ms and 100 ms make 3 seconds: the message is still up just before that and gone once it
    // is reached.
    scheduler->advance(100ms);
    EXPECT_EQ(statusText(), QString());
}

TEST_F(ConnectionsTest, AFailedRemovalKeepsTheListAndTheReasonIsTrimmed)
{
    answer(0, threeWithATwin());
    removeRow(1, QStringLiteral("  not someone I know\t"));
    ASSERT_EQ(removals.count(), 1);
    EXPECT_EQ(removals.arguments(0),
              std::make_tuple(QStringLiteral("u-2"), std::optional<QString>(QStringLiteral("not someone I know"))));
    removals.release(0, false);
    settleEvents();
    EXPECT_EQ(statusText(), "Couldn't remove — try again.");
    EXPECT_EQ(rowIDs(), (QStringList{"u-1", "u-2", "u-1", "u-3"}));
    EXPECT_NE(shown().rows.at(1).remove, nullptr);
    // A reload would have made this 2; after a failure the list that is already there stays in
    // use.
    EXPECT_EQ(fetches.count(), 1);

    // Escape cancels and forgets the reason; the next confirmation starts empty.
    ConnectionRemovalDialog* dialog = askToRemove(1);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->reasonField(), QStringLiteral("spam"));
    // The model takes over the text as it is typed, so cancelling has to empty the model as well
    // as close the dialog.
    EXPECT_EQ(model().removeReason(), "spam");
    QTest::keyClick(dialog->reasonField(), Qt::Key_Escape);
    settleEvents();
    EXPECT_EQ(section->dialog(), nullptr);
    EXPECT_FALSE(model().pendingRemove().has_value());
    EXPECT_EQ(model().removeReason(), QString());
    // Asked for anew, because the earlier pointer belongs to the dialog that Escape closed.
    dialog = askToRemove(1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->reasonField()->text(), QString());
    click(dialog->cancelButton());
    settleEvents();
    EXPECT_EQ(section->dialog(), nullptr);
    // Still the one failed call from above: neither way of cancelling sent a removal.
    EXPECT_EQ(removals.count(), 1);
}

// The model remembers a single id as being removed, while several calls may be out. Confirming
// "u-3" moves the spinner from row 1 to row 3, and row 1 gets its button back though its call is
// unanswered.
TEST_F(ConnectionsTest, TheNewestRemovalTakesTheIndicator)
{
    answer(0, threeWithATwin());
    removeRow(1);
    EXPECT_TRUE(shown().rows.at(3).remove->isEnabled()) << "Remove stays on while a removal runs";
    removeRow(3);
    ASSERT_EQ(removals.count(), 2);
    EXPECT_EQ(model().removingId(), "u-3");
    EXPECT_NE(shown().rows.at(1).remove, nullptr);
    EXPECT_NE(shown().rows.at(3).spinner, nullptr);
    // Call 0 belongs to "u-2", yet its answer ends the spinner on "u-3", whose own call is still
    // held.
    removals.release(0, false);
    settleEvents();
    EXPECT_FALSE(model().removingId().has_value()) << "the first completion clears it";
    EXPECT_NE(shown().rows.at(3).remove, nullptr);
}

TEST_F(ConnectionsTest, SearchNarrowsTheRowsAndStaysThroughAReload)
{
    answer(0, threeWithATwin());
    ASSERT_TRUE(section->searchBar()->isVisible());
    EXPECT_FALSE(section->clearButton()->isVisible());
    QTest::keyClicks(section->searchField(), QStringLiteral(" BO "));
    EXPECT_EQ(rowIDs(), QStringList{"u-2"});
    EXPECT_TRUE(section->clearButton()->isVisible());
    // Added to the end of what is already typed, so the field holds " BO Z". Without its outer
    // space that is "BO Z", which no entry contains.
    QTest::keyClicks(section->searchField(), QStringLiteral("Z"));
    EXPECT_EQ(lineText(), "No connections match \" BO Z\".");

    bus.post(QString::fromLatin1(kCrossTenantConnectionsChangedNotification));
    EXPECT_EQ(lineText(), "Loading…");
    EXPECT_TRUE(section->searchBar()->isVisible());
    EXPECT_EQ(section->searchField()->text(), " BO Z");
    answer(1, threeWithATwin());
    click(section->clearButton());
    EXPECT_EQ(model().search(), QString());
    EXPECT_EQ(rowIDs().size(), 4);

    // No connections at all: the empty text, and no field.
    model().load();
    // Fetch 2: showing the card was 0, the notification 1, and the direct load() is this one.
    answer(2, {});
    EXPECT_EQ(lineText(), ConnectionsSection::kEmptyText);
    EXPECT_FALSE(section->searchBar()->isVisible());
}

// An answer is dropped for either of two reasons: a newer load has started, or the account has
// changed since the call went out. Holding the calls lets the test deliver such answers late, on
// purpose.
TEST_F(ConnectionsTest, OnlyTheLatestLoadForTheSignedInAccountApplies)
{
    answer(0, threeWithATwin());
    // Load A is out when a removal lands; its reload B answers first, then A: B's list stays.
    model().load();
    model().askToRemove(threeWithATwin().at(1));
    model().confirmRemove();
    removals.release(0, true);
    settleEvents();
    // The load from showing the card, then A, then B, which the removal set off.
    ASSERT_EQ(fetches.count(), 3);
    answer(2, {connection("u-3", std::nullopt, "+14155550302")});
    answer(1, threeWithATwin());
    // A's list still has "u-2", so applying it would bring back the peer that was just removed.
    EXPECT_EQ(peerIDs(model().connections()), QStringList{"u-3"});
    EXPECT_FALSE(model().loading());

    // Signed out with a removal and a load out: everything goes and nothing old comes back.
    model().askToRemove(model().connections().first());
    model().confirmRemove();
    model().load();
    QTest::keyClicks(section->searchField(), QStringLiteral("tan"));
    session.signOut();
    // The test posts this itself after changing the session; it is what tells the card to look at
    // the account again.
    bus.post(QString::fromLatin1(kAuthStateChangedNotification));
    settleEvents();
    EXPECT_TRUE(model().connections().isEmpty());
    EXPECT_EQ(model().search(), QString());
    EXPECT_FALSE(model().removingId().has_value());
    // Fetch 3 is the load that was out before signing out. Fetch 4 was started by the account
    // change, even with nobody signed in.
    ASSERT_EQ(fetches.count(), 5);
    // Fetch 3 was asked for "user-1", so its list is dropped although it arrives intact.
    answer(3, threeWithATwin());
    removals.release(1, true);
    settleEvents();
    EXPECT_TRUE(model().connections().isEmpty());
    EXPECT_EQ(statusText(), QString());
    EXPECT_EQ(fetches.count(), 5) << "an old removal posts nothing";
    // Fetch 4 is the current one, so its answer does apply and ends the loading line.
    answer(4, {});
    EXPECT_EQ(lineText(), ConnectionsSection::kEmptyText);

    session.signIn(QStringLiteral("user-2"));
    bus.post(QString::fromLatin1(kAuthStateChangedNotification));
    // Checked without settling first: the new load starts inside post() itself.
    ASSERT_EQ(fetches.count(), 6);
    answer(5, {connection("u-9", "Cy Tan")});
    EXPECT_EQ(rowIDs(), QStringList{"u-9"});
}
