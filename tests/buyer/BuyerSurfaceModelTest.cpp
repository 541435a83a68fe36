/*
 * Drives a buyer surface model against a fake network, a hand-moved scheduler and fake purchase
 * blocks, and checks the phase, chat, picks, selection and purchases it exposes. Some tests go the
 * whole way from start() and answer the intent, executor status and prepare requests in that
 * order, settling the pipeline after an answer so that the follow-up work has run. Others skip the
 * network and hand a prepared reply straight to handlePrepareReply or applyPrepare. The harness
 * supplies the surface and the fakes it talks to, and makeSurface() comes first wherever a surface
 * is used. Table tests build a new surface for each row, so rows share no chat or picks.
 */
#include "support/buyer/BuyerSurfaceHarness.h"

#include "commerce/CommerceIntent.h"
#include "commerce/CommerceIntentPicks.h"
#include "commerce/CommercePrepareResponse.h"
#include "foundation/time/AppTimeZone.h"

#include <QSignalSpy>
#include <QTimeZone>

namespace orvane {
namespace {

using namespace testing;
using Role = BuyerSurfaceModel::ChatMessage::Role;
using Phase = BuyerSurfaceModel::Phase;
using Screen = BuyerSurfaceModel::Screen;

// The text is compared as part of the failed phase, both after a failed intent request and after a
// prepare that brings no reply, so a new wording has to be changed here too.
const QString kSetupFailed = QStringLiteral("Couldn't set up checkout right now.");

// A chat line as the tests compare it: everything but its random id.
struct ChatLine {
    // The message's time is left out as well as its id; a test that cares about the time reads it
    // from the chat message itself.
    Role role;
    QString text;
    // Holds the second text of a line, such as "Showing 3 picks". Rows write {} where there is
    // none, which works because a null and an empty QString compare equal.
    QString change;
    QStringList steps;
    bool operator==(const ChatLine&) const = default;
};

// Skips index 0 by default because a surface's chat opens with the buyer's own request. Callers
// that pass a handmade list put a blank message in front for the same reason.
QList<ChatLine> lines(const QList<BuyerSurfaceModel::ChatMessage>& chat, qsizetype from = 1)
{
    QList<ChatLine> out;
    for (qsizetype i = from; i < chat.size(); ++i)
        out.append({chat[i].role, chat[i].text, chat[i].change, chat[i].steps});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChatLine; without it a failed comparison would print raw bytes.
void PrintTo(const ChatLine& line, std::ostream* os)
{
    *os << int(line.role) << " \"" << line.text.toStdString() << "\" / \"" << line.change.toStdString() << "\" steps "
        << line.steps.join(u'|').toStdString();
}

// Lets a test pass an intent to handlePrepareReply without running the intent request first.
CommerceIntent intentI1()
{
    return prepareFixture(QStringLiteral("with_picks")).intent;
}

class BuyerSurfaceModelTest : public BuyerSurfaceFixture {};

TEST_F(BuyerSurfaceModelTest, ANewModelHoldsTheRequestAsItsOneChatLineAndStartsOnlyWithASuggestion)
{
    // No suggestion is given, unlike a plain makeSurface(), after which start() posts an intent.
    makeSurface(std::nullopt);
    ASSERT_EQ(surface->chat().size(), 1);
    const auto& first = surface->chat().first();
    EXPECT_EQ(first.role, Role::user);
    EXPECT_EQ(first.text, "gooseneck kettle");
    EXPECT_TRUE(first.change.isEmpty() && first.time.isEmpty() && first.steps.isEmpty());
    EXPECT_FALSE(first.id.isNull());
    EXPECT_TRUE(surface->chatOpen());
    EXPECT_EQ(surface->screen(), Screen::forYou);
    EXPECT_EQ(surface->pageDirection(), 1);

    surface->start();
    // Settling first gives any queued request the chance to go out, so the empty call list below
    // really means that nothing was asked.
    FakePipeline::settle();
    EXPECT_TRUE(net->calls().isEmpty());
    EXPECT_EQ(surface->phase(), Phase::loading());
}

TEST_F(BuyerSurfaceModelTest, AFailedIntentFailsTheWindowAndAsksNothingMore)
{
    makeSurface();
    surface->start();
    ASSERT_TRUE(net->answer("POST", kIntentPath, 500, QJsonObject{{"detail", "boom"}}));
    FakePipeline::settle();
    EXPECT_EQ(surface->phase(), Phase::failed(kSetupFailed));
    EXPECT_FALSE(surface->intentID());
    // The one call is the intent itself: neither the executor status nor a prepare follows a
    // failure.
    EXPECT_EQ(net->calls().size(), 1);
}

TEST_F(BuyerSurfaceModelTest, TheExecutorStatusDecidesAvailabilityAndThePrepareGoesOutEitherWay)
{
    struct Row {
        const char* name;
        std::optional<QJsonObject> status; // none: the status call fails
        // Expected twice: as executorAvailable() and as the presence of the key in the prepare
        // body.
        bool available;
    };
    // Availability needs "enabled" to be true and "extension_leasing" not to be false. An absent
    // leasing flag counts as on, and a failed status call counts as unavailable.
    const Row rows[] = {
        {"enabled, leasing absent", QJsonObject{{"enabled", true}}, true},
        {"enabled, leasing on", QJsonObject{{"enabled", true}, {"extension_leasing", true}}, true},
        {"enabled, leasing off", QJsonObject{{"enabled", true}, {"extension_leasing", false}}, false},
        {"disabled", QJsonObject{{"enabled", false}}, false},
        {"failed", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        makeSurface();
        surface->start();
        ASSERT_TRUE(net->answer("POST", kIntentPath, 200, intentReplyJson()));
        FakePipeline::settle();
        EXPECT_EQ(surface->intentID(), "i1");
        const auto status = net->calls("GET", kExecutorStatusPath);
        ASSERT_FALSE(status.isEmpty());
        EXPECT_EQ(status.last().timeout, RequestTimeout::s10);
        // The status request may be sent again after a time-out.
        EXPECT_TRUE(status.last().retryOnTimeout);
        if (row.status)
            ASSERT_TRUE(net->answer("GET", kExecutorStatusPath, 200, *row.status));
        else
            ASSERT_TRUE(net->answer("GET", kExecutorStatusPath, 404, QJsonObject{{"detail", "no"}}));
        FakePipeline::settle();
        EXPECT_EQ(surface->executorAvailable(), row.available);
        const auto prepares = net->calls("POST", kPreparePath);
        ASSERT_FALSE(prepares.isEmpty());
        // The key is left out when the executor is unavailable, not sent as false, so the test is
        // on contains() and not on a value.
        EXPECT_EQ(prepares.last().body->contains("executor_available"), row.available);
        EXPECT_FALSE(prepares.last().body->contains("selected_product_candidate_id"));
        // The prepare has gone out but is not answered yet, so the surface is still loading.
        EXPECT_TRUE(surface->prepareInFlight());
        EXPECT_EQ(surface->phase(), Phase::loading());
    }
}

TEST_F(BuyerSurfaceModelTest, PrepareRepliesAnnouncedAndQuiet)
{
    const CommercePrepareResponse withPicks = prepareFixture(QStringLiteral("with_picks"));
    CommercePrepareResponse pagesPending = withPicks;
    pagesPending.pagesPending = true;
    CommercePrepareResponse bothPending = pagesPending;
    bothPending.picksPending = true;
    const CommercePrepareResponse pending = prepareFixture(QStringLiteral("pending"));
    const QStringList steps{"Searched three stores"};
    const QString notice = QStringLiteral("A closer match is on its way.");
    // The notice is padded with blanks and a line break while the reply is the bare text. The two
    // match only after trimming, and then one chat line with the reply's steps is expected instead
    // of two.
    CommercePrepareResponse sameReply = emptyPrepareReply();
    sameReply.notice = QStringLiteral("  ") + notice + u'\n';
    sameReply.reply = notice;
    sameReply.steps = steps;
    // With two different texts the reply comes first and carries the steps, and the notice follows
    // without them.
    CommercePrepareResponse otherReply = sameReply;
    otherReply.reply = QStringLiteral(" I looked around. ");
    // The steps are still in this reply, but a notice that stands alone is shown without them.
    CommercePrepareResponse noReply = sameReply;
    noReply.reply.reset();
    // This reply and the next differ only in the "judge_question" warning. With it the question is
    // put in the chat and the reply counts as prepared; without it there is nothing to show and
    // onNoPicks is called.
    CommercePrepareResponse judged = prepareFixture(QStringLiteral("pending"));
    judged.picksPending.reset();
    judged.warnings = QStringList{"judge_question"};
    CommercePrepareResponse unjudged = judged;
    unjudged.warnings.clear();

    // The defaults describe a reply that starts no poll, prepares nothing and hands nothing off,
    // so a row spells out only what differs.
    struct Expect {
        Phase phase;
        QList<ChatLine> lines;
        int polls = 0;
        bool picksPending = false;
        bool prepared = false;
        bool noPicks = false;
    };
    struct Row {
        const char* name;
        // None stands for a prepare that brought no reply.
        std::optional<CommercePrepareResponse> reply;
        // These surfaces have sent no chat turn, so turn 0 is the current one. The row with turn 1
        // does not match and its reply is dropped whole, picks included.
        int turn;
        Expect announced;
        Expect quiet;
    };
    const Phase loading = Phase::loading();
    const Phase ready = Phase::ready();
    const QList<ChatLine> none;
    const ChatLine looking{Role::agent, "Looking further for options.", "Finding more options…", {}};
    const ChatLine three{Role::agent, "Three that fit.", "Showing 3 picks", *withPicks.steps};
    // The quiet column adds no chat line and never fails the surface. A quiet reply is applied
    // only if it has picks or says that picks or pages are pending; one with nothing but text
    // leaves the surface loading and unprepared. Pending pages start the poll too, but they do not
    // set picksPending().
    const Row rows[] = {
        {"an older turn", withPicks, 1, {loading, none}, {loading, none}},
        {"no reply", std::nullopt, 0, {Phase::failed(kSetupFailed), none}, {loading, none}},
        {"picks pending, none yet", pending, 0, {ready, {looking}, 1, true, true}, {ready, none, 1, true, true}},
        {"picks", withPicks, 0, {ready, {three}, 0, false, true}, {ready, none, 0, false, true}},
        {"pages pending", pagesPending, 0, {ready, {three}, 1, false, true}, {ready, none, 1, false, true}},
        {"picks and pages pending", bothPending, 0, {ready, {three}, 1, true, true}, {ready, none, 1, true, true}},
        {"notice repeated by the reply",
         sameReply,
         0,
         {ready, {{Role::agent, notice, {}, steps}}, 0, false, true},
         {loading, none}},
        {"notice and another reply",
         otherReply,
         0,
         {ready, {{Role::agent, "I looked around.", {}, steps}, {Role::agent, notice, {}, {}}}, 0, false, true},
         {loading, none}},
        {"notice alone", noReply, 0, {ready, {{Role::agent, notice, {}, {}}}, 0, false, true}, {loading, none}},
        {"judge question",
         judged,
         0,
         {ready, {{Role::agent, "Electric or stovetop?", {}, {}}}, 0, false, true},
         {loading, none}},
        {"nothing to show", unjudged, 0, {loading, none, 0, false, false, true}, {loading, none}},
    };
    for (const Row& row : rows) {
        for (const bool announce : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (announce ? ", announced" : ", quiet"));
            const Expect& expect = announce ? row.announced : row.quiet;
            makeSurface();
            int noPicks = 0;
            // Counts the hand-offs and checks that the intent and the untouched reply are what
            // gets passed on. The replies are compared in their encoded form.
            surface->onNoPicks = [&](const CommerceIntent& intent, const CommercePrepareResponse& reply) {
                ++noPicks;
                EXPECT_EQ(intent.id, "i1");
                EXPECT_EQ(reply.encode(), row.reply->encode());
            };
            surface->handlePrepareReply(row.reply, row.turn, announce, intentI1());
            EXPECT_EQ(surface->phase(), expect.phase);
            EXPECT_EQ(lines(surface->chat()), expect.lines);
            EXPECT_EQ(surface->picksPollRunning(), expect.polls == 1);
            EXPECT_EQ(surface->picksPending(), expect.picksPending);
            EXPECT_EQ(surface->prepared().has_value(), expect.prepared);
            // No intent request ran here, so the id can only have come with an applied reply; it
            // is present exactly when prepared() is.
            EXPECT_EQ(surface->intentID().has_value(), expect.prepared);
            EXPECT_EQ(noPicks, int(expect.noPicks));
        }
    }
}

TEST_F(BuyerSurfaceModelTest, AQuietEmptyReplyKeepsTheLastPreparedReply)
{
    makeSurface();
    const CommercePrepareResponse withPicks = prepareFixture(QStringLiteral("with_picks"));
    surface->handlePrepareReply(withPicks, 0, true, intentI1());
    // An empty reply that is not announced must not wipe the picks the buyer is already looking
    // at.
    surface->handlePrepareReply(emptyPrepareReply(), 0, false, intentI1());
    ASSERT_TRUE(surface->prepared());
    EXPECT_EQ(surface->prepared()->encode(), withPicks.encode());
    EXPECT_EQ(surface->picks().size(), 3);
}

TEST_F(BuyerSurfaceModelTest, AnAppliedReplyShowsItsPicksAndAnimatesOnlyTheListChange)
{
    makeSurface();
    CommercePrepareResponse reply = prepareFixture(QStringLiteral("with_picks"));
    // The blanks around the text show that the chat line is trimmed.
    reply.reply = QStringLiteral("  These three fit. ");
    QList<int> transitions;
    QList<qsizetype> pickCounts;
    // Both values are read inside the signal because the transition is back at 0 once applyPrepare
    // returns, so a later look would miss the animated step.
    QObject::connect(surface.get(), &BuyerSurfaceModel::changed, surface.get(), [&] {
        transitions.append(surface->transitionMs());
        pickCounts.append(surface->picks().size());
    });
    surface->applyPrepare(reply, true);

    EXPECT_EQ(lines(surface->chat()),
              (QList<ChatLine>{{Role::agent, "These three fit.", "Showing 3 picks", *reply.steps}}));
    EXPECT_EQ(surface->rankedCount(), 2);
    EXPECT_EQ(surface->ranked().size(), 2);
    EXPECT_EQ(surface->knownPicks().size(), 3);
    // The list changes in the animated step, and only there.
    const qsizetype animated = transitions.indexOf(250);
    // The index is used in at() below, so a missing animated step has to end the test here.
    ASSERT_NE(animated, -1);
    EXPECT_EQ(transitions.count(250), 1);
    EXPECT_EQ(pickCounts.at(animated), 3);
    // The signal just before the animated one must still show an empty list. If the animated
    // signal is the first, there is no earlier one to look at and 0 is taken.
    EXPECT_EQ(animated == 0 ? 0 : pickCounts.at(animated - 1), 0);
    EXPECT_EQ(surface->transitionMs(), 0);
}

TEST_F(BuyerSurfaceModelTest, AReplyWithoutTheShownPicksMovesTheScreensButKeepsTheSelection)
{
    const CommercePrepareResponse withPicks = prepareFixture(QStringLiteral("with_picks"));
    CommercePrepareResponse withoutHearth = withPicks;
    // Hearth is the first pick of the fixture and the one each row opens, so this leaves the
    // others in place and takes away the open one.
    withoutHearth.picks->removeFirst();
    const CommercePrepareResponse pending = prepareFixture(QStringLiteral("pending"));
    struct Row {
        const char* name;
        Screen from;
        CommercePrepareResponse next;
        Screen expected;
    };
    // When the open pick is gone, the surface goes back to the screen it was opened from. With no
    // picks at all it goes to the full list, even if the product page was opened from for-you.
    const Row rows[] = {
        {"from for-you, picks left", Screen::forYou, withoutHearth, Screen::forYou},
        {"from all, picks left", Screen::all, withoutHearth, Screen::all},
        {"no picks left", Screen::forYou, pending, Screen::all},
        {"the pick stays", Screen::forYou, withPicks, Screen::detail},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        makeSurface();
        surface->applyPrepare(withPicks, true);
        surface->makeLead(pickOf(withPicks, kHearth));
        // show() has to come before open(), because open() remembers the current screen as the one
        // to return to.
        surface->show(row.from);
        surface->open(pickOf(withPicks, kHearth));
        EXPECT_EQ(surface->returnScreen(), row.from);
        EXPECT_EQ(surface->screen(), Screen::detail);
        EXPECT_EQ(surface->selectedIndex(), 0);

        surface->applyPrepare(row.next, true);
        EXPECT_EQ(surface->screen(), row.expected);
        // The selection outlives the pick's place in the list: the id and the pick still resolve
        // while selectedIndex() becomes empty.
        EXPECT_EQ(surface->selectedPickID(), kHearth);
        ASSERT_TRUE(surface->selectedPick());
        EXPECT_EQ(surface->selectedPick()->id(), kHearth);
        const bool stays = row.expected == Screen::detail;
        EXPECT_EQ(surface->selectedIndex(), stays ? std::optional<int>(0) : std::nullopt);
        // Unlike the selection, the lead is cleared when its pick leaves the list.
        EXPECT_EQ(surface->leadPickID(), stays ? std::optional<QString>(kHearth) : std::nullopt);
        // Without a lead the first pick leads.
        const auto lead = surface->leadPick();
        EXPECT_EQ(lead ? lead->id() : QString(), row.next.picks->isEmpty() ? QString() : row.next.picks->first().id());
        if (lead) {
            EXPECT_FALSE(surface->ownersPending(*lead));
            EXPECT_FALSE(surface->detailPending(*lead));
        }
    }
}

TEST_F(BuyerSurfaceModelTest, ALeadThatLeftTheListFallsBackToTheFirstPick)
{
    makeSurface();
    const CommercePrepareResponse withPicks = prepareFixture(QStringLiteral("with_picks"));
    EXPECT_FALSE(surface->leadPick());
    surface->applyPrepare(withPicks, false);
    CommerceBuyerPick gone;
    gone.candidateId = QStringLiteral("cand-gone");
    // makeLead() accepts a pick that is not in the list; the check happens when leadPick() looks
    // it up.
    surface->makeLead(gone);
    EXPECT_EQ(surface->leadPick()->id(), kHearth);
    surface->makeLead(pickOf(withPicks, kNordic));
    EXPECT_EQ(surface->leadPick()->id(), kNordic);
}

TEST_F(BuyerSurfaceModelTest, TheOpenBuySheetsPickGetsItsPurchaseWhenAReplyArrives)
{
    makeSurface();
    // The sheet is set before any pick exists, so there is nothing to buy until the reply brings
    // Electra. The purchase is then made without a call to purchase(), and for that pick alone.
    surface->setBuySheetPickID(kElectra);
    EXPECT_FALSE(surface->buySheetPick());
    preparedWith(prepareFixture(QStringLiteral("with_picks")));
    ASSERT_EQ(surface->purchases().keys(), QStringList{kElectra});
    EXPECT_EQ(surface->buySheetPick()->id(), kElectra);
    // The surface is the QObject parent, so a purchase cannot outlive it.
    EXPECT_EQ(surface->purchases().value(kElectra)->parent(), surface.get());
}

TEST_F(BuyerSurfaceModelTest, StopEndsEveryPurchaseOnceAndLeavesTheModelInert)
{
    makeSurface();
    reachPrepare();
    CommercePrepareResponse pendingPicks = prepareFixture(QStringLiteral("with_picks"));
    pendingPicks.picksPending = true;
    answerPrepare(pendingPicks);
    ASSERT_TRUE(surface->picksPending());
    surface->purchase(pickOf(pendingPicks, kElectra));
    surface->purchase(pickOf(pendingPicks, kNordic));
    ASSERT_EQ(blocks.size(), 2);
    // Nordic was bought second, so its block is at index 1. Its closing event must therefore say
    // that an action was taken, while Electra's says that none was.
    blocks[1]->setTookAction(true);
    // A QPointer turns null when the object is deleted, which lets the test tell a stopped
    // purchase from a destroyed one.
    QPointer<BuyerPurchase> electra = surface->purchases().value(kElectra);
    electra->startPolling(QStringLiteral("r1"));
    ASSERT_TRUE(electra->isPolling());
    const qsizetype chatBefore = surface->chat().size();
    // Drops the events of opening the sheets, so that what remains afterwards comes from stop().
    captured.clear();

    surface->stop();
    EXPECT_FALSE(surface->picksPending());
    EXPECT_TRUE(surface->purchases().isEmpty());
    // The purchase has left the map but still exists: its deletion is deferred, so polling must
    // already have ended by now and not wait for the destructor.
    ASSERT_TRUE(electra);
    EXPECT_FALSE(electra->isPolling());
    const auto closed = events("commerce_sheet_closed");
    ASSERT_EQ(closed.size(), 2);
    EXPECT_EQ(closed[0].properties,
              (AnalyticsProperties{{"card_id", "s1"}, {"source", "buyer"}, {"closed_without_action", true}}));
    EXPECT_EQ(closed[1].properties,
              (AnalyticsProperties{{"card_id", "s1"}, {"source", "buyer"}, {"closed_without_action", false}}));
    EXPECT_EQ(captured.size(), 2);
    captured.clear();
    // No event loop runs here, so the deferred deletions have to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(electra);

    // Replies, timers and tracker notices that come later change nothing.
    QSignalSpy changed(surface.get(), &BuyerSurfaceModel::changed);
    // The detail request was still open when the surface stopped; its answer is accepted by the
    // network but must not reach details().
    ASSERT_TRUE(answerDetail(kHearth, QJsonObject{{"about", "late"}}));
    surface->handlePrepareReply(prepareFixture(QStringLiteral("pending")), 0, true, intentI1());
    surface->purchase(pickOf(pendingPicks, kHearth));
    tracker.beginPrepare(QStringLiteral("i1"));
    scheduler->advance(std::chrono::minutes(2));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(surface->details().isEmpty());
    // Stopping ends the work but keeps the picks and the chat on view.
    EXPECT_EQ(surface->picks().size(), 3);
    EXPECT_EQ(surface->chat().size(), chatBefore);
    EXPECT_TRUE(surface->purchases().isEmpty());
    EXPECT_TRUE(captured.isEmpty());
    tracker.finishPrepare(QStringLiteral("i1"));
}

TEST_F(BuyerSurfaceModelTest, ATrackerNoticeRedrawsTheModel)
{
    makeSurface();
    QSignalSpy changed(surface.get(), &BuyerSurfaceModel::changed);
    // The surface holds no intent with this id, yet both the begin and the finish notice make it
    // signal a change.
    tracker.beginPrepare(QStringLiteral("i9"));
    tracker.finishPrepare(QStringLiteral("i9"));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(BuyerSurfaceModelTest, CountAndShowingTexts)
{
    // Numbers below 1 read as one, 8 is still spelled out, and from 9 on digits are used.
    const std::pair<int, const char*> counts[] = {
        {0, "One fits."},       {1, "One fits."},   {2, "Two that fit."},
        {8, "Eight that fit."}, {9, "9 that fit."}, {-3, "One fits."},
    };
    for (const auto& [n, text] : counts)
        EXPECT_EQ(BuyerSurfaceModel::countSentence(n), text) << n;
    const std::pair<int, const char*> showing[] = {
        {0, "Showing 0 picks"}, {1, "Showing 1 pick"}, {2, "Showing 2 picks"}};
    for (const auto& [n, text] : showing)
        EXPECT_EQ(BuyerSurfaceModel::showingText(n), text) << n;
}

TEST_F(BuyerSurfaceModelTest, ClockTextsAreInTheAppsZoneWithoutPaddingOrSpace)
{
    // The zone applies to the whole process, so it is put back at the end of the test.
    setAppTimeZone(QTimeZone("America/New_York"));
    // In March New York is five hours behind UTC, so 20:07 becomes 3:07pm and 05:00 becomes
    // midnight, written as 12. In July it is four hours behind, so 16:30 becomes 12:30pm.
    const std::pair<const char*, const char*> rows[] = {
        {"2026-03-05T20:07:00Z", "3:07pm"},
        {"2026-03-06T05:00:00Z", "12:00am"},
        {"2026-07-01T16:30:00Z", "12:30pm"},
    };
    for (const auto& [instant, text] : rows)
        EXPECT_EQ(BuyerSurfaceModel::timeText(QDateTime::fromString(instant, Qt::ISODate)), text) << instant;
    setAppTimeZone(std::nullopt);
}

TEST_F(BuyerSurfaceModelTest, ActivityAndNoteLines)
{
    setAppTimeZone(QTimeZone::utc());
    makeSurface();
    QSignalSpy appended(surface.get(), &BuyerSurfaceModel::chatAppended);
    // An empty text adds no line and sends no signal, which is why the chat ends at two messages:
    // the request and the one log line below.
    surface->appendLog(QString(), QDateTime::fromString("2026-03-05T15:07:00Z", Qt::ISODate));
    surface->appendLog(QStringLiteral("Opened Hearth & Co"),
                       QDateTime::fromString("2026-03-05T15:07:00Z", Qt::ISODate));
    ASSERT_EQ(surface->chat().size(), 2);
    EXPECT_EQ(surface->chat().last().role, Role::log);
    EXPECT_EQ(surface->chat().last().time, "3:07pm");
    EXPECT_EQ(appended.count(), 1);
    setAppTimeZone(std::nullopt);

    const CommerceIntentPicks pending = picksReplyFixture(QStringLiteral("pending"));
    EXPECT_FALSE(BuyerSurfaceModel::noteLine(std::nullopt));
    // A change text alone does not make a line; there has to be a note.
    EXPECT_FALSE(BuyerSurfaceModel::noteLine(std::nullopt, QStringLiteral("Showing 2 picks")));
    const auto plain = BuyerSurfaceModel::noteLine(pending.note);
    ASSERT_TRUE(plain);
    EXPECT_EQ(lines({{}, *plain}),
              (QList<ChatLine>{{Role::agent, "Checking two more stores.", {}, {"Searched Hearth & Co"}}}));
    const auto counted = BuyerSurfaceModel::noteLine(picksReplyFixture(QStringLiteral("done")).note, "Showing 2 picks");
    EXPECT_EQ(lines({{}, *counted}),
              (QList<ChatLine>{{Role::agent, "That's everything in stock.", "Showing 2 picks", {}}}));
    // Each call makes a new message id, even for the same note.
    EXPECT_NE(plain->id, BuyerSurfaceModel::noteLine(pending.note)->id);
    EXPECT_EQ(BuyerSurfaceModel::optionLabels(*picksReplyFixture(QStringLiteral("question")).questionOptions),
              (QStringList{"Electric", "Stovetop"}));
}

} // namespace
} // namespace orvane
