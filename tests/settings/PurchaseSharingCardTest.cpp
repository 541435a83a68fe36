#include "settings/PurchaseSharingCard.h"
#include "settings/PurchaseSharingCardModel.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsStatus.h"
#include "settings/SettingsSwitch.h"
#include "uikit/ControlStates.h"
#include "uikit/OVLabel.h"

#include "FakeScheduler.h"
#include "support/HeldCalls.h"

#include <QApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using Settings = std::optional<CommerceSharingSettings>;

CommerceSharingSettings settings(bool optedIn, QStringList excluded = {})
{
    CommerceSharingSettings s;
    s.optedIn = optedIn;
    s.excludedSectors = std::move(excluded);
    s.availableSectors = {{"b", "Books", false}, {"a", "Apparel", false}, {"h", "Health", true}};
    return s;
}

// A card over held loads and saves on fake time, shown so that it loads once.
class PurchaseSharingCardTest : public ::testing::Test {
protected:
    HeldCalls<Settings> loads;
    HeldCalls<Settings, bool, QStringList> saves;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::unique_ptr<PurchaseSharingCard> card;

    void SetUp() override
    {
        PurchaseSharingCardModel::Deps deps;
        deps.fetch = loads.hook();
        deps.save = saves.hook();
        deps.scheduler = scheduler;
        card = std::make_unique<PurchaseSharingCard>(deps);
        card->show();
    }

    PurchaseSharingCardModel& model() { return card->model(); }
    static void settle() { QCoreApplication::processEvents(); }
    void answerLoad(int index, Settings reply)
    {
        loads.release(index, std::move(reply));
        settle();
    }
    void answerSave(int index, Settings reply)
    {
        saves.release(index, std::move(reply));
        settle();
    }
    QString statusText() const { return card->statusLine() ? card->statusLine()->messageLabel()->text() : QString(); }
    QCheckBox* box(const QString& key) const { return card->findChild<QCheckBox*>(key); }
};

} // namespace

TEST_F(PurchaseSharingCardTest, TurningOnShowsTheCategoriesAtOnceAndAFailurePutsEverythingBack)
{
    ASSERT_EQ(loads.count(), 1);
    EXPECT_FALSE(card->sharingSwitch()->isEnabled());
    EXPECT_EQ(shownOpacity(card->sharingSwitch()), 0.5);
    answerLoad(0, settings(false, {"h"}));
    EXPECT_TRUE(card->sharingSwitch()->isEnabled());
    EXPECT_EQ(shownOpacity(card->sharingSwitch()), 1.0);
    EXPECT_TRUE(card->categories()->isHidden());

    card->sharingSwitch()->click();
    ASSERT_EQ(saves.count(), 1);
    EXPECT_EQ(saves.arguments(0), std::make_tuple(true, QStringList{"h"}));
    EXPECT_TRUE(model().sharingBusy());
    EXPECT_FALSE(card->sharingSwitch()->isEnabled());
    EXPECT_EQ(shownOpacity(card->sharingSwitch()), 1.0); // busy is not dimmed
    EXPECT_FALSE(card->categories()->isHidden());
    // The server's order, the stored exclusion checked, the sensitive tag beside its one category.
    ASSERT_EQ(card->categoryBoxes().size(), 3);
    EXPECT_EQ(card->categoryBoxes().at(0)->objectName(), "b");
    EXPECT_TRUE(box("h")->isChecked());
    EXPECT_FALSE(box("h")->isEnabled());
    ASSERT_EQ(card->sensitiveTags().size(), 1);
    EXPECT_EQ(card->sensitiveTags().first()->parentWidget(), box("h")->parentWidget());

    answerSave(0, std::nullopt);
    EXPECT_FALSE(model().sharingSettings()->optedIn);
    EXPECT_FALSE(card->sharingSwitch()->isChecked());
    EXPECT_TRUE(card->categories()->isHidden());
    EXPECT_EQ(statusText(), "Couldn't update sharing — try again.");
    EXPECT_TRUE(model().status().isError());
    scheduler->advance(2999ms);
    EXPECT_FALSE(statusText().isEmpty());
    scheduler->advance(1ms);
    EXPECT_EQ(card->statusLine(), nullptr);

    // On again, and the server agrees.
    card->sharingSwitch()->click();
    answerSave(1, settings(true, {"h"}));
    EXPECT_EQ(statusText(), "Purchase sharing on.");
    EXPECT_FALSE(model().status().isError());
    card->sharingSwitch()->click();
    answerSave(2, settings(false, {"h"}));
    EXPECT_EQ(statusText(), "Purchase sharing off.");
}

TEST_F(PurchaseSharingCardTest, ACategoryClickSendsTheWholeSortedListAndTakesTheServersReply)
{
    answerLoad(0, settings(true, {"b", "a", "b"}));
    model().setExcluded(true, "c");
    ASSERT_EQ(saves.count(), 1);
    EXPECT_EQ(saves.arguments(0), std::make_tuple(true, QStringList{"a", "b", "c"}));
    // While the save runs nothing else is sent.
    model().setExcluded(true, "h");
    model().setOptedIn(false);
    EXPECT_EQ(saves.count(), 1);
    answerSave(0, settings(true, {"a", "b", "c"}));
    EXPECT_EQ(card->statusLine(), nullptr); // a category save says nothing on success

    box("a")->click();
    ASSERT_EQ(saves.count(), 2);
    EXPECT_EQ(saves.arguments(1), std::make_tuple(true, QStringList{"b", "c"}));
    EXPECT_FALSE(box("a")->isChecked());
    // The server kept something else: its reply replaces the optimistic list.
    answerSave(1, settings(true, {"z"}));
    EXPECT_EQ(model().sharingSettings()->excludedSectors, QStringList{"z"});
    EXPECT_FALSE(box("b")->isChecked());

    // A failed category save restores the list as it was, in its former order.
    card->hide();
    card->show();
    answerLoad(1, settings(true, {"h", "b"}));
    box("a")->click();
    EXPECT_EQ(saves.arguments(2), std::make_tuple(true, QStringList{"a", "b", "h"}));
    answerSave(2, std::nullopt);
    EXPECT_EQ(model().sharingSettings()->excludedSectors, (QStringList{"h", "b"}));
    EXPECT_EQ(statusText(), "Couldn't update sharing — try again.");
}

TEST_F(PurchaseSharingCardTest, LoadsAreAppliedOnlyWhileTheyAreTheLatestWord)
{
    // Before the first load answers, clicks send nothing.
    model().setOptedIn(true);
    model().setExcluded(true, "a");
    EXPECT_EQ(saves.count(), 0);
    answerLoad(0, settings(false));

    // A load started before a save and answered after the save's reply changes nothing.
    model().load();
    model().setOptedIn(true);
    answerSave(0, settings(true));
    answerLoad(1, settings(false));
    EXPECT_TRUE(model().sharingSettings()->optedIn);

    // Of two loads only the later one counts, whatever order they answer in.
    model().load();
    model().load();
    answerLoad(3, settings(true, {"a"}));
    answerLoad(2, settings(false));
    EXPECT_EQ(model().sharingSettings()->excludedSectors, QStringList{"a"});

    // A failed load hides the settings again.
    model().load();
    answerLoad(4, std::nullopt);
    EXPECT_FALSE(model().sharingSettings().has_value());
    EXPECT_FALSE(card->sharingSwitch()->isEnabled());
    EXPECT_EQ(shownOpacity(card->sharingSwitch()), 0.5);
    EXPECT_TRUE(card->categories()->isHidden());

    // A reply from a worker thread after the card is gone changes nothing.
    model().load();
    card.reset();
    loads.releaseFromWorker(5, settings(true));
    settle();
}

TEST_F(PurchaseSharingCardTest, EachLineStaysItsFullThreeSeconds)
{
    model().showStatus("first", false);
    scheduler->advance(2s);
    model().showStatus("second", true);
    scheduler->advance(1500ms);
    EXPECT_EQ(statusText(), "second");
    scheduler->advance(1499ms);
    EXPECT_EQ(statusText(), "second");
    scheduler->advance(1ms);
    EXPECT_EQ(card->statusLine(), nullptr);
}
