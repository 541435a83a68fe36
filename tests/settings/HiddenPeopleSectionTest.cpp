/*
 * Tests the settings card that lists hidden people, from a user's clicks down to the calls its
 * model sends. The fixture puts the card in a real window over held calls, so a test decides when
 * a reply arrives, in what order and with what result. Calls are numbered from 0 in the order they
 * were made, and load 0 is the one that showing the card causes. An account change takes two
 * steps: the fake session changes first, then a notification on the fixture's bus makes the model
 * look at it.
 */
#include "settings/HiddenPeopleSection.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/Relationship.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsQuietRow.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"

#include "QtPrinters.h"
#include "support/FakeSession.h"
#include "support/HeldCalls.h"
#include "support/RecordIds.h"
#include "support/SettleEvents.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

using Rows = std::optional<QList<Relationship>>;

Relationship hiddenRow(const QString& peer, const QString& name, const QString& channel = QStringLiteral("imessage"))
{
    Relationship r;
    r.peer_id = peer;
    r.display_name = name;
    r.channel = channel;
    r.user_hidden = true;
    return r;
}

// Bo is hidden on two channels and shows once.
QList<Relationship> annAndBo()
{
    // The reply has Bo first and twice, so seeing Ann Lee and then Bo Reyes proves that the card
    // both reordered the people and folded Bo's two channels into one row.
    return {hiddenRow("p-bo", "Bo Reyes"), hiddenRow("p-ann", "Ann Lee"), hiddenRow("p-bo", "Bo Reyes", "whatsapp")};
}

// A shown card over held calls, signed in as "user-1", on a bus of its own; showing it loads once.
class HiddenPeopleTest : public ::testing::Test {
protected:
    FakeSession session;
    NotificationBus bus;
    HeldCalls<Rows> fetches;
    HeldCalls<bool, QString> unhides;
    int graphRefreshes = 0;
    // Owns the section through its layout. It is declared after the bus and the held calls, so it
    // is destroyed before them and the card's dependencies outlive the card.
    std::unique_ptr<QWidget> window;
    HiddenPeopleSection* section = nullptr;

    void SetUp() override
    {
        session.signIn(QStringLiteral("user-1"));
        HiddenPeopleSectionModel::Deps deps;
        deps.currentAccount = session.currentAccount();
        deps.fetchHidden = fetches.hook();
        deps.unhide = unhides.hook();
        deps.refreshGraph = [this] { ++graphRefreshes; };
        deps.bus = &bus;
        window = std::make_unique<QWidget>();
        bareLayout(new QVBoxLayout(window.get()), 0);
        section = new HiddenPeopleSection(deps);
        window->layout()->addWidget(section);
        window->resize(480, 360);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The tests rely on exactly one load being out here: they answer it as number 0 and count
        // their own loads from 1.
        ASSERT_EQ(fetches.count(), 1);
    }

    HiddenPeopleSectionModel& model() { return section->model(); }
    // Settles events before the refresh, so replies just released have reached the model. Look
    // again after a change instead of keeping widget pointers from an earlier call.
    const HiddenPeopleSection::Shown& shown()
    {
        settleEvents();
        section->refreshNow();
        return section->shown();
    }
    void answer(int index, Rows rows)
    {
        fetches.release(index, std::move(rows));
        settleEvents();
    }
    QStringList rowNames()
    {
        QStringList names;
        for (OVSettingRow* row : shown().rows)
            names.append(row->titleLabel()->text());
        return names;
    }
    // The text of the line shown in place of rows, empty when rows show.
    QString lineText()
    {
        QWidget* line = shown().line;
        if (auto* quiet = qobject_cast<SettingsQuietRow*>(line))
            return quiet->textLabel()->text();
        if (auto* status = qobject_cast<SettingsInlineStatus*>(line))
            return status->messageLabel()->text();
        return {};
    }
    QString errorLine()
    {
        SettingsInlineStatus* error = shown().unhideError;
        return error ? error->messageLabel()->text() : QString();
    }
    void clickUnhide(int row)
    {
        // The row being unhidden has a null button in its place. A failed ASSERT leaves this
        // helper alone, and the calling test goes on.
        OVButton* button = shown().unhideButtons.at(row);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
};

} // namespace

TEST_F(HiddenPeopleTest, UnhidingTakesTheRowAwayAndRefreshesTheGraph)
{
    EXPECT_EQ(lineText(), "Loading…");
    ASSERT_NE(qobject_cast<SettingsQuietRow*>(shown().line)->spinner(), nullptr);
    answer(0, annAndBo());
    EXPECT_EQ(rowNames(), (QStringList{"Ann Lee", "Bo Reyes"}));

    clickUnhide(0);
    ASSERT_EQ(unhides.count(), 1);
    EXPECT_EQ(std::get<0>(unhides.arguments(0)), "p-ann");
    // One at a time: Ann's row spins, every other button is off, and another unhide sends nothing.
    EXPECT_EQ(model().unhiding(), "p-ann");
    EXPECT_EQ(shown().unhideButtons.at(0), nullptr);
    ASSERT_NE(shown().spinner, nullptr);
    EXPECT_FALSE(shown().unhideButtons.at(1)->isEnabled());
    // Goes to the model directly because Bo's button is disabled and would ignore a click, so this
    // shows that the model refuses a second unhide by itself.
    model().unhide(model().people().at(1));
    EXPECT_EQ(unhides.count(), 1);

    unhides.release(0, true);
    EXPECT_EQ(rowNames(), QStringList{"Bo Reyes"});
    EXPECT_EQ(graphRefreshes, 1);
    EXPECT_EQ(fetches.count(), 1) << "no reload after an unhide";
    EXPECT_TRUE(shown().unhideButtons.at(0)->isEnabled());

    // Row 0 is Bo now that Ann is gone, and this is unhide number 1. Removing the last person
    // brings the empty line without a reload.
    clickUnhide(0);
    unhides.release(1, true);
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_EQ(lineText(), HiddenPeopleSection::kEmptyText);
    EXPECT_EQ(graphRefreshes, 2);
}

TEST_F(HiddenPeopleTest, AFailedUnhideStaysNamedUntilTheNextOne)
{
    answer(0, annAndBo());
    clickUnhide(1);
    // A failed unhide keeps Bo's row, gives its button back and leaves the graph alone.
    unhides.release(0, false);
    const QString failed = QStringLiteral("Couldn’t unhide Bo Reyes — try again.");
    EXPECT_EQ(errorLine(), failed);
    EXPECT_EQ(rowNames(), (QStringList{"Ann Lee", "Bo Reyes"}));
    EXPECT_TRUE(shown().unhideButtons.at(1)->isEnabled());
    EXPECT_EQ(graphRefreshes, 0);

    // Under every content: the loading line, the failure line, the list.
    model().load();
    EXPECT_EQ(lineText(), "Loading…");
    EXPECT_EQ(errorLine(), failed);
    answer(1, std::nullopt);
    EXPECT_TRUE(model().failed());
    EXPECT_EQ(lineText(), HiddenPeopleSectionModel::kLoadFailed);
    EXPECT_EQ(errorLine(), failed);
    model().load();
    answer(2, annAndBo());
    EXPECT_FALSE(model().failed());
    EXPECT_EQ(rowNames(), (QStringList{"Ann Lee", "Bo Reyes"}));
    EXPECT_EQ(errorLine(), failed);

    clickUnhide(0);
    EXPECT_EQ(errorLine(), QString()) << "a new unhide takes the line away";
}

TEST_F(HiddenPeopleTest, OnlyTheLatestLoadForTheSignedInAccountApplies)
{
    model().load();
    // Loads 0 and 1 are both out. The newer one is answered first with Bo alone, then the older
    // with both people; if the older reply applied, Ann would appear.
    answer(1, QList<Relationship>{hiddenRow("p-bo", "Bo Reyes")});
    answer(0, annAndBo());
    EXPECT_EQ(idsOf(model().people()), QStringList{"p-bo"});
    EXPECT_FALSE(model().loading());

    // Signed out while an unhide and a load are out: the card empties and loads for no one.
    clickUnhide(0);
    ASSERT_EQ(unhides.count(), 1);
    model().load();
    session.signOut();
    bus.post(QString::fromLatin1(kAuthStateChangedNotification));
    settleEvents();
    EXPECT_TRUE(model().people().isEmpty());
    EXPECT_FALSE(model().unhiding().has_value());
    EXPECT_EQ(lineText(), "Loading…");
    ASSERT_EQ(fetches.count(), 4);
    // Load 2 and the unhide were sent as user-1, so neither their people nor a failure line may
    // reach the signed-out card. Load 3, sent at the sign-out, stays out until user-2 has signed
    // in.
    answer(2, annAndBo());
    unhides.release(0, false);
    EXPECT_TRUE(model().people().isEmpty());
    EXPECT_EQ(errorLine(), QString());
    EXPECT_EQ(graphRefreshes, 0);

    // The same account heard again changes nothing; a new one loads its own people.
    bus.post(QString::fromLatin1(kAuthStateChangedNotification));
    EXPECT_EQ(fetches.count(), 4);
    session.signIn(QStringLiteral("user-2"));
    bus.post(QString::fromLatin1(kAuthStateChangedNotification));
    ASSERT_EQ(fetches.count(), 5);
    answer(3, annAndBo());
    EXPECT_TRUE(model().loading()) << "the signed-out load is stale too";
    answer(4, QList<Relationship>{hiddenRow("p-cy", "Cy Tan")});
    EXPECT_EQ(rowNames(), QStringList{"Cy Tan"});
    EXPECT_EQ(model().account(), "user-2");
}
