/*
 * Tests the merges card, which shows suggested names, pending merges, linked people and dismissed
 * merges, at three levels: the model's loads and decisions, the MergeRows functions that choose
 * texts and footers, and the card's widgets under real clicks. The fixture holds each call and
 * logs its name, so tests check what is sent and in what order, then release replies early, late,
 * reversed or as failures. Two rules run through the model tests: a list takes the reply to its
 * latest load and ignores older ones, and a decision that is out blocks a second one on the same
 * entry.
 */
#include "settings/MergesSection.h"
#include "foundation/notify/NotificationBus.h"
#include "session/AuthSessionStore.h"
#include "settings/IdentifierTag.h"
#include "settings/MergeRows.h"
#include "settings/MergesSectionRows.h"
#include "settings/PersonDetailSheet.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsQuietRow.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "QtPrinters.h"
#include "support/FakeSession.h"
#include "support/HeldCalls.h"
#include "support/RecordIds.h"
#include "support/SettleEvents.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

using Footer = MergeRows::Footer;
using ListBlock = MergeRows::ListBlock;

// An absent identifier and a blank name are separate cases: a side with a blank name can still be
// recognised by its handle, while one without either cannot.
PersonMergeSide side(const QString& name, const std::optional<QString>& identifier = std::nullopt)
{
    PersonMergeSide s;
    s.name = name;
    s.identifier = identifier;
    return s;
}

// Both sides have names by default, so a suggestion made from an id alone is one that can be
// accepted.
PendingMerge pendingMerge(const QString& id, PersonMergeSide a = side(QStringLiteral("Ada Okafor")),
                          PersonMergeSide b = side(QStringLiteral("Ada O.")),
                          const std::optional<QString>& reason = std::nullopt)
{
    PendingMerge m;
    m.id = id;
    m.person_a = std::move(a);
    m.person_b = std::move(b);
    m.confidence = 0.9;
    m.reason = reason;
    m.status = QStringLiteral("pending");
    return m;
}

NameSuggestion nameSuggestion(const QString& id, const QString& shownAs = QStringLiteral("+1 415 555 0302"),
                              const QString& name = QStringLiteral("Grace Lee"))
{
    NameSuggestion s;
    s.id = id;
    s.person_id = QStringLiteral("person-") + id;
    s.shown_as = shownAs;
    s.name = name;
    return s;
}

// Files each handle as an imessage phone, mail addresses included, so what the tests see depends
// on the text of the handles and not on their platform or type.
PersonInfo person(const QString& id, const QString& name, const QStringList& handles)
{
    PersonInfo p;
    p.id = id;
    p.name = name;
    for (const QString& handle : handles)
        p.identifiers.append({QStringLiteral("imessage"), handle, QStringLiteral("phone")});
    return p;
}

// `count` people with two distinct handles each.
QList<PersonInfo> linkedPeople(int count, const QString& prefix = QStringLiteral("p"))
{
    QList<PersonInfo> out;
    for (int i = 0; i < count; ++i) {
        out.append(person(prefix + QString::number(i), QStringLiteral("Person %1").arg(i),
                          {QStringLiteral("+1415555%1").arg(i, 4, 10, QLatin1Char('0')),
                           QStringLiteral("person%1@example.com").arg(i)}));
    }
    return out;
}

MergeStatusEntry entry(const QString& id, const QString& a = QStringLiteral("Mom"),
                       const QString& b = QStringLiteral("Mo"))
{
    MergeStatusEntry e;
    e.id = id;
    e.person_a.name = a;
    e.person_b.name = b;
    e.status = QStringLiteral("dismissed");
    return e;
}

// ids("e", 0, 47) gives e0 to e46. Using a prefix again with an overlapping range produces the
// repeated ids that the paging test needs.
QStringList ids(const QString& prefix, int from, int count)
{
    QStringList out;
    for (int i = from; i < from + count; ++i)
        out.append(prefix + QString::number(i));
    return out;
}

// hasMore is optional because a reply may leave the field out, which is a different input from
// sending false.
MergesListResponse page(const QStringList& entryIDs, std::optional<bool> hasMore)
{
    MergesListResponse r;
    for (const QString& id : entryIDs)
        r.merges.append(entry(id));
    r.has_more = hasMore;
    return r;
}

// A card over held calls, signed in as "user-1", on a bus of its own. `calls` names every call in order.
class MergesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Signs in before the section is built, so the model starts out with user-1 as its
        // account.
        session.signIn(QStringLiteral("user-1"));
        MergesSectionModel::Deps deps;
        deps.currentAccount = session.currentAccount();
        // Logs the call before holding it, so the log shows the order of asking and not the order
        // of the replies. The other hooks do the same.
        deps.fetchNameSuggestions = [this](auto reply) {
            calls << "names";
            names.hook()(std::move(reply));
        };
        deps.fetchPendingMerges = [this](auto reply) {
            calls << "pending";
            pending.hook()(std::move(reply));
        };
        deps.fetchPersons = [this](auto reply) {
            calls << "linked";
            persons.hook()(std::move(reply));
        };
        deps.fetchMerges = [this](const QString& status, int limit, int offset, auto reply) {
            calls << "dismissed";
            merges.hook()(status, limit, offset, std::move(reply));
        };
        deps.acceptMerge = [this](const QString& id, bool accept, auto done) {
            calls << (accept ? "accept " : "dismiss ") + id;
            decisions.hook()(id, accept, std::move(done));
        };
        // Shares one queue with acceptMerge, so a test can release the newest decision without
        // caring which of the three actions sent it. The false is a filler for the accept
        // argument; the log tells the actions apart.
        deps.reconsiderMerge = [this](const QString& id, auto done) {
            calls << "reconsider " + id;
            decisions.hook()(id, false, std::move(done));
        };
        deps.acceptNameSuggestion = [this](const QString& id, bool accept, auto done) {
            calls << "name " + id;
            nameDecisions.hook()(id, accept, std::move(done));
        };
        // Goes into the same log as the loads, so a test can check where the graph refresh falls
        // among them.
        deps.refreshGraph = [this] { calls << "graph"; };
        deps.bus = &bus;
        section = std::make_unique<MergesSection>(deps, details.hook());
    }

    MergesSectionModel& model() { return section->model(); }
    // Released replies reach the model through the event loop, so events settle before the card is
    // refreshed. The reference follows the card's current state; copy it to compare several parts
    // of one look.
    const MergesSection::Shown& shown()
    {
        settleEvents();
        section->refreshNow();
        return section->shown();
    }
    // Answers the newest load of each list.
    void answer(const QList<NameSuggestion>& n, const QList<PendingMerge>& p, const QList<PersonInfo>& l,
                const MergesListResponse& d)
    {
        // Needs a load of each list that is still out: with no call made, count() - 1 would be -1.
        // Older loads are left unanswered.
        names.release(names.count() - 1, n);
        pending.release(pending.count() - 1, p);
        persons.release(persons.count() - 1, l);
        merges.release(merges.count() - 1, d);
        settleEvents();
    }
    // Loads the lists without showing the card. Building the section sends nothing, so in a test
    // that starts with this, the calls made here are number 0.
    void loadWith(const QList<NameSuggestion>& n, const QList<PendingMerge>& p, const QList<PersonInfo>& l,
                  const MergesListResponse& d)
    {
        model().refreshAll();
        answer(n, p, l, d);
    }
    void switchAccount(const std::optional<QString>& id)
    {
        // Writes the new account first, because the model reads it when the notification arrives.
        // std::nullopt means signed out, and passing the current id sends the notification without
        // any change of account.
        session.userID = id;
        bus.post(QString::fromLatin1(kAuthStateChangedNotification));
        settleEvents();
    }
    // Shows the card in a window of its own; its appearance loads every list.
    void showCard()
    {
        section->resize(560, 900);
        section->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
        settleEvents();
    }

    FakeSession session;
    NotificationBus bus;
    QStringList calls;
    HeldCalls<std::optional<QList<NameSuggestion>>> names;
    HeldCalls<std::optional<QList<PendingMerge>>> pending;
    HeldCalls<std::optional<QList<PersonInfo>>> persons;
    HeldCalls<std::optional<MergesListResponse>, QString, int, int> merges;
    HeldCalls<bool, QString, bool> decisions;
    HeldCalls<bool, QString, bool> nameDecisions;
    HeldCalls<std::optional<PersonDetail>, QString> details;
    // Declared last and so destroyed first, while the session, the bus and the held calls it was
    // given still exist.
    std::unique_ptr<MergesSection> section;
};

} // namespace

TEST_F(MergesTest, OnlyTheLatestLoadOfEachListApplies)
{
    // The second Refresh's replies win whether they come back first or last.
    for (const bool reverse : {true, false}) {
        SCOPED_TRACE(reverse ? "reverse" : "in order");
        calls.clear();
        // Two refreshes in a row leave two loads of each list out. The second is sent without
        // waiting for the first.
        model().refreshAll();
        model().refreshAll();
        EXPECT_EQ(calls,
                  (QStringList{"names", "pending", "linked", "dismissed", "names", "pending", "linked", "dismissed"}));
        EXPECT_EQ(merges.arguments(merges.count() - 1), std::make_tuple(QString("dismissed"), 50, 0));
        // The four lists have been asked equally often here, so one index serves them all. It is 0
        // in the reverse pass and 2 in the pass that answers in order.
        const int first = names.count() - 2;
        for (const int call : reverse ? QList<int>{1, 0} : QList<int>{0, 1}) {
            const QString tag = call == 0 ? "old" : "new";
            names.release(first + call, QList<NameSuggestion>{nameSuggestion(tag)});
            pending.release(first + call, QList<PendingMerge>{pendingMerge(tag)});
            // linkedPeople adds a number to the prefix, which is why the id expected below is new0
            // and not new.
            persons.release(first + call, linkedPeople(1, tag));
            merges.release(first + call, page({tag}, false));
        }
        settleEvents();
        EXPECT_EQ(idsOf(model().nameSuggestions()), QStringList{"new"});
        EXPECT_EQ(idsOf(model().pendingMerges()), QStringList{"new"});
        EXPECT_EQ(idsOf(model().linkedPersons()), QStringList{"new0"});
        EXPECT_EQ(idsOf(model().dismissed().rows), QStringList{"new"});
        for (const MergeListLoad load :
             {model().namesLoad(), model().pendingLoad(), model().linkedLoad(), model().dismissedLoad()})
            EXPECT_EQ(load, MergeListLoad::loaded);
    }

    // Failures: names, pending and linked keep what they held; the dismissed list starts over.
    model().refreshAll();
    names.release(names.count() - 1, std::nullopt);
    pending.release(pending.count() - 1, std::nullopt);
    persons.release(persons.count() - 1, std::nullopt);
    merges.release(merges.count() - 1, std::nullopt);
    settleEvents();
    for (const MergeListLoad load :
         {model().namesLoad(), model().pendingLoad(), model().linkedLoad(), model().dismissedLoad()})
        EXPECT_EQ(load, MergeListLoad::failed);
    EXPECT_EQ(idsOf(model().pendingMerges()), QStringList{"new"});
    EXPECT_EQ(idsOf(model().nameSuggestions()), QStringList{"new"});
    EXPECT_EQ(idsOf(model().linkedPersons()), QStringList{"new0"});
    // The dismissed list is paged, so a failed first page drops both the rows and the offset that
    // belonged to them.
    EXPECT_TRUE(model().dismissed().rows.isEmpty());
    EXPECT_EQ(model().dismissed().consumed, 0);
}

TEST_F(MergesTest, LinkedPeopleHaveTwoDistinctHandles)
{
    QList<PersonInfo> people = linkedPeople(250);
    people.insert(3, person(QStringLiteral("single"), QStringLiteral("One"), {QStringLiteral("+14155550100")}));
    // Two spellings of one number: without the punctuation and the leading 1, both are 5551234567,
    // so this person has a single handle.
    people.insert(7, person(QStringLiteral("same"), QStringLiteral("Twice"),
                            {QStringLiteral("+1 (555) 123-4567"), QStringLiteral("5551234567")}));
    people.insert(9, person(QStringLiteral("cased"), QStringLiteral("Mail"),
                            {QStringLiteral("Ada@X.com (sms_x1)"), QStringLiteral("ada@x.com")}));
    loadWith({}, {}, people, {});
    EXPECT_EQ(model().linkedTotal(), 250);
    // The people are filtered first and then cut to 200, while the total keeps the full 250.
    // Cutting first would spend three of the 200 places on the people inserted above, and the last
    // id would be p196.
    ASSERT_EQ(model().linkedPersons().size(), 200);
    EXPECT_EQ(model().linkedPersons().first().id, "p0");
    EXPECT_EQ(model().linkedPersons().last().id, "p199");
    for (const PersonInfo& p : model().linkedPersons())
        EXPECT_TRUE(p.id.startsWith('p')) << p.id.toStdString();
}

TEST_F(MergesTest, DismissedPaging)
{
    // A first page of 50 moves the offset to 50, where the next page starts.
    loadWith({}, {}, {}, page(ids("d", 0, 50), true));
    EXPECT_EQ(model().dismissed().rows.size(), 50);
    EXPECT_EQ(model().dismissed().consumed, 50);
    EXPECT_TRUE(model().dismissed().hasMore);

    // 3 repeats in a page of 50: 47 rows taken, 50 consumed; the next page starts after all of them.
    model().loadMoreDismissed();
    model().loadMoreDismissed();
    ASSERT_EQ(merges.count(), 2) << "one further page at a time";
    EXPECT_EQ(merges.arguments(1), std::make_tuple(QString("dismissed"), 50, 50));
    EXPECT_TRUE(model().loadingMoreDismissed());
    // d0 to d2 are already held, so e0 to e46 are added: 50 + 47 = 97 rows. The offset counts what
    // the server sent, 50 + 50 = 100. Using the row count as the offset would ask for three
    // entries again.
    merges.release(1, page(ids("d", 0, 3) + ids("e", 0, 47), true));
    settleEvents();
    EXPECT_EQ(model().dismissed().rows.size(), 97);
    EXPECT_EQ(model().dismissed().consumed, 100);
    EXPECT_FALSE(model().loadingMoreDismissed());

    // A failed page keeps rows and offset; "Show more" asks the same offset again.
    model().loadMoreDismissed();
    merges.release(2, std::nullopt);
    settleEvents();
    EXPECT_TRUE(model().moreDismissedFailed());
    EXPECT_EQ(model().dismissed().rows.size(), 97);
    EXPECT_EQ(model().dismissed().consumed, 100);
    EXPECT_TRUE(model().dismissed().hasMore);
    model().loadMoreDismissed();
    EXPECT_FALSE(model().moreDismissedFailed());
    // Element 2 of the arguments is the offset. It is still 100, so the failed page is asked for
    // again and not skipped.
    EXPECT_EQ(std::get<2>(merges.arguments(3)), 100);

    // A first-page reload makes the page still out stale; meanwhile "Show more" does nothing.
    const int before = merges.count();
    // Page call 3 is still out, and this sends call 4, which is also the value of before. From
    // here on the reply to call 3 belongs to a list that is being replaced.
    model().loadDismissed();
    EXPECT_FALSE(model().loadingMoreDismissed());
    EXPECT_EQ(model().dismissed().rows.size(), 97) << "rows stay while the first page loads";
    // The offset is about to start over, so a further page asked for now would be based on the old
    // one. The count below grows by the first page alone.
    model().loadMoreDismissed();
    EXPECT_EQ(merges.count(), before + 1);
    merges.release(3, page(ids("f", 0, 50), true));
    settleEvents();
    // The f entries came from the stale call 3, so neither the rows nor the offset move.
    EXPECT_EQ(model().dismissed().rows.size(), 97);
    EXPECT_EQ(model().dismissed().consumed, 100);

    // 190 rows and 50 new entries: 10 taken, and no more pages whatever the server says.
    merges.release(before, page(ids("g", 0, 190), true));
    settleEvents();
    // The new first page replaces the 97 rows instead of adding to them, and sets the offset to
    // 190.
    EXPECT_EQ(model().dismissed().rows.size(), 190);
    EXPECT_TRUE(model().dismissed().hasMore);
    model().loadMoreDismissed();
    merges.release(merges.count() - 1, page(ids("h", 0, 50), true));
    settleEvents();
    EXPECT_EQ(model().dismissed().rows.size(), 200);
    EXPECT_EQ(model().dismissed().rows.last().id, "h9");
    // Ten entries fill the list to its limit of 200, h0 to h9, but the offset still counts the
    // whole page: 190 + 50 = 240. hasMore then turns false although the reply said true.
    EXPECT_EQ(model().dismissed().consumed, 240);
    EXPECT_FALSE(model().dismissed().hasMore);
    model().loadMoreDismissed();
    // Counts calls still unanswered. The stale call 3 was released above, so a zero here means the
    // last loadMoreDismissed() sent nothing.
    EXPECT_EQ(merges.pending(), 0) << "nothing more to ask";

    // An absent has_more is no more.
    model().loadDismissed();
    merges.release(merges.count() - 1, page(ids("i", 0, 5), std::nullopt));
    settleEvents();
    EXPECT_FALSE(model().dismissed().hasMore);
}

TEST_F(MergesTest, DecisionsOnMergeSuggestions)
{
    // A dismissal or a reconsider concerns the pending and dismissed lists, so those two reload.
    // Accepting also reloads the linked people and the names. The last field gives those reloads
    // in the order they must be sent.
    const struct {
        MergeAction action;
        QString id;
        QString sent;
        QString failure;
        QStringList reloads;
    } rows[] = {
        {MergeAction::accept,
         "m1",
         "accept m1",
         "Couldn’t merge them — try again.",
         {"pending", "linked", "dismissed", "names"}},
        {MergeAction::dismiss,
         "m1",
         "dismiss m1",
         "Couldn’t dismiss that suggestion — try again.",
         {"pending", "dismissed"}},
        {MergeAction::reconsider,
         "d1",
         "reconsider d1",
         "Couldn’t move that suggestion back — try again.",
         {"pending", "dismissed"}},
    };
    for (const auto& row : rows) {
        // The entry acted on is the middle one of three, so the check on what is left also shows
        // that its neighbours stay and keep their order. This load also replaces the reloads that
        // the previous action left out.
        loadWith({}, {pendingMerge("m0"), pendingMerge("m1"), pendingMerge("m2")}, {}, page({"d0", "d1", "d2"}, true));
        // A failure first, then a success of the same kind, which clears the failure's line.
        for (const bool succeeds : {false, true}) {
            SCOPED_TRACE(row.sent.toStdString() + (succeeds ? " succeeds" : " fails"));
            calls.clear();
            model().runMergeAction(row.action, row.id);
            model().runMergeAction(row.action, row.id);
            EXPECT_EQ(calls, QStringList{row.sent}) << "a second click sends nothing";
            EXPECT_TRUE(model().busyMergeIDs().contains(row.id));
            // The newest decision is the one just sent, since the second runMergeAction added
            // none. A failure leaves the entry in its list, so the success pass can act on it
            // again without a new load.
            decisions.release(decisions.count() - 1, succeeds);
            settleEvents();
            EXPECT_FALSE(model().busyMergeIDs().contains(row.id));
            EXPECT_EQ(calls, QStringList{row.sent} + row.reloads)
                << "reloads in their fixed order, whatever the outcome";
            // A reconsider failure is reported with the dismissed list, the other two with the
            // pending list. The test reads both lines to make sure the message appears in one
            // place.
            const bool reconsider = row.action == MergeAction::reconsider;
            const std::optional<QString> shownError = reconsider ? model().dismissedActionError()
                                                                 : model().actionError();
            const std::optional<QString> otherError = reconsider ? model().actionError()
                                                                 : model().dismissedActionError();
            EXPECT_EQ(shownError, succeeds ? std::nullopt : std::optional(row.failure));
            EXPECT_EQ(otherError, std::nullopt);
            // Removed on success only (the reloads are still out).
            QStringList left;
            // A success removes entry 1 at once and leaves 0 and 2; a failure leaves all three. As
            // the reloads are unanswered, this is the model's own change and not the server's
            // list.
            for (const char* n : succeeds ? QList<const char*>{"0", "2"} : QList<const char*>{"0", "1", "2"})
                left.append((reconsider ? "d" : "m") + QString::fromLatin1(n));
            EXPECT_EQ(reconsider ? idsOf(model().dismissed().rows) : idsOf(model().pendingMerges()), left);
            // The offset stays at 3 even when d1 has been taken out of the rows, because it counts
            // entries received and not entries held.
            EXPECT_EQ(model().dismissed().consumed, 3);
            EXPECT_TRUE(model().dismissed().hasMore);
        }
    }
    // Refresh clears every error line.
    model().runMergeAction(MergeAction::reconsider, "d0");
    decisions.release(decisions.count() - 1, false);
    settleEvents();
    ASSERT_TRUE(model().dismissedActionError().has_value());
    model().refreshAll();
    EXPECT_FALSE(model().dismissedActionError().has_value());
}

TEST_F(MergesTest, NameDecisions)
{
    loadWith({nameSuggestion("n1"), nameSuggestion("n2")}, {}, {}, {});
    calls.clear();
    model().decideName(model().nameSuggestions().first(), true);
    // The opposite answer for the same name is ignored while the first is out, so the arguments
    // below still show true.
    model().decideName(nameSuggestion("n1"), false);
    EXPECT_EQ(calls, QStringList{"name n1"});
    EXPECT_EQ(nameDecisions.arguments(0), std::make_tuple(QString("n1"), true));
    // Success removes n1 without waiting for the names to reload, as that reload is never answered
    // in this test.
    nameDecisions.release(0, true);
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"name n1", "linked", "graph", "names"})) << "linked, the graph once, then names";
    EXPECT_EQ(idsOf(model().nameSuggestions()), QStringList{"n2"});
    EXPECT_FALSE(model().namesError().has_value());

    // A failed decision keeps the suggestion, says why and still reloads the names.
    for (const auto& [accept, text] : {std::pair{false, "Couldn’t dismiss that name — try again."},
                                       std::pair{true, "Couldn’t save that name — try again."}}) {
        // Each pass starts its own log. A failure reloads the names but neither the linked people
        // nor the graph, and the message depends on whether the name was being accepted or
        // dismissed.
        calls.clear();
        model().decideName(nameSuggestion("n2"), accept);
        nameDecisions.release(nameDecisions.count() - 1, false);
        settleEvents();
        EXPECT_EQ(calls, (QStringList{"name n2", "names"}));
        EXPECT_EQ(model().namesError(), QString::fromUtf8(text));
        EXPECT_EQ(idsOf(model().nameSuggestions()), QStringList{"n2"});
        EXPECT_TRUE(model().showsNamesBlock());
    }
}

TEST(MergeRowsTest, RowTexts)
{
    // The expected row holds the question, the reason, whether Accept may be used, and the tooltip
    // for when it may not. A null reason gives no detail line. The name "Ada O. (sms_x1)  " loses
    // its suffix and trailing spaces, a name of spaces gives way to the handle, and a side without
    // either rules out accepting.
    const struct {
        const char* name;
        PendingMerge merge;
        MergeRows::PendingRow row;
    } pendingRows[] = {
        {"names",
         pendingMerge("a", side("Ada Okafor"), side("Ada O. (sms_x1)  "), QStringLiteral("Same climbing group")),
         {"Is Ada Okafor the same as Ada O.?", QStringLiteral("Same climbing group"), true, ""}},
        {"a handle for a blank name",
         pendingMerge("b", side("Mom"), side("  ", QStringLiteral("+14155550302")), QString()),
         {"Is Mom the same as +14155550302?", std::nullopt, true, ""}},
        {"an unnamed side",
         pendingMerge("c", side(""), side("Ben")),
         {"Is an unnamed contact the same as Ben?", std::nullopt, false,
          "One side has no name or handle to recognise."}},
    };
    for (const auto& row : pendingRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MergeRows::pendingRow(row.merge), row.row);
    }

    NameSuggestion named = nameSuggestion("n", "@grace.l", "Grace Lee");
    named.reason = QStringLiteral("Slack profile name");
    EXPECT_EQ(MergeRows::nameRow(named),
              (MergeRows::NameRow{"Name @grace.l “Grace Lee”?", QStringLiteral("Slack profile name")}));
    // The reason is present but null here, which is treated like an absent one.
    named.reason = QString();
    EXPECT_EQ(MergeRows::nameRow(named).detail, std::nullopt);

    // Two of the three handles are the same number, so two chips remain and the first spelling is
    // the one shown. The suffix is removed from the name as well.
    EXPECT_EQ(MergeRows::linkedRow(person("1", "Ada (filtered)", {"+1 (555) 123-4567", "5551234567", "ada@x.com"})),
              (MergeRows::LinkedRow{"Ada", {"+1 (555) 123-4567", "ada@x.com"}}));
    // The name falls back to the first handle, and to a fixed text when there are no handles.
    EXPECT_EQ(MergeRows::linkedRow(person("2", "", {"+14155550100", "ada@x.com"})).name, "+14155550100");
    EXPECT_EQ(MergeRows::linkedRow(person("3", " ", {})).name, "Unnamed contact");

    EXPECT_EQ(MergeRows::dismissedTitle(entry("d", "Mom", "Mo")), "Mom / Mo");
    // Each side is cleaned up by itself, so an unnamed side and a suffix can occur in the same
    // title.
    EXPECT_EQ(MergeRows::dismissedTitle(entry("d", "", "Bo [sms-1]")), "Unnamed contact / Bo");
}

TEST(MergeRowsTest, FootersAndListLines)
{
    // held is what the model keeps, total is what the server had. Collapsed, the button counts the
    // held rows not yet shown: 21 - 20 = 1 and 200 - 20 = 180. Expanded, the quiet line counts the
    // people not held: 250 - 200 = 50. With 20 people or fewer there is nothing to expand, so no
    // footer is shown.
    const struct {
        int held, total;
        bool expanded;
        int rows;
        Footer footer;
    } linked[] = {
        {21, 21, false, 20, {Footer::Kind::button, "Show more (1)"}},
        {21, 21, true, 21, {}},
        {20, 20, false, 20, {}},
        {200, 250, false, 20, {Footer::Kind::button, "Show more (180)"}},
        {200, 250, true, 200, {Footer::Kind::quietLine, "50 more not shown."}},
    };
    for (const auto& row : linked) {
        SCOPED_TRACE(::testing::Message() << row.held << "/" << row.total << (row.expanded ? " expanded" : ""));
        EXPECT_EQ(MergeRows::linkedRowsShown(row.held, row.expanded), row.rows);
        EXPECT_EQ(MergeRows::linkedFooter(row.held, row.total, row.expanded), row.footer);
    }

    // Three states of the dismissed list: 200 rows, 10 rows with more to come, and 10 rows with
    // nothing further.
    MergeListPaging<MergeStatusEntry> full;
    for (int i = 0; i < 200; ++i)
        full.rows.append(entry(QString::number(i)));
    MergeListPaging<MergeStatusEntry> more = full;
    more.rows.resize(10);
    more.hasMore = true;
    MergeListPaging<MergeStatusEntry> few = more;
    few.hasMore = false;
    // The last field of a button footer says whether it can be pressed. While the first page
    // loads, the button stays visible but disabled, matching the model, which ignores a request
    // for more at that time. A page on its way replaces the button with a loading line.
    const struct {
        const char* name;
        MergeListPaging<MergeStatusEntry> paging;
        bool loadingMore;
        MergeListLoad firstPage;
        Footer footer;
    } dismissed[] = {
        {"200, no more", full, false, MergeListLoad::loaded, {Footer::Kind::quietLine, "Showing the first 200."}},
        {"more", more, false, MergeListLoad::loaded, {Footer::Kind::button, "Show more", true}},
        {"more, first page loading", more, false, MergeListLoad::loading, {Footer::Kind::button, "Show more", false}},
        {"a page out", more, true, MergeListLoad::loaded, {Footer::Kind::loadingLine, "Loading…"}},
        {"all shown", few, false, MergeListLoad::loaded, {}},
    };
    for (const auto& row : dismissed) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MergeRows::dismissedFooter(row.paging, row.loadingMore, row.firstPage), row.footer);
    }

    using K = ListBlock::Kind;
    using L = MergeListLoad;
    // The lists differ in how they treat a failure. Pending and linked show the error even when
    // they hold 3 rows, while names and dismissed go on showing the rows they have. Names also
    // shows nothing while it loads or when it is empty, where the other three show a line. Rows
    // win over the loading line.
    const struct {
        MergeList list;
        L load;
        int rows;
        ListBlock shows;
    } lines[] = {
        {MergeList::pending, L::failed, 3, {K::errorLine, "Couldn’t load merge suggestions."}},
        {MergeList::pending, L::loading, 0, {K::loadingLine, "Loading…"}},
        {MergeList::pending, L::loading, 3, {K::rows, ""}},
        {MergeList::pending, L::loaded, 0, {K::emptyLine, "No pending merge suggestions."}},
        {MergeList::names, L::failed, 0, {K::errorLine, "Couldn’t load suggested names."}},
        {MergeList::names, L::failed, 2, {K::rows, ""}},
        {MergeList::names, L::loading, 0, {}},
        {MergeList::names, L::loaded, 0, {}},
        {MergeList::linked, L::failed, 3, {K::errorLine, "Couldn’t load linked people."}},
        {MergeList::linked, L::loading, 0, {K::loadingLine, "Loading…"}},
        {MergeList::linked, L::loaded, 0, {K::emptyLine, "No linked people yet."}},
        {MergeList::dismissed, L::failed, 0, {K::errorLine, "Couldn’t load dismissed suggestions."}},
        {MergeList::dismissed, L::failed, 2, {K::rows, ""}},
        {MergeList::dismissed, L::loading, 0, {K::loadingLine, "Loading…"}},
        {MergeList::dismissed, L::loaded, 0, {K::emptyLine, "No dismissed suggestions."}},
    };
    for (const auto& row : lines) {
        SCOPED_TRACE(::testing::Message() << int(row.list) << " " << int(row.load) << " " << row.rows);
        EXPECT_EQ(MergeRows::listBlock(row.list, row.load, row.rows), row.shows);
    }
}

TEST_F(MergesTest, BlocksAndTheOneRefresh)
{
    // Counts across the whole card and skips hidden buttons, so a leftover Refresh in another
    // header would be noticed.
    const auto refreshButtons = [this] {
        int n = 0;
        for (const OVButton* b : section->findChildren<OVButton*>())
            n += b->text() == "Refresh" && b->isVisible() ? 1 : 0;
        return n;
    };
    // Finds the label that shares a parent with the Refresh button, which tells which header holds
    // it. Gives an empty text when that parent has no section label.
    const auto refreshHeader = [this] {
        const auto* label = section->shown().refresh->parentWidget()->findChild<OVLabel*>("sectionLabel");
        return label ? label->text() : QString();
    };
    showCard();
    EXPECT_EQ(calls, (QStringList{"names", "pending", "linked", "dismissed"})) << "appearing loads every list";
    // One look: every refresh replaces the lines, so pointers from an earlier look dangle.
    const MergesSection::Shown loading = shown();
    EXPECT_EQ(loading.sectionLabels, (QStringList{"Pending", "Linked", "Dismissed"}));
    for (QWidget* line : {loading.pendingLine, loading.linkedLine, loading.dismissedLine}) {
        auto* quiet = qobject_cast<SettingsQuietRow*>(line);
        ASSERT_NE(quiet, nullptr);
        EXPECT_EQ(quiet->textLabel()->text(), "Loading…");
        EXPECT_NE(quiet->spinner(), nullptr);
    }

    // No names (the client's answer to a 404): the block stays hidden and Refresh sits in the Pending header.
    answer({}, {pendingMerge("m1")}, linkedPeople(2), page({"d1"}, false));
    EXPECT_EQ(shown().sectionLabels, (QStringList{"Pending", "Linked", "Dismissed"}));
    EXPECT_EQ(refreshHeader(), "Pending");
    EXPECT_EQ(refreshButtons(), 1);

    // A failed name load shows the block with its line and takes the Refresh; a failed pending load hides its rows.
    calls.clear();
    // Reloads through the button itself, which must ask for the same four lists in the same order
    // as appearing did.
    QTest::mouseClick(shown().refresh, Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{"names", "pending", "linked", "dismissed"}));
    EXPECT_EQ(shown().pendingRows.size(), 1) << "rows stay while they reload";
    // Linked and dismissed stay unanswered, so their rows below are the earlier ones. The m1
    // suggestion is still held by the model, but the error line takes the place of its row.
    names.release(names.count() - 1, std::nullopt);
    pending.release(pending.count() - 1, std::nullopt);
    settleEvents();
    EXPECT_EQ(shown().sectionLabels, (QStringList{"Names", "Pending", "Linked", "Dismissed"}));
    EXPECT_EQ(refreshHeader(), "Names");
    EXPECT_EQ(refreshButtons(), 1);
    auto* namesLine = qobject_cast<SettingsInlineStatus*>(shown().namesLine);
    ASSERT_NE(namesLine, nullptr);
    EXPECT_EQ(namesLine->messageLabel()->text(), "Couldn’t load suggested names.");
    auto* pendingLine = qobject_cast<SettingsInlineStatus*>(shown().pendingLine);
    ASSERT_NE(pendingLine, nullptr);
    EXPECT_EQ(pendingLine->messageLabel()->text(), "Couldn’t load merge suggestions.");
    EXPECT_TRUE(shown().pendingRows.isEmpty());
    EXPECT_EQ(shown().linkedRows.size(), 2);

    // A failed name decision shows the block even without suggestions.
    model().loadNameSuggestions();
    // An empty but successful load clears the failure, and the Names block goes away again. The
    // error shown later can then come from the decision alone.
    names.release(names.count() - 1, QList<NameSuggestion>{});
    settleEvents();
    EXPECT_EQ(shown().sectionLabels.first(), "Pending");
    model().decideName(nameSuggestion("n1"), false);
    nameDecisions.release(0, false);
    settleEvents();
    ASSERT_NE(shown().namesError, nullptr);
    EXPECT_EQ(shown().namesError->messageLabel()->text(), "Couldn’t dismiss that name — try again.");
    EXPECT_EQ(shown().sectionLabels.first(), "Names") << "a name error shows the block";
}

TEST_F(MergesTest, RowsThroughTheWindow)
{
    showCard();
    answer({nameSuggestion("n1")},
           {pendingMerge("m1", side("Ada Okafor"), side("Ada O."), QStringLiteral("Same first name")),
            pendingMerge("m2", side(""), side("Ben"), QString())},
           linkedPeople(21), page({"d1", "d2"}, false));

    // Pending: Accept and Dismiss; an unnamed side cannot be accepted, only dismissed.
    ASSERT_EQ(shown().pendingRows.size(), 2);
    // These two pointers are used again after later refreshes, so the test relies on the card
    // keeping the pending rows and updating them in place, unlike the lines, which are replaced.
    PendingMergeRow* named = shown().pendingRows[0];
    PendingMergeRow* unnamed = shown().pendingRows[1];
    EXPECT_EQ(named->titleLabel()->text(), "Is Ada Okafor the same as Ada O.?");
    EXPECT_EQ(named->detailLabel()->text(), "Same first name");
    EXPECT_EQ(unnamed->detailLabel(), nullptr) << "an empty reason has no line";
    EXPECT_FALSE(unnamed->acceptButton()->isEnabled());
    EXPECT_EQ(unnamed->acceptButton()->toolTip(), "One side has no name or handle to recognise.");
    EXPECT_TRUE(unnamed->dismissButton()->isEnabled());
    EXPECT_TRUE(named->acceptButton()->toolTip().isEmpty());
    calls.clear();
    QTest::mouseClick(named->acceptButton(), Qt::LeftButton);
    EXPECT_EQ(calls, QStringList{"accept m1"});
    // The click has already reached the model, but the buttons change with a refresh. Calling
    // refreshNow() directly keeps the row pointers in use instead of looking them up again.
    settleEvents();
    section->refreshNow();
    EXPECT_FALSE(named->acceptButton()->isEnabled()) << "busy while the decision is out";
    EXPECT_FALSE(named->dismissButton()->isEnabled());
    EXPECT_TRUE(unnamed->dismissButton()->isEnabled()) << "other rows stay usable";
    QTest::mouseClick(named->dismissButton(), Qt::LeftButton);
    // Neither click may send anything: the first row is busy, and the second cannot be accepted
    // because one side is unnamed.
    QTest::mouseClick(unnamed->acceptButton(), Qt::LeftButton);
    EXPECT_EQ(calls, QStringList{"accept m1"});
    // The busy state belongs to one suggestion, so m2 can be dismissed while the decision on m1 is
    // still out.
    QTest::mouseClick(unnamed->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{"accept m1", "dismiss m2"}));

    // Names.
    ASSERT_EQ(shown().nameRows.size(), 1);
    EXPECT_EQ(shown().nameRows[0]->titleLabel()->text(), "Name +1 415 555 0302 “Grace Lee”?");
    QTest::mouseClick(shown().nameRows[0]->acceptButton(), Qt::LeftButton);
    EXPECT_EQ(calls.last(), "name n1");
    EXPECT_EQ(nameDecisions.arguments(0), std::make_tuple(QString("n1"), true));

    // Dismissed: Reconsider, disabled while it is out.
    ASSERT_EQ(shown().dismissedRows.size(), 2);
    EXPECT_EQ(shown().dismissedRows[1]->titleLabel()->text(), "Mom / Mo");
    QTest::mouseClick(shown().dismissedRows[1]->reconsiderButton(), Qt::LeftButton);
    EXPECT_EQ(calls.last(), "reconsider d2");
    // d2 is still listed because its decision is unanswered. A row leaves on success and not on
    // the click.
    EXPECT_FALSE(shown().dismissedRows[1]->reconsiderButton()->isEnabled());
    EXPECT_TRUE(shown().dismissedRows[0]->reconsiderButton()->isEnabled());

    // Linked: 20 rows and "Show more (1)"; pressed, all 21 and no footer.
    ASSERT_EQ(shown().linkedRows.size(), 20);
    const LinkedPersonRow* first = shown().linkedRows[0];
    EXPECT_EQ(first->nameLabel()->text(), "Person 0");
    ASSERT_EQ(first->chips().size(), 2);
    // The number is padded to four digits, so person 0 has 0000 after the prefix.
    EXPECT_EQ(first->chips()[0]->text(), "+14155550000");
    ASSERT_NE(shown().linkedShowMore, nullptr);
    EXPECT_EQ(shown().linkedShowMore->text(), "Show more (1)");
    QTest::mouseClick(shown().linkedShowMore, Qt::LeftButton);
    // The one held person beyond the first 20 now has a row. Held and total are both 21, so no
    // line about people not shown is needed either.
    EXPECT_EQ(shown().linkedRows.size(), 21);
    EXPECT_EQ(shown().linkedShowMore, nullptr);
    EXPECT_EQ(shown().linkedFooterLine, nullptr);
}

TEST_F(MergesTest, LinkedPersonOpensTheSheet)
{
    showCard();
    // The name carries a suffix that the sheet's title must leave out, as the list does. Two
    // different handles are needed for the person to be listed at all.
    answer({}, {}, {person("peer-1", "Ada Okafor [sms-ab]", {"+14155550100", "ada@example.com"})}, {});
    ASSERT_EQ(shown().linkedRows.size(), 1);
    QTest::mouseClick(shown().linkedRows[0], Qt::LeftButton);
    settleEvents();
    ASSERT_NE(section->sheet(), nullptr);
    EXPECT_TRUE(section->sheet()->isVisible());
    EXPECT_EQ(section->sheet()->person().id, "peer-1");
    EXPECT_EQ(section->sheet()->shown().name->text(), "Ada Okafor");
    // The single call is the sheet's own request, and its argument is the id of the person
    // clicked.
    ASSERT_EQ(details.count(), 1) << "the sheet loads when it is shown";
    EXPECT_EQ(std::get<0>(details.arguments(0)), "peer-1");

    // Escape closes it and clears the selection; a reply after that changes nothing.
    QTest::keyClick(section->sheet(), Qt::Key_Escape);
    settleEvents();
    EXPECT_EQ(section->sheet(), nullptr);
    EXPECT_FALSE(model().selectedPerson().has_value());
    // The sheet that asked for these details is gone, so its reply has to be dropped without
    // reopening or touching anything.
    details.release(0, std::nullopt);
    settleEvents();

    // Close, too.
    QTest::mouseClick(shown().linkedRows[0], Qt::LeftButton);
    // The row is found through shown() again after the refresh, and opening the same person a
    // second time must work once the selection has been cleared.
    settleEvents();
    ASSERT_NE(section->sheet(), nullptr);
    QTest::mouseClick(section->sheet()->shown().close, Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(section->sheet(), nullptr);
    EXPECT_FALSE(model().selectedPerson().has_value());
}

TEST_F(MergesTest, AnotherAccountStartsTheCardOver)
{
    showCard();
    answer({nameSuggestion("n1")}, {pendingMerge("m1")}, {person("peer-1", "Ada", {"+14155550100", "a@x.y"})},
           page({"d1"}, true));
    // Replies and a decision still out, and a sheet open, when the user signs out.
    model().loadMoreDismissed();
    // Sent after the further page, so both kinds of dismissed call are out: page call 1 and
    // first-page call 2. The other three lists have call 1 out.
    model().refreshAll();
    model().runMergeAction(MergeAction::accept, "m1");
    model().selectPerson(model().linkedPersons().first());
    settleEvents();
    ASSERT_NE(section->sheet(), nullptr);
    // This is 2, so outBefore - 1 is the refresh sent by the old account even after the sign-out
    // adds call 2.
    const int outBefore = names.count();

    calls.clear();
    // Signing out counts as a change of account: the lists empty, the sheet closes, the busy ids
    // go although the decision is out, and the four lists load again.
    switchAccount(std::nullopt);
    EXPECT_EQ(section->sheet(), nullptr) << "the sheet closes";
    EXPECT_TRUE(model().pendingMerges().isEmpty());
    EXPECT_TRUE(model().nameSuggestions().isEmpty());
    EXPECT_TRUE(model().linkedPersons().isEmpty());
    EXPECT_EQ(model().linkedTotal(), 0);
    EXPECT_TRUE(model().dismissed().rows.isEmpty());
    EXPECT_TRUE(model().busyMergeIDs().isEmpty());
    EXPECT_EQ(calls, (QStringList{"names", "pending", "linked", "dismissed"}));
    EXPECT_TRUE(shown().pendingRows.isEmpty());
    EXPECT_TRUE(shown().linkedRows.isEmpty());

    // The old account's late replies change nothing.
    names.release(outBefore - 1, QList<NameSuggestion>{nameSuggestion("late")});
    pending.release(outBefore - 1, QList<PendingMerge>{pendingMerge("late")});
    persons.release(outBefore - 1, linkedPeople(3, "late"));
    // The sign-out brought the count to 4, so these two releases answer calls 1 and 2, the further
    // page and the first page asked for before it. Call 3 belongs to the signed-out card and stays
    // out.
    merges.release(merges.count() - 3, page({"late"}, false));
    merges.release(merges.count() - 2, page({"late-more"}, false));
    // The failed accept would normally set an error and reload four lists. The log was cleared
    // before the sign-out, so its size of 4 below is the sign-out's own loads and nothing more.
    decisions.release(0, false);
    settleEvents();
    EXPECT_TRUE(model().pendingMerges().isEmpty());
    EXPECT_TRUE(model().nameSuggestions().isEmpty());
    EXPECT_TRUE(model().linkedPersons().isEmpty());
    EXPECT_TRUE(model().dismissed().rows.isEmpty());
    EXPECT_FALSE(model().actionError().has_value());
    EXPECT_EQ(calls.size(), 4) << "the old decision reloads nothing";

    // Another account's lists load; a token refresh for it reloads nothing.
    switchAccount(QStringLiteral("user-2"));
    // Answers the loads sent for user-2, the newest of each list. The signed-out loads are left
    // unanswered and are out of date by now.
    answer({}, {pendingMerge("theirs")}, {}, {});
    EXPECT_EQ(idsOf(model().pendingMerges()), QStringList{"theirs"});
    EXPECT_EQ(model().account(), QStringLiteral("user-2"));
    const int loads = names.count();
    // The notification comes again with the same id. The model compares accounts, so the number of
    // loads must not grow.
    switchAccount(QStringLiteral("user-2"));
    EXPECT_EQ(names.count(), loads);
}
