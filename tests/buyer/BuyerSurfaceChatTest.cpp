/*
 * Tests the chat side of the buyer surface: sending a message, answering a question, quoting,
 * setting a pick aside and bringing it back, and drafting a message to a person. A typical test
 * acts on the model, compares the request body it posted, then answers or fails that request and
 * checks chat lines, picks, selection and screen. One refine turn is out at a time, so a second
 * send, answer or set-aside posts nothing while the first is waiting. Calls to apply() and
 * refineReplied() feed a reply in directly, without the network.
 */
#include "BuyerSurfaceTurns.h"

#include "buyer/BuyerFact.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/CommerceBuyerPickPerson.h"

#include <QJsonArray>

namespace orvane {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Role = BuyerSurfaceModel::ChatMessage::Role;
using Screen = BuyerSurfaceModel::Screen;
using Question = BuyerSurfaceModel::PendingQuestion;

const QString kUnreachable = QStringLiteral("I couldn’t reach the server. Try again in a moment.");

// Sets the action type and nothing else, so a test adds just the fields it is about.
BuyerRefineResponse refineOf(const QString& type)
{
    BuyerRefineResponse reply;
    reply.action.type = type;
    return reply;
}

class BuyerSurfaceChatTest : public BuyerSurfaceTurnsFixture {
protected:
    std::optional<QJsonObject> lastRefineBody() const
    {
        // Calls stay in this list after they are answered, so the last one is the newest request
        // whether or not its reply has come.
        const auto calls = net->calls("POST", kRefinePath);
        return calls.isEmpty() ? std::nullopt : calls.last().body;
    }

    void answerRefine(const BuyerRefineResponse& reply)
    {
        // A failed ASSERT here leaves this helper but not the calling test, whose later checks
        // then run without the reply.
        ASSERT_TRUE(net->answer("POST", kRefinePath, 200, reply.encode()));
        FakePipeline::settle();
    }

    void refuseRefine(int status)
    {
        // A status of 0 means the connection fails with no reply at all; other values are sent as
        // an HTTP refusal with a small body.
        ASSERT_TRUE(status ? net->answer("POST", kRefinePath, status, QJsonObject{{"detail", "no"}})
                           : net->fail("POST", kRefinePath));
        FakePipeline::settle();
    }
};

TEST_F(BuyerSurfaceChatTest, SendTrimsTheMessageAndEmptiesTheInputOnlyWhenItSentIt)
{
    struct Row {
        const char* name;
        QString input;
        // Absent means send() takes the input itself; a given text is sent instead and leaves the
        // draft alone.
        std::optional<QString> text;
        bool ready;
        // The trimmed message, or absent where nothing may be sent.
        std::optional<QString> sent;
        QString inputAfter;
    };
    // Trimming applies to the message alone: an input that was not sent keeps its spaces and line
    // break, as the blank row shows.
    const Row rows[] = {
        {"the input", " cheaper \n", std::nullopt, true, "cheaper", ""},
        {"a suggestion's text", "draft", "  Why these?\n", true, "Why these?", "draft"},
        {"a blank input", " \n ", std::nullopt, true, std::nullopt, " \n "},
        {"before the window is ready", "cheaper", std::nullopt, false, std::nullopt, "cheaper"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        if (row.ready)
            preparedWith(withPicks);
        surface->setInput(row.input);
        // Lines before this index belong to the preparation and are left out of the comparisons.
        const qsizetype from = surface->chat().size();
        surface->send(row.text);
        EXPECT_EQ(surface->input(), row.inputAfter);
        EXPECT_EQ(surface->isSending(), row.sent.has_value());
        if (!row.sent) {
            EXPECT_EQ(surface->chat().size(), from);
            EXPECT_FALSE(lastRefineBody());
            continue;
        }
        EXPECT_EQ(linesSince(from), (QList<Line>{{Role::user, *row.sent, {}}}));
        EXPECT_EQ(*lastRefineBody(),
                  (QJsonObject{{"message", *row.sent},
                               {"supports_rejudge", true},
                               {"page", QJsonObject{{"screen", "overview"},
                                                    {"pick_ids", QJsonArray{kHearth, kElectra, kNordic}}}}}));
        // A second turn waits for the first.
        surface->send(QStringLiteral("again"));
        EXPECT_EQ(net->calls("POST", kRefinePath).size(), 1);
        EXPECT_EQ(surface->chat().size(), from + 1);
    }
}

TEST_F(BuyerSurfaceChatTest, AnAnswerSendsTheOptionsPlaceAndKeepsTheQuestionUntilTheReply)
{
    ready();
    surface->apply(refineFixture(QStringLiteral("question")), true);
    ASSERT_EQ(surface->question(), (Question{"Electric or stovetop?", {"Electric", "Stovetop"}}));
    // Opening the product changes the page that goes with the answer: screen becomes product and
    // selected_pick is added.
    surface->open(pickOf(withPicks, kElectra));
    const qsizetype from = surface->chat().size();
    // There are two options, so 0 and 1 are valid and these are the nearest values outside on
    // either side.
    for (const int outOfRange : {2, -1})
        surface->answer(outOfRange);
    EXPECT_FALSE(lastRefineBody());

    // The chat shows the option's label, Stovetop, while the request carries its index, 1.
    surface->answer(1);
    EXPECT_EQ(linesSince(from), (QList<Line>{{Role::user, "Stovetop", {}}}));
    EXPECT_EQ(*lastRefineBody(), (QJsonObject{{"answer", QJsonObject{{"option", 1}}},
                                              {"supports_rejudge", true},
                                              {"page", QJsonObject{{"screen", "product"},
                                                                   {"pick_ids", QJsonArray{kHearth, kElectra, kNordic}},
                                                                   {"selected_pick", kElectra}}}}));
    // The question stays up while the answer is out, but a second answer is ignored; the rerank
    // reply is what clears it.
    EXPECT_TRUE(surface->question());
    surface->answer(0);
    EXPECT_EQ(net->calls("POST", kRefinePath).size(), 1);
    answerRefine(refineOf("rerank"));
    EXPECT_FALSE(surface->question());
}

TEST_F(BuyerSurfaceChatTest, AQuoteGoesIntoTheInputWithOneSpaceAndAsksForTheFocus)
{
    const std::pair<const char*, const char*> rows[] = {
        {"", "“Pours slowly” "},
        {"abc", "abc “Pours slowly” "},
        {"abc ", "abc “Pours slowly” "},
    };
    for (const auto& [input, expected] : rows) {
        SCOPED_TRACE(input);
        fresh();
        surface->setChatOpen(false);
        surface->setInput(input);
        // The quote is trimmed, put in curly quotes and followed by a space. A space goes before
        // it only if the input is not empty and does not already end in one.
        surface->quote(QStringLiteral(" Pours slowly\n"));
        EXPECT_EQ(surface->input(), expected);
        EXPECT_TRUE(surface->chatOpen());
        EXPECT_EQ(surface->focusRequest(), 1);
        // A blank quote must not touch the input or move the focus count past 1.
        surface->quote(QStringLiteral(" \n"));
        EXPECT_EQ(surface->input(), expected);
        EXPECT_EQ(surface->focusRequest(), 1);
        EXPECT_TRUE(net->calls().isEmpty());
    }
}

TEST_F(BuyerSurfaceChatTest, OnlyTheLatestTurnsReplyForTheSameIntentIsApplied)
{
    ready();
    const BuyerRefineResponse highlight = refineFixture(QStringLiteral("highlight"));
    surface->send(QStringLiteral("which is quietest?"));
    const int turn = surface->turn();
    qsizetype from = surface->chat().size();

    // An older turn's reply is dropped outright, so the current turn is still waiting.
    surface->refineReplied(highlight, turn - 1, QStringLiteral("i1"));
    EXPECT_TRUE(surface->isSending());
    // The right turn with another intent ends the waiting but applies nothing: no line, no
    // highlight, no event.
    surface->refineReplied(highlight, turn, QStringLiteral("i2"));
    EXPECT_FALSE(surface->isSending());
    EXPECT_EQ(surface->chat().size(), from);
    EXPECT_FALSE(surface->highlightedPickID());
    EXPECT_TRUE(captured.isEmpty());

    // The real reply of the turn is applied once.
    answerRefine(highlight);
    EXPECT_EQ(linesSince(from), (QList<Line>{{Role::agent, "Here is the Electra.", {}}}));

    surface->send(QStringLiteral("and now?"));
    from = surface->chat().size();
    refuseRefine(0);
    EXPECT_FALSE(surface->isSending());
    EXPECT_EQ(linesSince(from), (QList<Line>{{Role::agent, kUnreachable, {}}}));
    EXPECT_EQ(shownIDs(), (QStringList{kHearth, kElectra, kNordic}));
}

TEST_F(BuyerSurfaceChatTest, ApplyingARepliesByType)
{
    BuyerRefineResponse silent = refineOf("none");
    // Present but empty, which must not produce an empty chat line.
    silent.reply = QString();
    BuyerRefineResponse fromAction = refineOf("none");
    // With no reply text the action's text is spoken, and the page change goes along in the same
    // line.
    fromAction.action.text = QStringLiteral("From the action.");
    fromAction.pageChange = QStringLiteral("Nothing moved");
    BuyerRefineResponse oneOption = refineFixture(QStringLiteral("question"));
    // One option is no choice: the text is still said, but no question is raised and the pending
    // one stays.
    oneOption.action.options->removeLast();
    BuyerRefineResponse answer = refineOf("answer");
    answer.reply = QStringLiteral("It holds 1 L.");
    answer.action.section = QStringLiteral("specs");
    BuyerRefineResponse unknownRow = refineOf("highlight");
    // The id matches no shown pick, so it is recorded as highlighted but no product page opens.
    unknownRow.action.row = QStringLiteral("cand-gone");
    BuyerRefineResponse newAsk = refineOf("new_ask");
    newAsk.action.query = QStringLiteral("milk frother");
    BuyerRefineResponse searching = refineOf("none");
    searching.searching = true;
    // Pending before each reply is applied. Replies of type none leave it, a question with two
    // options replaces it, and answer, highlight and new_ask clear it.
    const Question pending{"Which size?", {"Small", "Large"}};
    struct Row {
        const char* name;
        BuyerRefineResponse reply;
        QList<Line> lines;
        std::optional<Question> question;
        std::optional<QString> section;
        std::optional<QString> highlightedPick;
        Screen screen;
        QStringList newAsks;
        bool polls;
    };
    const Row rows[] = {
        {"nothing to show", silent, {}, pending, std::nullopt, std::nullopt, Screen::forYou, {}, false},
        {"the action's text",
         fromAction,
         {{Role::agent, "From the action.", "Nothing moved"}},
         pending,
         std::nullopt,
         std::nullopt,
         Screen::forYou,
         {},
         false},
        {"a question with two options",
         refineFixture("question"),
         {{Role::agent, "Electric or stovetop?", {}}},
         Question{"Electric or stovetop?", {"Electric", "Stovetop"}},
         std::nullopt,
         std::nullopt,
         Screen::forYou,
         {},
         false},
        {"a question with one option",
         oneOption,
         {{Role::agent, "Electric or stovetop?", {}}},
         pending,
         std::nullopt,
         std::nullopt,
         Screen::forYou,
         {},
         false},
        {"an answer",
         answer,
         {{Role::agent, "It holds 1 L.", {}}},
         std::nullopt,
         "specs",
         std::nullopt,
         Screen::forYou,
         {},
         false},
        {"a highlight of a shown pick",
         refineFixture("highlight"),
         {{Role::agent, "Here is the Electra.", {}}},
         std::nullopt,
         std::nullopt,
         kElectra,
         Screen::detail,
         {},
         false},
        {"a highlight of an unknown pick",
         unknownRow,
         {},
         std::nullopt,
         std::nullopt,
         "cand-gone",
         Screen::forYou,
         {},
         false},
        {"a new ask", newAsk, {}, std::nullopt, std::nullopt, std::nullopt, Screen::forYou, {"milk frother"}, false},
        {"a search goes on", searching, {}, pending, std::nullopt, std::nullopt, Screen::forYou, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready();
        QStringList newAsks;
        surface->onNewAsk = [&](const QString& query) { newAsks << query; };
        // A pending question to keep or clear.
        BuyerRefineResponse asking = refineOf("question");
        asking.action.text = pending.text;
        asking.action.options = QList<BuyerRefineOption>{{"Small"}, {"Large"}};
        surface->apply(asking, true);
        // Drops the event of the setup question, so the reply under test must account for the one
        // event left.
        captured.clear();
        const qsizetype from = surface->chat().size();

        surface->apply(row.reply, true);
        EXPECT_EQ(linesSince(from), row.lines);
        EXPECT_EQ(surface->question(), row.question);
        EXPECT_EQ(surface->highlightedSection(), row.section);
        EXPECT_EQ(surface->highlightedPickID(), row.highlightedPick);
        EXPECT_EQ(surface->screen(), row.screen);
        EXPECT_EQ(newAsks, row.newAsks);
        // A reply that says a search goes on starts polling for picks and marks them as pending.
        EXPECT_EQ(surface->picksPollRunning(), row.polls);
        EXPECT_EQ(surface->picksPending(), row.polls);
        EXPECT_EQ(captured.size(), 1);
        EXPECT_EQ(events("commerce_buyer_chat").value(0).properties,
                  (AnalyticsProperties{{"kind", row.reply.action.type}}));
    }
}

TEST_F(BuyerSurfaceChatTest, ARerankWidensTheSearchOnlyWhenItAsksForMore)
{
    auto action = [](std::optional<double> maxPrice, std::optional<QString> brand = std::nullopt,
                     std::optional<bool> noBudget = std::nullopt, const QString& type = QStringLiteral("rerank")) {
        BuyerRefineAction a;
        a.type = type;
        a.maxPrice = maxPrice;
        a.includeBrand = std::move(brand);
        a.noBudget = noBudget;
        return a;
    };
    // Excluding a brand asks for nothing new, so it does not count even with no budget set.
    BuyerRefineAction excluded = action(std::nullopt);
    excluded.excludeBrand = QStringLiteral("Electra");
    struct Row {
        const char* name;
        BuyerRefineAction action;
        std::optional<double> budget;
        bool expected;
    };
    // A maximum price must be strictly above the budget: 200 against 150 counts, 200 against 200
    // does not. With no budget known, a maximum counts. The last row has all three triggers and is
    // still turned down for its type.
    const Row rows[] = {
        {"above the budget", action(200), 150, true},
        {"within the budget", action(200), 250, false},
        {"at the budget", action(200), 200, false},
        {"no budget yet", action(200), std::nullopt, true},
        {"a brand to include", action(std::nullopt, "Nordic"), 500, true},
        {"an empty brand", action(std::nullopt, ""), 500, false},
        {"no budget asked", action(std::nullopt, std::nullopt, true), 500, true},
        {"a brand excluded", excluded, std::nullopt, false},
        {"not a rerank", action(200, "Nordic", true, "none"), std::nullopt, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(BuyerSurfaceModel::shouldReprepare(row.action, row.budget), row.expected) << row.name;

    // From the chat the intent is prepared again, after `onReprepare`; the budget then changes.
    for (const bool fromChat : {true, false}) {
        SCOPED_TRACE(fromChat ? "from the chat" : "from a set-aside");
        ready();
        BuyerRefineResponse budget = refineOf("none");
        // Gives the model a budget of 150, so the rerank's maximum of 200 lies above it.
        budget.constraints = BuyerRefineConstraints{150, std::nullopt, std::nullopt, std::nullopt};
        surface->apply(budget, true);
        ASSERT_EQ(surface->budgetMax(), 150);
        QStringList reprepared;
        surface->onReprepare = [&](const QString& intentID) {
            reprepared << intentID;
            // Checked inside the callback, where the prepare request must not have gone out yet.
            EXPECT_EQ(net->pending("POST", kPreparePath), 0);
        };
        BuyerRefineResponse rerank = refineFixture(QStringLiteral("rerank"));
        rerank.action.maxPrice = 200;
        // The second value, no_budget, clears the 150, and it does so from a set-aside as well;
        // the source of the reply decides whether the intent is prepared again.
        rerank.constraints = BuyerRefineConstraints{std::nullopt, true, std::nullopt, std::nullopt};
        const qsizetype chatBefore = surface->chat().size();
        surface->apply(rerank, fromChat);
        EXPECT_FALSE(surface->budgetMax());
        // The rerank drops the third pick for now; the prepared reply puts all three back in their
        // first order.
        EXPECT_EQ(shownIDs(), (QStringList{kElectra, kHearth}));
        EXPECT_EQ(surface->rankedCount(), 2);
        EXPECT_EQ(reprepared, fromChat ? QStringList{"i1"} : QStringList{});
        EXPECT_EQ(net->pending("POST", kPreparePath), fromChat ? 1 : 0);
        if (!fromChat)
            continue;
        // The reply is not announced, and it sets the picks.
        answerPrepare(withPicks);
        // The one new line is the rerank's own; the prepare reply adds none.
        EXPECT_EQ(surface->chat().size(), chatBefore + 1);
        EXPECT_EQ(shownIDs(), (QStringList{kHearth, kElectra, kNordic}));
    }
}

TEST_F(BuyerSurfaceChatTest, SettingAPickAsideOnTheProductPageSelectsItsNeighbour)
{
    struct Row {
        const char* name;
        QString pick;
        bool onlyPick;
        QStringList rest;
        std::optional<QString> selected;
        int direction;
        Screen screen;
    };
    // The first pick gives way to the next one with direction 1, the last to the one before with
    // direction -1. With none left the selection keeps its old id and the screen changes to all.
    const Row rows[] = {
        {"the first", kHearth, false, {kElectra, kNordic}, kElectra, 1, Screen::detail},
        {"the last", kNordic, false, {kHearth, kElectra}, kElectra, -1, Screen::detail},
        {"the only", kHearth, true, {}, kHearth, 1, Screen::all},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready(row.onlyPick ? std::optional<QString>(kHearth) : std::nullopt);
        // Kept from before the set-aside, because the request lists the picks as they were then.
        const QStringList old = shownIDs();
        const CommerceBuyerPick pick = pickOf(withPicks, row.pick);
        // Makes the pick the lead first, so that the check for no lead below has something to
        // prove.
        surface->makeLead(pick);
        surface->open(pick);
        captured.clear();
        const qsizetype from = surface->chat().size();
        surface->notThis(pick, NotThisReason::price);
        EXPECT_EQ(linesSince(from), (QList<Line>{{Role::user, "Too pricey", {}}}));
        EXPECT_EQ(events("commerce_buyer_not_this").value(0).properties, (AnalyticsProperties{{"reason", "price"}}));
        EXPECT_EQ(shownIDs(), row.rest);
        EXPECT_EQ(surface->selectedPickID(), row.selected);
        EXPECT_EQ(surface->pageDirection(), row.direction);
        EXPECT_EQ(surface->screen(), row.screen);
        EXPECT_FALSE(surface->leadPickID());
        EXPECT_EQ(surface->setAside(), pick);
        EXPECT_TRUE(surface->isSending());
        // The request mixes two moments: pick_ids still includes the removed pick, while screen
        // and selected_pick describe the page after the move. With no pick left the screen is
        // overview and selected_pick is omitted, though the model still holds the old selection.
        QJsonObject page{{"screen", row.screen == Screen::detail ? "product" : "overview"},
                         {"pick_ids", QJsonArray::fromStringList(old)}};
        if (row.screen == Screen::detail)
            page.insert("selected_pick", *row.selected);
        EXPECT_EQ(
            *lastRefineBody(),
            (QJsonObject{{"page", page},
                         {"not_this", QJsonObject{{"pick_id", row.pick}, {"reason", "price"}, {"undo", false}}}}));
        // Nothing more while the turn is out.
        surface->notThis(pickOf(withPicks, kElectra), NotThisReason::skip);
        EXPECT_EQ(net->calls("POST", kRefinePath).size(), 1);
    }
}

TEST_F(BuyerSurfaceChatTest, TheRepliesToASetAside)
{
    BuyerRefineResponse rerank = refineOf("rerank");
    rerank.pickIds = QStringList{kElectra};
    BuyerRefineResponse noted = refineOf("none");
    noted.reply = QStringLiteral("Noted.");
    struct Row {
        const char* name;
        bool onlyPick;
        int status; // 0: the connection fails; 200: `reply`
        BuyerRefineResponse reply;
        QStringList picks;
        bool setAside;
        QList<Line> lines;
        std::optional<QString> selected;
        Screen screen;
        // Whether the refusal is followed by a second request that says the same thing as a chat
        // message.
        bool chatTurn;
    };
    const Line saidNo{Role::user, "Not the Nordic Pour Kettle", {}};
    // A refusal or a reply without a rerank ends the set-aside; a lost connection or a 500 keeps
    // it. The pick returns to the list in all of these, and leaves it only on the rerank. The
    // selection goes back to it when a 200 reply does not rerank, but stays on the neighbour after
    // a refusal or failure.
    const Row rows[] = {
        {"refused", false, 422, {}, {kHearth, kElectra, kNordic}, false, {saidNo}, kElectra, Screen::detail, true},
        {"failed",
         false,
         0,
         {},
         {kHearth, kElectra, kNordic},
         true,
         {saidNo, {Role::agent, kUnreachable, {}}},
         kElectra,
         Screen::detail,
         false},
        {"server error",
         false,
         500,
         {},
         {kHearth, kElectra, kNordic},
         true,
         {saidNo, {Role::agent, kUnreachable, {}}},
         kElectra,
         Screen::detail,
         false},
        {"not re-ranked",
         false,
         200,
         noted,
         {kHearth, kElectra, kNordic},
         false,
         {saidNo, {Role::agent, "Noted.", {}}},
         kNordic,
         Screen::detail,
         false},
        {"re-ranked", false, 200, rerank, {kElectra}, true, {saidNo}, kElectra, Screen::detail, false},
        {"the only pick, not re-ranked",
         true,
         200,
         refineOf("none"),
         {kNordic},
         false,
         {saidNo},
         kNordic,
         Screen::forYou,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready(row.onlyPick ? std::optional<QString>(kNordic) : std::nullopt);
        const CommerceBuyerPick nordic = pickOf(withPicks, kNordic);
        surface->open(nordic);
        const qsizetype from = surface->chat().size();
        surface->notThis(nordic, NotThisReason::skip);
        if (row.status == 200)
            answerRefine(row.reply);
        else
            refuseRefine(row.status);
        EXPECT_EQ(shownIDs(), row.picks);
        EXPECT_EQ(surface->setAside().has_value(), row.setAside);
        EXPECT_EQ(linesSince(from), row.lines);
        EXPECT_EQ(surface->selectedPickID(), row.selected);
        EXPECT_EQ(surface->screen(), row.screen);
        // The pick stays known even when the rerank has taken it out of the shown list.
        EXPECT_TRUE(surface->knownPicks().contains(kNordic));
        const auto sent = net->calls("POST", kRefinePath);
        ASSERT_EQ(sent.size(), row.chatTurn ? 2 : 1);
        if (row.chatTurn) {
            // The chat already has the line from the set-aside, so this fallback message adds no
            // second one; the comparison above allows one line.
            EXPECT_EQ(sent.last().body->value("message"), "not the Nordic Pour Kettle");
            EXPECT_TRUE(surface->isSending());
        } else {
            EXPECT_FALSE(surface->isSending());
        }
    }
}

TEST_F(BuyerSurfaceChatTest, SetAsideLinesAndThePickIdSent)
{
    ready();
    CommerceBuyerPick unbranded = pickOf(withPicks, kElectra);
    // With no brand to name, the line falls back to the product's title.
    unbranded.product->brand.reset();
    qsizetype from = surface->chat().size();
    surface->notThis(unbranded, NotThisReason::brand);
    EXPECT_EQ(linesSince(from), (QList<Line>{{Role::user, "Not Electra Variable Kettle", {}}}));
    // Ends the turn; notThis() does nothing while a reply is awaited.
    answerRefine(refineOf("none"));

    // An empty candidate id is sent as it is; the server's refusal turns into a chat message.
    CommerceBuyerPick blank = pickOf(withPicks, kHearth);
    blank.candidateId = QString();
    surface->notThis(blank, NotThisReason::skip);
    EXPECT_EQ(lastRefineBody()->value("not_this").toObject().value("pick_id"), "");
    refuseRefine(422);
    // The title identifies the pick in words, so the fallback works without an id.
    EXPECT_EQ(lastRefineBody()->value("message"), QStringLiteral("not the ") + shownTitle(blank));
}

TEST_F(BuyerSurfaceChatTest, BringingASetAsidePickBack)
{
    BuyerRefineResponse back = refineOf("rerank");
    back.pickIds = QStringList{kHearth, kElectra, kNordic};
    struct Row {
        const char* name;
        int status;
        bool setAside;
        QList<Line> lines;
        QStringList picks;
        std::optional<QString> selected;
        int direction;
    };
    const Line asked{Role::user, "Bring back the Nordic Pour Kettle", {}};
    const Line cannot{Role::agent, "That one can’t be brought back now. Ask for it in the chat.", {}};
    // A 422 or 404 is final and the user is sent to the chat. A failed connection restores the
    // set-aside, so it can be tried again. The direction stays at -1 from the earlier move to the
    // neighbour, even when the pick comes back and is selected.
    const Row rows[] = {
        {"refused", 422, false, {asked, cannot}, {kHearth, kElectra}, kElectra, -1},
        {"gone", 404, false, {asked, cannot}, {kHearth, kElectra}, kElectra, -1},
        {"failed",
         0,
         true,
         {asked, {Role::agent, "I couldn’t bring it back. Try again in a moment.", {}}},
         {kHearth, kElectra},
         kElectra,
         -1},
        {"brought back", 200, false, {asked}, {kHearth, kElectra, kNordic}, kNordic, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready();
        const CommerceBuyerPick nordic = pickOf(withPicks, kNordic);
        surface->open(nordic);
        surface->notThis(nordic, NotThisReason::price);
        BuyerRefineResponse kept = refineOf("rerank");
        // Leaves the pick out, so it stays set aside and bringBack() has something to undo.
        kept.pickIds = QStringList{kHearth, kElectra};
        answerRefine(kept);
        ASSERT_EQ(surface->setAside(), nordic);
        const qsizetype from = surface->chat().size();

        surface->bringBack();
        // Cleared at once, before the reply; a second bringBack() then sends nothing, and the
        // count stays at two, the set-aside and its undo.
        EXPECT_FALSE(surface->setAside());
        // The undo is sent with the reason skip, although the pick was set aside for its price.
        EXPECT_EQ(lastRefineBody()->value("not_this").toObject(),
                  (QJsonObject{{"pick_id", kNordic}, {"reason", "skip"}, {"undo", true}}));
        EXPECT_EQ(lastRefineBody()->value("page").toObject().value("pick_ids").toArray(),
                  (QJsonArray{kHearth, kElectra}));
        surface->bringBack();
        EXPECT_EQ(net->calls("POST", kRefinePath).size(), 2);
        if (row.status == 200)
            answerRefine(back);
        else
            refuseRefine(row.status);
        EXPECT_FALSE(surface->isSending());
        EXPECT_EQ(surface->setAside().has_value(), row.setAside);
        EXPECT_EQ(linesSince(from), row.lines);
        EXPECT_EQ(shownIDs(), row.picks);
        EXPECT_EQ(surface->selectedPickID(), row.selected);
        EXPECT_EQ(surface->pageDirection(), row.direction);
    }
}

TEST_F(BuyerSurfaceChatTest, AskingAPersonDraftsAMessageAndSaysHowItWent)
{
    makeSurface(suggestionS1(), QStringLiteral("socks"));
    CommerceBuyerPickPerson ann;
    // The draft greets by the first word of the name, without the spaces around it; the raw name
    // is still handed on with the draft.
    ann.name = QStringLiteral("  Ann  Lee ");
    const QString draft = QStringLiteral("Hey Ann, what would you get for socks?");
    // The flag beside the app tells whether the person was found in the address book; without an
    // app no draft opened and the line has no second text.
    const struct {
        DraftOpened opened;
        Line said;
    } rows[] = {
        {{DraftApp::texting, true},
         {Role::agent, "Drafted in KDE Connect: “" + draft + "” You press Send.", "Draft opened in KDE Connect"}},
        {{DraftApp::mail, true},
         {Role::agent, "Drafted in your mail app: “" + draft + "” You press Send.", "Draft opened in your mail app"}},
        // Not in the address book: the draft has no recipient, and the line says who still has to be added.
        {{DraftApp::mail, false},
         {Role::agent,
          "Drafted in your mail app: “" + draft
              + "” Ann isn’t in your address book: add who it goes to there, then press Send.",
          "Draft opened in your mail app"}},
        {{std::nullopt, false},
         {Role::agent,
          "No app on this computer opened the draft. Pair your phone with KDE Connect, or set a default mail app.",
          {}}},
    };
    for (const auto& row : rows) {
        surface->askPerson(ann);
        ASSERT_EQ(drafts.size(), 1);
        EXPECT_EQ(drafts.first().name, ann.name);
        EXPECT_EQ(drafts.first().text, draft);
        const qsizetype from = surface->chat().size();
        // Taking the draft out empties the list, which the size check of the next round relies on.
        drafts.takeFirst().done(row.opened);
        EXPECT_EQ(linesSince(from), QList<Line>{row.said});
    }
    CommerceBuyerPickPerson blank;
    blank.name = QStringLiteral("  ");
    surface->askPerson(blank);
    // A name of two spaces has no word to greet by, so it is used as it stands: the three spaces
    // are the greeting's own plus those two.
    EXPECT_EQ(drafts.first().text, QStringLiteral("Hey   , what would you get for socks?"));

    // An outcome after the window closed writes nothing.
    const qsizetype from = surface->chat().size();
    // The draft's outcome is still outstanding at this point, so it arrives at a stopped model.
    surface->stop();
    drafts.takeFirst().done({DraftApp::mail, true});
    EXPECT_EQ(surface->chat().size(), from);
    EXPECT_TRUE(net->calls().isEmpty());
}

} // namespace
} // namespace orvane
