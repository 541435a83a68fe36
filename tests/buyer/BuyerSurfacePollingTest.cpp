/*
 * Checks how the surface polls for picks and search results, and what a polled reply does to the
 * list, the known picks, the purchases, the chat and the open question. The first two tests run
 * real polls, moving the scheduler and answering the picks requests as they appear. The others
 * call the steps directly: mergePolledPicks for a reply during a poll, finishPicksPoll and
 * finishSearch for the end of one, and applyRefinedPicks for a list given by ids. make() gives a
 * bare surface and ready() one that already shows three picks; both also reset the count of
 * no-picks hand-offs.
 */
#include "BuyerSurfaceTurns.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceIntentPicks.h"
#include "commerce/CommercePrepareResponse.h"

#include <QJsonArray>

namespace orvane {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Role = BuyerSurfaceModel::ChatMessage::Role;
using Screen = BuyerSurfaceModel::Screen;

// Besides being an expected chat line, this text is how the polling test recognises that a search
// has ended.
const QString kUnchanged = QStringLiteral("The search found nothing new that fits, so the picks stay as they are.");

// Makes a pick the surface has not seen before. The detail URL gives it a page to load, which the
// search test counts; the brand, image and store note stay unset.
CommerceBuyerPick newPick(const QString& id)
{
    CommerceBuyerPick pick;
    pick.candidateId = id;
    pick.detailUrl = QStringLiteral("/api/v1/commerce/picks/") + id;
    CommerceBuyerPickProduct product;
    product.title = QStringLiteral("Kettle ") + id;
    pick.product = product;
    return pick;
}

// An unset pending is not the same as false: finishSearch() takes a reply as finished only when it
// says false.
CommerceIntentPicks picksReply(const QList<CommerceBuyerPick>& picks, std::optional<bool> pending = std::nullopt)
{
    CommerceIntentPicks reply;
    reply.picks = picks;
    reply.pending = pending;
    return reply;
}

BuyerSearchNote note(const QString& id, const QString& text, std::optional<QString> kind = std::nullopt)
{
    return BuyerSearchNote{id, text, std::nullopt, std::nullopt, std::move(kind)};
}

class BuyerSurfacePollingTest : public BuyerSurfaceTurnsFixture {
protected:
    // Counts the calls of onNoPicks on the current surface.
    int noPicks = 0;

    void SetUp() override
    {
        BuyerSurfaceTurnsFixture::SetUp();
        // Picks requests wait for the test's answer past their own time-out.
        setShortTimeout(RequestTimeout::s10, std::chrono::minutes(10));
    }

    void make()
    {
        // The handler belongs to the surface that fresh() has just made, so it has to be attached
        // again each time.
        fresh();
        noPicks = 0;
        surface->onNoPicks = [this](const CommerceIntent&, const CommercePrepareResponse&) { ++noPicks; };
    }

    // Ready with the three picks of the prepare fixture, counting the no-picks hand-offs.
    void ready()
    {
        make();
        preparedWith(withPicks);
    }
};

TEST_F(BuyerSurfacePollingTest, PollsFetchEveryTwoSecondsUntilTheDeadlineAndHandleALateReply)
{
    using Reply = std::optional<QJsonObject>; // none: the request fails
    const QJsonObject pending{{"pending", true}};
    const QJsonObject done{{"pending", false}};
    struct Row {
        const char* name;
        bool search;
        std::function<Reply(int n)> reply; // for the n-th fetch, from 0
        // With 0 no reply is held back.
        int holdAfter = 0;                 // fetches from this second on are answered 3 s later
        QList<int> fetchedAt;
        // Seconds since the start of the poll, like the fetch times.
        int endedAt;
        int noPicks; // a picks poll's end step with nothing shown calls it
    };
    // A picks poll runs for 30 s and a search for 46 s, with a fetch every 2 s that includes the
    // deadline itself. That gives 15 and 23 fetches.
    QList<int> every2To30, every2To46;
    for (int s = 2; s <= 30; s += 2)
        every2To30 << s;
    for (int s = 2; s <= 46; s += 2)
        every2To46 << s;
    // The fetch made at 30 s brings the first pick, so the end step finds a pick only when that reply was handled.
    const QJsonObject withPick{{"pending", true}, {"picks", QJsonArray{newPick("late").encode()}}};
    // Replies that fail do not end a poll, they only use up their turn. In the late row fetch 14,
    // made at 2 × 15 = 30 s, is answered at 33 s; the poll waits for it, finds its pick and so
    // makes no hand-off. In the last row fetch 2, made at 6 s, says that nothing is pending, and
    // the poll ends there with an empty list and one hand-off.
    const Row rows[] = {
        {"picks, prompt pending replies", false, [&](int) { return Reply(pending); }, 0, every2To30, 30, 1},
        {"search, prompt pending replies", true, [&](int) { return Reply(pending); }, 0, every2To46, 46, 0},
        {"picks, failed replies are skipped", false, [&](int n) { return n % 2 ? Reply(pending) : Reply(); }, 0,
         every2To30, 30, 1},
        {"search, every reply fails", true, [&](int) { return Reply(); }, 0, every2To46, 46, 0},
        {"picks, the last reply lands after the deadline", false,
         [&](int n) { return n == 14 ? Reply(withPick) : Reply(pending); }, 30, every2To30, 33, 0},
        {"picks, a reply that is done ends early",
         false,
         [&](int n) { return n == 2 ? Reply(done) : Reply(pending); },
         0,
         {2, 4, 6},
         6,
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make();
        const CommercePrepareResponse pendingPrepare = prepareFixture(QStringLiteral("pending"));
        // Times are taken relative to this, because the scheduler's clock need not stand at zero
        // when a row begins.
        const std::chrono::milliseconds start = scheduler->elapsed();
        if (row.search) {
            surface->pollSearch(QStringLiteral("i1"));
        } else {
            // The prepare reply that says picks are coming starts the poll.
            surface->handlePrepareReply(pendingPrepare, 0, true, pendingPrepare.intent);
        }
        ASSERT_TRUE(surface->picksPending());
        // Read after the poll has started, so the line that announces the search for more options
        // is not taken for an end step.
        const qsizetype chatBefore = surface->chat().size();
        // A search is taken as over when its closing line appears in the chat, a picks poll when
        // it no longer runs.
        auto ended = [&] {
            return row.search ? surface->chat().size() > chatBefore && surface->chat().last().text == kUnchanged
                              : !surface->picksPollRunning();
        };
        QList<int> fetchedAt;
        std::optional<int> endedAt;
        QList<std::pair<int, int>> held; // (second to answer at, fetch number)
        // Goes on to 60 s, well past both deadlines, so that a fetch made after the end would show
        // up in the list of times.
        for (int second = 1; second <= 60; ++second) {
            // Moving one second at a time and settling after each step ties a request to the
            // second it was made in.
            scheduler->advance(1s);
            FakePipeline::settle();
            const int now = int(std::chrono::duration_cast<std::chrono::seconds>(scheduler->elapsed() - start).count());
            // The call list keeps answered requests too, so whatever it holds beyond the recorded
            // times is new in this second.
            while (fetchedAt.size() < net->calls("GET", kPicksPath).size()) {
                const int n = int(fetchedAt.size());
                fetchedAt << now;
                // From the holdAfter second on, the answer is due 3 s later: a fetch at 30 s is
                // answered at 33 s. Otherwise it is due at once.
                held << std::pair(row.holdAfter && now >= row.holdAfter ? now + 3 : now, n);
            }
            // The index moves only past entries that are not due yet. Removing an answered entry
            // shifts the next one into its place.
            for (qsizetype i = 0; i < held.size();) {
                if (held[i].first > now) {
                    ++i;
                    continue;
                }
                const Reply reply = row.reply(held[i].second);
                ASSERT_TRUE(reply ? net->answer("GET", kPicksPath, 200, *reply) : net->fail("GET", kPicksPath));
                FakePipeline::settle();
                held.removeAt(i);
            }
            // Checked after this second's answers, so an end caused by a reply is dated to the
            // second the reply arrived. Only the first sighting counts.
            if (!endedAt && ended())
                endedAt = now;
        }
        EXPECT_EQ(fetchedAt, row.fetchedAt);
        EXPECT_EQ(endedAt, row.endedAt);
        EXPECT_FALSE(surface->picksPollRunning());
        EXPECT_FALSE(surface->picksPending());
        EXPECT_EQ(noPicks, row.noPicks);
    }
}

TEST_F(BuyerSurfacePollingTest, ANewTurnANewPollOrStopEndsThePollWithoutItsEndStep)
{
    struct Row {
        const char* name;
        std::function<void(BuyerSurfaceModel&)> cut;
        // Only the new poll leaves picks pending; a chat turn and stop() both clear the flag.
        bool pendingAfterCut;
    };
    const CommerceIntent intent = withPicks.intent;
    const Row rows[] = {
        {"a chat turn", [](BuyerSurfaceModel& m) { m.send(QStringLiteral("cheaper")); }, false},
        {"a new poll", [&](BuyerSurfaceModel& m) { m.pollPicks(intent, true); }, true},
        {"stop", [](BuyerSurfaceModel& m) { m.stop(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make();
        reachPrepare();
        answerPrepare(prepareFixture(QStringLiteral("pending")));
        ASSERT_TRUE(surface->picksPollRunning());
        // Two seconds bring the first fetch, which is left open so that the poll is cut with a
        // request in flight.
        scheduler->advance(2s);
        ASSERT_EQ(net->pending("GET", kPicksPath), 1);
        row.cut(*surface);
        EXPECT_EQ(surface->picksPending(), row.pendingAfterCut);
        // Counted after the cut, because sending a chat turn adds lines of its own.
        const qsizetype chatAfterCut = surface->chat().size();
        // The old poll's reply would add a pick and end the poll.
        ASSERT_TRUE(net->answer("GET", kPicksPath, 200, picksReply({newPick("late")}, false).encode()));
        FakePipeline::settle();
        EXPECT_TRUE(surface->picks().isEmpty());
        EXPECT_EQ(surface->picksPending(), row.pendingAfterCut);
        EXPECT_EQ(surface->chat().size(), chatAfterCut);
        EXPECT_EQ(noPicks, 0);
        if (row.pendingAfterCut) {
            // Only the new poll goes on, from its own start.
            scheduler->advance(2s);
            // One open request and not two: the old poll has stopped fetching.
            EXPECT_EQ(net->pending("GET", kPicksPath), 1);
            EXPECT_TRUE(surface->picksPollRunning());
        } else {
            // A minute is longer than any poll lasts, so a fetch or an end step still to come from
            // the old one would have shown by now.
            scheduler->advance(60s);
            EXPECT_EQ(net->pending("GET", kPicksPath), 0);
            EXPECT_FALSE(surface->picksPollRunning());
            EXPECT_EQ(noPicks, 0);
        }
    }
}

TEST_F(BuyerSurfacePollingTest, APolledNoteIsSaidOnceAndNewPicksAreCounted)
{
    ready();
    const QList<CommerceBuyerPick> shown = surface->picks();
    qsizetype from = surface->chat().size();
    // The list is the one already shown, so the only news is the note. Merged a second time, the
    // same reply must say nothing.
    CommerceIntentPicks sameWithNote = picksReply(shown, true);
    sameWithNote.note = note("n1", "Checking two more stores.");
    surface->mergePolledPicks(shown, sameWithNote);
    EXPECT_EQ(linesSince(from), (QList<Line>{{Role::agent, "Checking two more stores.", {}}}));
    surface->mergePolledPicks(shown, sameWithNote);
    EXPECT_EQ(surface->chat().size(), from + 1);
    EXPECT_EQ(surface->picks(), shown);

    struct Row {
        const char* name;
        QList<CommerceBuyerPick> added;
        std::optional<BuyerSearchNote> note;
        // A note takes the place of the "Found…" sentence, while the change text still gives the
        // new total: three picks and one more make 4, and two more make 5.
        Line line;
    };
    const Row rows[] = {
        {"one new pick", {newPick("p1")}, std::nullopt, {Role::agent, "Found one more.", "Showing 4 picks"}},
        {"two new picks",
         {newPick("p1"), newPick("p2")},
         std::nullopt,
         {Role::agent, "Found 2 more.", "Showing 5 picks"}},
        {"a new pick with a note",
         {newPick("p1")},
         note("n2", "One more store."),
         {Role::agent, "One more store.", "Showing 4 picks"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts over for each row, since both the added picks and the notes already said would
        // carry over.
        ready();
        from = surface->chat().size();
        CommerceIntentPicks reply = picksReply(shown + row.added, true);
        reply.note = row.note;
        QList<int> transitions;
        // Connected after the prepare has been applied, so its own animated step is not counted.
        QObject::connect(surface.get(), &BuyerSurfaceModel::changed, surface.get(),
                         [&] { transitions << surface->transitionMs(); });
        surface->mergePolledPicks(*reply.picks, reply);
        EXPECT_EQ(linesSince(from), QList<Line>{row.line});
        EXPECT_EQ(surface->picks(), shown + row.added);
        EXPECT_EQ(transitions.count(250), 1);
        for (const CommerceBuyerPick& p : row.added)
            EXPECT_TRUE(surface->knownPicks().contains(p.id()));
    }
}

TEST_F(BuyerSurfacePollingTest, KnownPicksTakeOnlyCopiesThatBringSomething)
{
    const CommerceBuyerPick hearth = pickOf(withPicks, kHearth);
    // Each copy gets a rank of 9 and so differs from the known Hearth in any case. What a row adds
    // on top decides whether the difference is worth keeping.
    auto variant = [&](const std::function<void(CommerceBuyerPick&)>& change) {
        CommerceBuyerPick p = hearth;
        p.rank = 9;
        change(p);
        return p;
    };
    struct Row {
        const char* name;
        CommerceBuyerPick polled;
        bool replaces;
    };
    // A new image, title or store note replaces the known copy, and so does a brand that has gone
    // missing. A changed rank or an empty store note does not.
    const Row rows[] = {
        {"rank only", variant([](CommerceBuyerPick&) {}), false},
        {"an image",
         variant([](CommerceBuyerPick& p) { p.product->imageUrl = QStringLiteral("https://img.test/h.jpg"); }), true},
        {"another brand", variant([](CommerceBuyerPick& p) { p.product->brand.reset(); }), true},
        {"another title", variant([](CommerceBuyerPick& p) { p.product->title = QStringLiteral("Hearth Kettle 2"); }),
         true},
        {"a new store note", variant([](CommerceBuyerPick& p) { p.storeNote = QStringLiteral("Ships Monday."); }),
         true},
        {"an empty store note", variant([](CommerceBuyerPick& p) { p.storeNote = QString(); }), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready();
        // Hearth leaves the list but stays known; the poll brings it back.
        surface->applyRefinedPicks({kElectra, kNordic}, {});
        const QList<CommerceBuyerPick> polled{pickOf(withPicks, kElectra), pickOf(withPicks, kNordic), row.polled};
        surface->mergePolledPicks(polled, picksReply(polled));
        // The list shows the polled copy in every row; only the known copy is chosen by what it
        // brings.
        EXPECT_EQ(surface->picks().last(), row.polled);
        EXPECT_EQ(surface->knownPicks().value(kHearth), row.replaces ? row.polled : hearth);
    }
}

TEST_F(BuyerSurfacePollingTest, ANewStoreDropsOnlyAPurchaseThatCannotHaveOrdered)
{
    struct Row {
        const char* name;
        // Puts the purchase in its state through the fake block, after it was made and before the
        // poll moves the pick to another store.
        std::function<void(BuyerSurfaceFixture&, FakePurchaseBlock&)> state;
        bool sheetOpen;
        bool dropped;
    };
    // A confirm that has been answered protects the purchase even though it is no longer running.
    auto settled = [](BuyerSurfaceFixture&, FakePurchaseBlock& block) {
        block.setLastConfirmResponse(confirmReply("completed", "ok", true));
    };
    // An idle purchase is dropped whether or not its sheet is open. One that is confirming, or has
    // a confirm response, stays, because an order may hang on it.
    const Row rows[] = {
        {"idle", [](BuyerSurfaceFixture&, FakePurchaseBlock&) {}, false, true},
        {"idle, buy sheet open", [](BuyerSurfaceFixture&, FakePurchaseBlock&) {}, true, true},
        {"busy", [](BuyerSurfaceFixture&, FakePurchaseBlock& block) { block.setIsConfirmingOrder(true); }, true, false},
        {"settled confirm", settled, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready();
        const CommerceBuyerPick electra = pickOf(withPicks, kElectra);
        if (row.sheetOpen)
            surface->setBuySheetPickID(kElectra);
        surface->purchase(electra);
        ASSERT_EQ(blocks.size(), 1);
        row.state(*this, *blocks.first());
        QPointer<BuyerPurchase> before = surface->purchases().value(kElectra);
        // Forgets the first opening of the sheet, so that an opening event found later belongs to
        // a replacement.
        captured.clear();

        CommerceBuyerPick moved = electra;
        // The store note is the one thing that differs, and it is enough for the pick to count as
        // having a new store.
        moved.storeNote = QStringLiteral("Now from Electra Direct.");
        const QList<CommerceBuyerPick> polled{pickOf(withPicks, kHearth), moved, pickOf(withPicks, kNordic)};
        surface->mergePolledPicks(polled, picksReply(polled));
        EXPECT_EQ(surface->picks().at(1).storeNote, moved.storeNote);
        EXPECT_EQ(surface->knownPicks().value(kElectra).storeNote, moved.storeNote);
        BuyerPurchase* after = surface->purchases().value(kElectra);
        if (!row.dropped) {
            // The very same object must still be there, with no second opening event.
            EXPECT_EQ(after, before.data());
            EXPECT_TRUE(events("commerce_sheet_opened").isEmpty());
            continue;
        }
        // A fresh purchase at once for the open sheet, none otherwise.
        EXPECT_EQ(after != nullptr, row.sheetOpen);
        // The dropped purchase still exists here, as its deletion is deferred. That is why its
        // pointer differs from null in the closed-sheet row, and why a replacement cannot have the
        // same address.
        EXPECT_NE(after, before.data());
        EXPECT_EQ(events("commerce_sheet_opened").size(), row.sheetOpen ? 1 : 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(before);
    }
}

TEST_F(BuyerSurfacePollingTest, APurchaseThatPlacedAnOrderSurvivesANewStore)
{
    // The status request uses the 3 s class, which is stretched so that it waits for the answer
    // below.
    setShortTimeout(RequestTimeout::s3, std::chrono::minutes(10));
    ready();
    const CommerceBuyerPick electra = pickOf(withPicks, kElectra);
    surface->setBuySheetPickID(kElectra);
    surface->purchase(electra);
    FakePurchaseBlock& block = *blocks.first();
    BuyerPurchase* purchase = surface->purchases().value(kElectra);
    // The run id is set before the confirm response, so it is known when the queued order starts
    // to be followed.
    block.setCurrentRunID(QStringLiteral("r1"));
    block.setLastConfirmResponse(confirmReply("running", "executor_queued", false));
    // Delivers the queued notices of the block, after which the status request for the run is
    // there to be answered.
    QCoreApplication::sendPostedEvents();
    const QString status = kRunsPath + QStringLiteral("/r1/diagnostics");
    // The run reports an order id and a "stopped" step, so the purchase has an order but no more
    // work to do.
    ASSERT_TRUE(net->answerNewest(
        "GET", status, 200,
        QJsonObject{{"state", "running"},
                    {"safety_status", "ok"},
                    {"executor_order", QJsonObject{{"order_id", "A1"}}},
                    {"progress_steps",
                     QJsonArray{QJsonObject{{"kind", "stopped"}, {"facts", QJsonObject{}}, {"at_ms", 1000}}}}}));
    FakePipeline::settle();
    ASSERT_TRUE(purchase->orderMayExist());
    ASSERT_TRUE(purchase->order());
    // Not being busy matters here: the purchase can only be kept because of its order, not because
    // it is still at work.
    ASSERT_FALSE(purchase->isBusy());

    CommerceBuyerPick moved = electra;
    moved.storeNote = QStringLiteral("Now from Electra Direct.");
    const QList<CommerceBuyerPick> polled{pickOf(withPicks, kHearth), moved};
    surface->mergePolledPicks(polled, picksReply(polled));
    EXPECT_EQ(surface->purchases().value(kElectra), purchase);
}

TEST_F(BuyerSurfacePollingTest, TheEndOfAPicksPollSettlesAnEmptyList)
{
    // The variants are cut down from this fixture step by step, each built on an earlier one. The
    // fixture has a note, a question and two options.
    const CommerceIntentPicks question = picksReplyFixture(QStringLiteral("question"));
    CommerceIntentPicks oneOption = question;
    oneOption.note.reset();
    oneOption.questionOptions->removeLast();
    CommerceIntentPicks noOptions = oneOption;
    noOptions.questionOptions.reset();
    CommerceIntentPicks banned = question;
    // A question of nothing but white space counts as none, which leaves the note's kind to decide
    // the outcome.
    banned.question = QStringLiteral("  \n");
    // With the kind changed or removed, the empty list is handed off; with the fixture's own kind
    // it is not.
    CommerceIntentPicks info = banned;
    info.note->kind = QStringLiteral("info");
    CommerceIntentPicks kindless = banned;
    kindless.note->kind.reset();
    using Question = BuyerSurfaceModel::PendingQuestion;
    struct Row {
        const char* name;
        std::optional<CommerceIntentPicks> last;
        bool announce;
        bool prepared;
        QList<Line> lines;
        // Set only when there are options to choose from. A question without options is still said
        // in the chat, but nothing is left open to answer.
        std::optional<Question> question;
        int noPicks;
    };
    const Line asked{Role::agent, "Electric or stovetop?", {}};
    // The hand-off needs three things at once: no question and no ban note, an announced poll, and
    // a prepared reply. The rows take these away one at a time.
    const Row rows[] = {
        {"a question with options",
         question,
         true,
         true,
         {{Role::agent, "Nothing matched all of it.", {}}, asked},
         Question{"Electric or stovetop?", {"Electric", "Stovetop"}},
         0},
        {"a question with one option",
         oneOption,
         true,
         true,
         {asked},
         Question{"Electric or stovetop?", {"Electric"}},
         0},
        {"a question without options", noOptions, true, true, {asked}, std::nullopt, 0},
        {"a ban note without a question", banned, true, true, {}, std::nullopt, 0},
        {"another note kind", info, true, true, {}, std::nullopt, 1},
        {"a note without a kind", kindless, true, true, {}, std::nullopt, 1},
        {"no reply, announced", std::nullopt, true, true, {}, std::nullopt, 1},
        {"no reply, quiet", std::nullopt, false, true, {}, std::nullopt, 0},
        {"no reply, nothing prepared", std::nullopt, true, false, {}, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make();
        // Applied quietly so that it adds no chat line. It also leaves picks pending, which the
        // end step has to clear.
        if (row.prepared)
            surface->handlePrepareReply(prepareFixture(QStringLiteral("pending")), 0, false, withPicks.intent);
        const qsizetype from = surface->chat().size();
        surface->finishPicksPoll(row.last, withPicks.intent, row.announce);
        EXPECT_FALSE(surface->picksPending());
        EXPECT_EQ(linesSince(from), row.lines);
        EXPECT_EQ(surface->question(), row.question);
        EXPECT_EQ(noPicks, row.noPicks);
    }
    // Shown picks end the poll quietly.
    ready();
    // The same question that was asked over an empty list is now ignored, since there are picks to
    // look at.
    const qsizetype from = surface->chat().size();
    surface->finishPicksPoll(question, withPicks.intent, true);
    EXPECT_EQ(surface->chat().size(), from);
    EXPECT_FALSE(surface->question());
}

TEST_F(BuyerSurfacePollingTest, TheEndOfASearchKeepsReplacesOrShowsThePicks)
{
    const CommerceBuyerPick hearth = pickOf(withPicks, kHearth);
    const CommerceBuyerPick electra = pickOf(withPicks, kElectra);
    const CommerceBuyerPick nordic = pickOf(withPicks, kNordic);
    // Leaves out what a row does not name, so an unset flag can be told from false.
    auto reply = [](QList<CommerceBuyerPick> picks, std::optional<bool> pending, std::optional<bool> replaces,
                    std::optional<QString> said = std::nullopt) {
        CommerceIntentPicks r = picksReply(picks, pending);
        r.replacesPicks = replaces;
        r.searchReply = said;
        return r;
    };
    CommerceIntentPicks withNote = reply({newPick("p1")}, false, std::nullopt);
    withNote.note = note("n9", "Two stores restocked.");
    struct Row {
        const char* name;
        std::optional<CommerceIntentPicks> last;
        // The ids shown afterwards, in order.
        QStringList picks;
        Line line;
        std::optional<QString> selected;
        Screen screen;
        bool loadsP1; // the reply's new pick has its page loaded
    };
    const Line unchanged{Role::agent, kUnchanged, {}};
    // A reply that is not plainly finished changes nothing, and even its words are dropped.
    // Without replacing, a reply that names only known picks keeps all three, while one with a new
    // pick becomes the list as it stands: "p1" and Electra, so one was found and two are shown.
    // When replacing, the open pick's place is kept as far as it goes: Nordic was third, the new
    // list has two, so the last one, Hearth, is selected. An empty replacement clears the
    // selection and leaves the product page.
    const Row rows[] = {
        {"still pending",
         reply({newPick("p1")}, true, true, "Found them"),
         {kHearth, kElectra, kNordic},
         unchanged,
         kNordic,
         Screen::detail,
         false},
        {"replacing, pending unknown",
         reply({newPick("p1")}, std::nullopt, true),
         {kHearth, kElectra, kNordic},
         unchanged,
         kNordic,
         Screen::detail,
         false},
        {"no reply", std::nullopt, {kHearth, kElectra, kNordic}, unchanged, kNordic, Screen::detail, false},
        {"nothing new, the agent's words",
         reply({hearth}, false, false, "All shown already."),
         {kHearth, kElectra, kNordic},
         {Role::agent, "All shown already.", {}},
         kNordic,
         Screen::detail,
         false},
        {"replaced by nothing",
         reply({}, false, true),
         {},
         {Role::agent, "No options match the updated request.", "Showing 0 picks"},
         std::nullopt,
         Screen::all,
         false},
        {"replaced, selection keeps its place",
         reply({electra, hearth}, false, true),
         {kElectra, kHearth},
         {Role::agent, "Updated the picks for your request.", "Showing 2 picks"},
         kHearth,
         Screen::detail,
         false},
        {"replaced, with the agent's words",
         reply({nordic}, false, true, "Only Nordic is left."),
         {kNordic},
         {Role::agent, "Only Nordic is left.", "Showing 1 pick"},
         kNordic,
         Screen::detail,
         false},
        {"new picks without replacing",
         reply({newPick("p1"), electra}, false, std::nullopt),
         {"p1", kElectra},
         {Role::agent, "Found one more.", "Showing 2 picks"},
         kNordic,
         Screen::detail,
         true},
        {"new picks with a note",
         withNote,
         {"p1"},
         {Role::agent, "Two stores restocked.", "Showing 1 pick"},
         kNordic,
         Screen::detail,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready();
        // Nordic is the third pick, so its place lies beyond the end of the shorter lists.
        surface->open(nordic);
        // Starts a search only to have picks pending; the end step is then called directly,
        // without a fetch.
        surface->pollSearch(QStringLiteral("i1"));
        ASSERT_TRUE(surface->picksPending());
        const qsizetype from = surface->chat().size();
        surface->finishSearch(row.last);
        EXPECT_FALSE(surface->picksPending());
        EXPECT_EQ(shownIDs(), row.picks);
        EXPECT_EQ(linesSince(from), QList<Line>{row.line});
        EXPECT_EQ(surface->selectedPickID(), row.selected);
        EXPECT_EQ(surface->screen(), row.screen);
        // Counts requests for the page of "p1", which are expected only where that pick was really
        // added.
        EXPECT_EQ(net->calls("GET", detailPath("p1")).size(), row.loadsP1 ? 1 : 0);
        for (const QString& id : row.picks)
            EXPECT_TRUE(surface->knownPicks().contains(id));
    }
}

TEST_F(BuyerSurfacePollingTest, RefinedPicksResolveFromKnownThenReplyThenRanked)
{
    ready();
    CommerceBuyerPick electraSent = pickOf(withPicks, kElectra);
    // The tag marks the reply's copy, so the test can see which of the two Electras was used.
    electraSent.tag = QStringLiteral("from the reply");
    CommerceBuyerPick fresh = newPick("p1");
    // Electra comes from the known picks, "p1" from the reply, the ranked Hearth is known too.
    surface->open(pickOf(withPicks, kNordic));
    // Four ids go in and three picks come out: "missing" is found nowhere and is skipped without
    // leaving a gap.
    surface->applyRefinedPicks({kElectra, "p1", "missing", kHearth}, {electraSent, fresh});
    EXPECT_EQ(shownIDs(), (QStringList{kElectra, "p1", kHearth}));
    EXPECT_FALSE(surface->picks().first().tag);
    EXPECT_EQ(surface->knownPicks().value("p1"), fresh);
    // The known copy is not overwritten by the tagged one either.
    EXPECT_EQ(surface->knownPicks().value(kElectra), pickOf(withPicks, kElectra));
    // Nordic was third: the new third pick is selected.
    EXPECT_EQ(surface->selectedPickID(), kHearth);
    EXPECT_EQ(surface->screen(), Screen::detail);

    // Without ids the reply's picks name them; a ranked candidate unknown so far becomes a pick.
    make();
    CommercePrepareResponse rankedOnly = withPicks;
    // Only Nordic is a pick now, so Hearth can be found just among the ranked candidates, where it
    // comes first.
    rankedOnly.picks = QList<CommerceBuyerPick>{pickOf(withPicks, kNordic)};
    surface->applyPrepare(rankedOnly, false);
    surface->applyRefinedPicks({kHearth}, {});
    ASSERT_EQ(shownIDs(), QStringList{kHearth});
    EXPECT_EQ(surface->picks().first(), *pickFromCandidate(withPicks.rankedCandidates->first()));
    // The list is replaced by the reply's picks, so Hearth is gone although it was shown a moment
    // ago.
    surface->applyRefinedPicks({}, {fresh});
    EXPECT_EQ(shownIDs(), QStringList{"p1"});

    // Ids that resolve to nothing leave an empty list, and the product page falls back to all picks.
    surface->open(fresh);
    surface->applyRefinedPicks({"gone-1", "gone-2"}, {});
    EXPECT_TRUE(surface->picks().isEmpty());
    EXPECT_EQ(surface->screen(), Screen::all);
    // No ids at all change nothing.
    surface->applyRefinedPicks({}, {});
    EXPECT_TRUE(surface->picks().isEmpty());
}

} // namespace
} // namespace orvane
