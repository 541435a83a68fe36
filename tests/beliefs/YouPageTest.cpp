/*
 * Runs YouPage and its model against a fake network, a fake flag sender and a fixed clock. Showing
 * the page requests the expertise list; a test answers, lets the pipeline settle, and then reads
 * which body, groups and updated line are visible. Flags go the other way: a click in a row's menu
 * reaches the sender, and the outcome the test gives decides whether the item leaves the model
 * and, after a fade, the page. A change of account, posted on the bus, empties the list and starts
 * a new load.
 */
#include "beliefs/YouPage.h"

#include "beliefs/ExpertiseRow.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/FlagNoteField.h"
#include "flags/MarkWrongRow.h"
#include "session/HookedClientFixture.h"
#include "uikit/OVLabel.h"

#include "FakeAccessibility.h"
#include "FakeClock.h"
#include "FakeFlagSender.h"
#include "FakePipeline.h"
#include "MenuClick.h"
#include "QtPrinters.h"
#include "RecordedExpertiseFlagStore.h"
#include "WaitUntil.h"
#include "engine/FlagOutcome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvane {
namespace {

using namespace orvane::testing;
using Body = YouPageModel::Body;
using Reason = ExpertiseFlagReason;

const QString kTarget = QStringLiteral("/api/v1/user/expertise");
// Fixed so that ages come out the same on each run. The default generated_at of 08:59:30 is just
// over three hours before this noon and reads as "3h ago".
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

// Builds one item as it stands in a reply. Without a category the key is missing altogether, which
// is a different input from an empty category.
QJsonObject itemJson(const QString& id, const std::optional<QString>& category = std::nullopt,
                     const QString& domain = QStringLiteral("Sourdough baking"))
{
    QJsonObject item{{"id", id}, {"domain", domain}, {"level", "practitioner"}};
    if (category)
        item.insert("category", *category);
    return item;
}

// The defaults make a ready reply with a readable time, whose seconds carry six decimals. Passing
// nullopt leaves generated_at out of the body.
QJsonObject reply(const QJsonArray& items, const QString& status = QStringLiteral("ready"),
                  const std::optional<QString>& generatedAt = QStringLiteral("2026-03-02T08:59:30.123456Z"))
{
    QJsonObject body{{"status", status}, {"items", items}};
    if (generatedAt)
        body.insert("generated_at", *generatedAt);
    return body;
}

// An item made directly, for the grouping test, which needs neither a page nor a network. The
// category has no default, so each case has to state it, even when there is none.
ExpertiseItem expertise(const QString& id, const std::optional<QString>& category)
{
    ExpertiseItem item;
    item.id = id;
    item.domain = QStringLiteral("Domain ") + id;
    item.category = category;
    return item;
}

// Asks whether the part would show if its window did. This also works before the page is on
// screen, when isVisible() is false for everything in it.
bool youShown(const QWidget* part)
{
    return part->isVisibleTo(part->window());
}

// Opens a row's "Wrong?" menu with a real click and clicks the entry titled `title` in it.
void pickFromMenu(ExpertiseRow* row, const QString& title)
{
    // A missing row ends the helper here, before it is dereferenced. The calling test goes on, so
    // it still has to check what it needs.
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(clickMenuEntry(row->markWrongRow()->menuButton(), title)) << "no entry " << title.toStdString();
}

// A signed-in client on a fake network, the expertise store on a fake sender, and the page over both at a fixed time.
class YouPageTest : public HookedClientFixture {
protected:
    // Declared first among these members, so the fake is in place before SetUp builds the page and
    // is the last of them to be destroyed.
    FakeAccessibility::Installed accessibility;
    std::unique_ptr<FakePipeline> net;
    std::shared_ptr<FakeClock> pageClock = std::make_shared<FakeClock>(kNow);
    // The loader ignores its completion, so the vocabulary changes only when a test calls apply().
    FeedbackVocabularyStore vocabulary{[](FeedbackVocabularyStore::Completion) {}};
    FakeFlagSender sender;
    // Stands between the sender, whose functions it is given, and the page, which gets a pointer
    // to it. Members are destroyed in reverse order, so neither is left without what it uses.
    std::unique_ptr<RecordedExpertiseFlagStore> store;
    std::unique_ptr<YouPage> page;

    // The base has to run first, because the client is dereferenced right after it. The account is
    // set before the store is built, so user-1 is there from the store's first look. The page is
    // left hidden, so nothing is requested yet.
    void SetUp() override
    {
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);
        sender.setAccount(QString("user-1"));
        store = std::make_unique<RecordedExpertiseFlagStore>(sender.send(), sender.accountReader(), bus);
        page = std::make_unique<YouPage>(*client, YouPage::Services{store.get(), &bus, &vocabulary, pageClock});
        page->resize(640, 700);
    }

    // Drops the page before the members it was given are destroyed.
    void TearDown() override { page.reset(); }

    YouPageModel& model() { return page->model(); }
    // Counts the GETs sent to the expertise path since the fake network was made, answered ones
    // included. Tests therefore compare running totals.
    int requests() const { return int(net->calls("GET", kTarget).size()); }
    static void settle() { FakePipeline::settle(); }

    // Shows the page and answers its load with `body`.
    void showWith(const QJsonObject& body)
    {
        // show() sends the request before it returns, so there is a call to answer straight away.
        // settle() then carries the answer through to the widgets.
        page->show();
        ASSERT_TRUE(net->answer("GET", kTarget, 200, body));
        settle();
    }

    // The visible body, by the first part that shows.
    Body shownBody() const
    {
        // Empty is the result left when none of the other four parts shows; the empty text itself
        // is not looked at here.
        if (youShown(page->spinner()))
            return Body::spinner;
        if (youShown(page->failedRow()))
            return Body::failed;
        if (youShown(page->pendingText()))
            return Body::pending;
        return youShown(page->list()) ? Body::list : Body::empty;
    }
    // Nullopt means that the line is hidden, whatever text it may still hold.
    std::optional<QString> shownUpdated() const
    {
        return youShown(page->updatedLine()) ? std::optional(page->updatedLine()->text()) : std::nullopt;
    }
};

// Loading depends on appearance, not on construction: a new page already has its spinner while no
// request has been sent, and each later show() sends another.
TEST_F(YouPageTest, AtFirstTheSpinnerAndTheHeaderWithoutUpdatedThenOneLoadPerAppearance)
{
    EXPECT_EQ(page->titleLabel()->text(), "You");
    EXPECT_EQ(page->headerText()->text(), "What Nembry thinks you know well, drawn from your own history. Flag one "
                                          "that is wrong or not about you and it comes off.");
    EXPECT_EQ(shownBody(), Body::spinner);
    EXPECT_EQ(shownUpdated(), std::nullopt);
    EXPECT_EQ(requests(), 0) << "nothing loads before the page comes on screen";

    page->show();
    ASSERT_EQ(requests(), 1);
    const FakePipeline::Call call = net->calls("GET", kTarget).first();
    EXPECT_EQ(call.timeout, RequestTimeout::s10);
    EXPECT_TRUE(call.retryOnTimeout);
    EXPECT_FALSE(call.body.has_value());
    EXPECT_EQ(model().loadID(), 1);

    // Restoring the window is no appearance; showing the page again is, with no cache.
    QShowEvent restored;
    // Qt marks events that come from the window system, such as the show event of a restored
    // window, as spontaneous. Setting the mark by hand imitates one without a window manager.
    QSpontaneKeyEvent::setSpontaneous(&restored);
    qApp->notify(page.get(), &restored); // sendEvent() would clear the mark
    EXPECT_EQ(requests(), 1);
    page->hide();
    page->show();
    EXPECT_EQ(requests(), 2);
}

// Pending wins over any items that come with it and hides the updated line too. The status has to
// match exactly, so "Pending" with a capital is listed like a ready reply. A time that is missing
// or does not read costs only the updated line.
TEST_F(YouPageTest, RepliesChooseTheBodyAndTheUpdatedLine)
{
    const struct {
        const char* why;
        QJsonObject body;
        Body shown;
        std::optional<QString> updated;
        QStringList groups;
    } cases[] = {
        {"ready: the groups, Other last",
         reply({itemJson("a", "tech"), itemJson("b"), itemJson("c", "tech")}),
         Body::list,
         QString("Updated 3h ago"),
         {"Technology", "Other"}},
        {"no items, not pending, with generated_at", reply({}), Body::empty, QString("Updated 3h ago"), {}},
        {"pending with items", reply({itemJson("a", "tech")}, "pending"), Body::pending, std::nullopt, {}},
        {"a status other than pending lists",
         reply({itemJson("a", "tech")}, "Pending"),
         Body::list,
         QString("Updated 3h ago"),
         {"Technology"}},
        {"no generated_at",
         reply({itemJson("a", "tech")}, "ready", std::nullopt),
         Body::list,
         std::nullopt,
         {"Technology"}},
        {"a generated_at that does not read",
         reply({itemJson("a", "tech")}, "ready", QString("yesterday")),
         Body::list,
         std::nullopt,
         {"Technology"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new page for each case, so that nothing an earlier reply left behind can help the next
        // one pass.
        page = std::make_unique<YouPage>(*client, YouPage::Services{store.get(), &bus, &vocabulary, pageClock});
        showWith(c.body);
        EXPECT_EQ(shownBody(), c.shown);
        EXPECT_EQ(shownUpdated(), c.updated);
        EXPECT_EQ(page->groupTitles(), c.groups);
        EXPECT_FALSE(model().loading());
    }
    // The list's rows are the user's own, in the reply's order within their group.
    page = std::make_unique<YouPage>(*client, YouPage::Services{store.get(), &bus, &vocabulary, pageClock});
    showWith(reply({itemJson("a", "tech"), itemJson("b"), itemJson("c", "tech")}));
    ASSERT_NE(page->row("c"), nullptr);
    EXPECT_TRUE(page->row("c")->state().owner);
    EXPECT_EQ(page->row("b")->state().item.id, "b");
}

// A failure removes the items but keeps the time of the last good reply. The updated line is
// hidden all the same, so a stored time alone is not enough to show it.
TEST_F(YouPageTest, AFailureAfterASuccessClearsTheListAndRetryLoadsAgain)
{
    showWith(reply({itemJson("a", "tech")}));
    ASSERT_EQ(shownBody(), Body::list);

    page->hide();
    page->show();
    ASSERT_TRUE(net->answer("GET", kTarget, 500, QJsonObject{{"error", "boom"}}));
    settle();
    EXPECT_EQ(shownBody(), Body::failed);
    EXPECT_TRUE(model().items().isEmpty());
    EXPECT_TRUE(model().failed());
    EXPECT_EQ(model().generatedAt(), "2026-03-02T08:59:30.123456Z") << "the time of the last reply stays";
    EXPECT_EQ(shownUpdated(), std::nullopt);
    EXPECT_TRUE(page->groupTitles().isEmpty());

    QTest::mouseClick(page->retryButton(), Qt::LeftButton, {}, page->retryButton()->rect().center());
    // One request for the first load, one for the second appearance and one for Retry.
    EXPECT_EQ(requests(), 3);
    settle();
    EXPECT_EQ(shownBody(), Body::spinner);
    ASSERT_TRUE(net->answer("GET", kTarget, 200, reply({itemJson("b", "auto")})));
    settle();
    EXPECT_EQ(page->groupTitles(), QStringList{"Cars"});
    EXPECT_EQ(shownUpdated(), "Updated 3h ago");
}

// Starts two loads and answers them in either order. The reply to the first has to be dropped both
// before and after the latest one arrives, so either way the page ends with Sports and a time one
// hour before the fixed noon.
TEST_F(YouPageTest, OnlyTheLatestLoadAppliesWhicheverReplyComesFirst)
{
    for (const bool latestFirst : {false, true}) {
        SCOPED_TRACE(latestFirst ? "the latest reply first" : "the earlier reply first");
        page = std::make_unique<YouPage>(*client, YouPage::Services{store.get(), &bus, &vocabulary, pageClock});
        page->show();
        // Starts the second load while the first is still waiting, which is why loadID() is 2 and
        // two requests are open.
        bus.post(QString::fromLatin1(kAuthStateChangedNotification), {{"authenticated", true}});
        EXPECT_EQ(model().loadID(), 2);
        const QJsonObject earlier = reply({itemJson("old", "tech")});
        const QJsonObject latest = reply({itemJson("new", "sports")}, "ready", QString("2026-03-02T11:00:00Z"));
        if (latestFirst) {
            // Answers the second request while the first is still open. answer(), used for the
            // other, takes the oldest one waiting.
            ASSERT_TRUE(net->answerNewest("GET", kTarget, 200, latest));
            settle();
            ASSERT_TRUE(net->answer("GET", kTarget, 200, earlier));
        } else {
            ASSERT_TRUE(net->answer("GET", kTarget, 200, earlier));
            settle();
            EXPECT_EQ(shownBody(), Body::spinner) << "the earlier reply changes nothing";
            ASSERT_TRUE(net->answer("GET", kTarget, 200, latest));
        }
        settle();
        EXPECT_EQ(page->groupTitles(), QStringList{"Sports"});
        EXPECT_EQ(shownUpdated(), "Updated 1h ago");
    }
}

// The list is cleared within post(), before any events are run, so the previous account's items
// are gone while the new request is under way. A notification that says authenticated is false
// clears and loads just the same.
TEST_F(YouPageTest, AnAuthNotificationEmptiesTheListAtOnceAndLoadsAgain)
{
    // A pending reply that also has an item and a time gives the reset three things to clear.
    showWith(reply({itemJson("a", "tech")}, "pending"));
    ASSERT_TRUE(model().pending());
    ASSERT_EQ(model().items().size(), 1);

    bus.post(QString::fromLatin1(kAuthStateChangedNotification), {{"authenticated", false}});
    EXPECT_TRUE(model().items().isEmpty());
    EXPECT_EQ(model().generatedAt(), std::nullopt);
    EXPECT_FALSE(model().pending());
    EXPECT_TRUE(model().loading());
    EXPECT_EQ(requests(), 2);
    settle();
    EXPECT_EQ(shownBody(), Body::spinner);
}

// The reply is given while the model is alive, but the pipeline settles only after the model is
// destroyed, so the reply must not reach it.
TEST_F(YouPageTest, AReplyAfterTheModelIsGoneIsDropped)
{
    // The page has a model of its own on the same bus, which would answer the notification with a
    // request and spoil the count.
    page.reset();
    auto gone = std::make_unique<YouPageModel>(*client, *store, bus);
    gone->load();
    ASSERT_TRUE(net->answer("GET", kTarget, 200, reply({itemJson("a", "tech")})));
    gone.reset();
    settle();

    // Nor does a notification reach a model that is gone.
    bus.post(QString::fromLatin1(kAuthStateChangedNotification), {{"authenticated", true}});
    // Still the one request from load(): a living model would have sent a second on the
    // notification.
    EXPECT_EQ(requests(), 1);
}

// Items are grouped by title and not by raw code, which is why "other", an empty category and none
// end up together. An unlisted code gets its title by raising the first letter and turning
// underscores into spaces: zoo_keeping reads "Zoo keeping". Within a group items keep the order
// they came in.
TEST(YouPageGroups, GroupsByCategoryTitleWithOtherLastAndTheRestByCodePoint)
{
    using Group = YouPageModel::Group;
    // The fullwidth case tells the two sort orders apart. An emoji lies above U+FFFF and in UTF-16
    // starts with a surrogate, between D800 and DBFF, while fullwidth letters lie above the
    // surrogates. Comparing units would put the emoji first; comparing code points puts the letter
    // first.
    const struct {
        const char* why;
        QList<ExpertiseItem> items;
        QList<std::pair<QString, QStringList>> groups;
    } cases[] = {
        {"two tech and one without a category",
         {expertise("a", QString("tech")), expertise("b", std::nullopt), expertise("c", QString("tech"))},
         {{"Technology", {"a", "c"}}, {"Other", {"b"}}}},
        {"an unlisted code is titled and placed by code point",
         {expertise("z", QString("zoo_keeping")), expertise("t", QString("tech")), expertise("c", QString("auto")),
          expertise("e", QString::fromUtf8("\xC3\xA9"
                                           "b\xC3\xA9nisterie"))},
         {{"Cars", {"c"}},
          {"Technology", {"t"}},
          {"Zoo keeping", {"z"}},
          {QString::fromUtf8("\xC3\x89"
                             "b\xC3\xA9nisterie"),
           {"e"}}}},
        {"code points, not UTF-16 units: a fullwidth letter before an emoji",
         {expertise("g", QString::fromUtf8("\xF0\x9F\x8E\xB8_guitar")),
          expertise("f", QString::fromUtf8("\xEF\xBD\x9A"))},
         {{QString::fromUtf8("\xEF\xBC\xBA"), {"f"}}, {QString::fromUtf8("\xF0\x9F\x8E\xB8 guitar"), {"g"}}}},
        {"\"other\", an empty category and none share Other, at the end",
         {expertise("o", QString("other")), expertise("e", QString("")), expertise("n", std::nullopt),
          expertise("s", QString("sports"))},
         {{"Sports", {"s"}}, {"Other", {"o", "e", "n"}}}},
        {"no items, no groups", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Reduced to titles and ids, so that one comparison covers the order of the groups, their
        // titles and the order of the items in them.
        QList<std::pair<QString, QStringList>> got;
        for (const Group& group : YouPageModel::grouped(c.items)) {
            QStringList ids;
            for (const ExpertiseItem& item : group.items)
                ids.append(item.id);
            got.append({group.title, ids});
        }
        EXPECT_EQ(got, c.groups);
    }
}

// Two things are needed for an item to leave: the outcome is recorded and the reason is a dropping
// one. "Out of date" is recorded too, but the item stays and is marked as flagged. After a refused
// or failed send the item stays without a flag.
TEST_F(YouPageTest, OnlyARecordedFlagWithADroppingReasonRemovesTheItem)
{
    const struct {
        const char* why;
        QString entry; // the menu's wording on the owner's row
        FlagOutcome outcome;
        // Changes the account between the pick and the answer, so that user-1's answer arrives
        // while user-2 is signed in.
        bool otherAccountFirst;
        bool removed;
        bool rateLimitNotice;
    } cases[] = {
        {"not about me, recorded", "Not about me", FlagOutcome::recorded, false, true, false},
        {"made up, recorded", "Made up", FlagOutcome::recorded, false, true, false},
        {"just wrong, recorded", "Just wrong", FlagOutcome::recorded, false, true, false},
        {"out of date, recorded: stays flagged", "Out of date", FlagOutcome::recorded, false, false, false},
        {"not about me, rate limited", "Not about me", FlagOutcome::rateLimited, false, false, true},
        {"not about me, failed", "Not about me", FlagOutcome::failed, false, false, false},
        {"an answer after an account change", "Not about me", FlagOutcome::recorded, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The page goes first, because it holds a pointer to the store that is replaced below.
        page.reset();
        // A new sender for each case, so that the case's flag is number 0 in complete().
        FakeFlagSender flags;
        flags.setAccount(QString("user-1"));
        store = std::make_unique<RecordedExpertiseFlagStore>(flags.send(), flags.accountReader(), bus);
        page = std::make_unique<YouPage>(*client, YouPage::Services{store.get(), &bus, &vocabulary, pageClock});
        // Two items share an id; a third stays whatever happens.
        const QJsonObject body = reply({itemJson("dup", "tech"), itemJson("keep", "tech"), itemJson("dup", "tech")});
        showWith(body);
        ASSERT_EQ(model().items().size(), 3);

        pickFromMenu(page->row("dup"), c.entry);
        ASSERT_EQ(flags.sent().size(), 1);
        EXPECT_EQ(flags.sent().first().subject, "dup");
        if (c.otherAccountFirst) {
            // The account changes before the notification goes out, so that a listener that reads
            // it then finds user-2.
            flags.setAccount(QString("user-2"));
            bus.post(QString::fromLatin1(kAuthStateChangedNotification), {{"authenticated", true}});
            settle();
            // The notification emptied the list and started a load. Answering with the same body
            // brings back all three items, now for user-2.
            ASSERT_TRUE(net->answer("GET", kTarget, 200, body));
            settle();
        }
        flags.complete(0, c.outcome);
        if (c.removed) {
            // Both items with the id dup leave the model, which takes it from 3 to 1, while the
            // row for dup stays on the page until its fade is over.
            ASSERT_TRUE(waitUntil([&] { return model().items().size() == 1; }))
                << "the model changes as the answer arrives";
            EXPECT_TRUE(page->leaving()) << "the row fades before the list closes up";
            EXPECT_NE(page->row("dup"), nullptr);
            EXPECT_TRUE(waitUntil([&] { return page->row("dup") == nullptr; }));
            EXPECT_FALSE(page->leaving());
            EXPECT_NE(page->row("keep"), nullptr);
            continue;
        }
        settle();
        EXPECT_EQ(model().items().size(), 3);
        ExpertiseRow* row = page->row("dup");
        ASSERT_NE(row, nullptr);
        // The notice is looked up by object name and is found only on a refused row, so null is
        // the expected result in the other cases.
        EXPECT_EQ(row->findChild<QWidget*>("expertise.rateLimited") != nullptr, c.rateLimitNotice);
        EXPECT_EQ(page->row("keep")->findChild<QWidget*>("expertise.rateLimited"), nullptr)
            << "only on the refused row";
        // A recorded outcome is not enough to mark the row: after the account change the rows
        // belong to user-2, and user-1's flag must not show on them.
        const bool flagged = c.outcome == FlagOutcome::recorded && !c.otherAccountFirst;
        EXPECT_EQ(row->state().flagged.has_value(), flagged);
        EXPECT_EQ(row->findChild<QWidget*>("expertise.noted") != nullptr, flagged);
    }
}

// The model is empty once the answer has settled, but the empty text comes only when the last row
// has left, hence the wait. The updated line is not affected by the list running empty.
TEST_F(YouPageTest, TheLastItemLeavingShowsTheEmptyText)
{
    showWith(reply({itemJson("only", "tech")}));
    pickFromMenu(page->row("only"), "Made up");
    sender.complete(0, FlagOutcome::recorded);
    settle();
    EXPECT_TRUE(model().items().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return shownBody() == Body::empty; }));
    EXPECT_EQ(page->emptyText()->text(), "Nothing stands out yet. It builds as your history is read.");
    EXPECT_EQ(shownUpdated(), "Updated 3h ago");
}

// With reduced motion there is no fade to wait for. settle() alone is enough for the row to go,
// and its group's title goes with it, since "a" was the only item under Technology.
TEST_F(YouPageTest, WithLessMotionARemovedRowGoesAtOnce)
{
    accessibility.fake->setReduceMotion(true);
    showWith(reply({itemJson("a", "tech"), itemJson("b", "sports")}));
    pickFromMenu(page->row("a"), "Just wrong");
    sender.complete(0, FlagOutcome::recorded);
    settle();
    EXPECT_FALSE(page->leaving());
    EXPECT_EQ(page->groupTitles(), QStringList{"Sports"});
}

// Text that is being typed lives in the row's widgets, so the list has to keep those rows through
// its updates. Row and field are compared by pointer, because a new field filled with the same
// text would otherwise pass.
TEST_F(YouPageTest, AHalfTypedNoteSurvivesAFlagOnAnotherRow)
{
    vocabulary.apply(FeedbackVocabularies{{}, {}, std::nullopt, 280});
    showWith(reply({itemJson("typing", "tech"), itemJson("gone", "tech"), itemJson("flagged", "sports")}));

    ExpertiseRow* typing = page->row("typing");
    pickFromMenu(typing, QString::fromUtf8("Type your own\u2026"));
    FlagNoteField* field = typing->markWrongRow()->noteField();
    ASSERT_NE(field, nullptr);
    field->editor()->setFocus();
    QTest::keyClicks(field->editor(), QStringLiteral("only on holiday"));

    // One flag leaves its row in place and the other removes a row from the same group as the open
    // note, so both kinds of update happen around it. Answers are numbered in the order of the
    // picks: 0 is "flagged" and 1 is "gone".
    pickFromMenu(page->row("flagged"), "Out of date");
    pickFromMenu(page->row("gone"), "Not about me");
    sender.complete(0, FlagOutcome::recorded);
    sender.complete(1, FlagOutcome::recorded);
    settle();
    // Waits until the removed row has left the page, so that the checks below see the list after
    // it has closed up.
    ASSERT_TRUE(waitUntil([&] { return page->row("gone") == nullptr; }));
    EXPECT_EQ(page->row("typing"), typing) << "the row was kept, not made again";
    ASSERT_EQ(typing->markWrongRow()->noteField(), field);
    EXPECT_EQ(field->text(), "only on holiday");
    EXPECT_EQ(page->row("flagged")->state().flagged, Reason::stale);
}

} // namespace
} // namespace orvane
