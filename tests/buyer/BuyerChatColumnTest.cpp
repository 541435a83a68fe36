/*
 * Checks the chat column beside the picks, from its rules to its scrolling. The rules for
 * suggestions, scroll targets, fitting and sending are plain functions checked by table; the
 * column tests then build the widget over the surface model and follow both directions, typing and
 * clicks into the model and model changes back into rows, question block and composer. Replies are
 * either applied directly or answered through the fake network. Layout and scrolling finish over
 * several event rounds, so positions are read after settling or by waiting.
 */
#include "buyer/BuyerChatColumn.h"
#include "commerce/BuyerRefineResponse.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "BuyerSurfaceTurns.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;
using Role = BuyerSurfaceModel::ChatMessage::Role;
using Screen = BuyerSurfaceModel::Screen;
using Target = BuyerChatScrollTarget;

// A missing brand and an empty one are kept apart here, because both must lead to no "not ..."
// suggestion. The number makes the id and the title distinct.
CommerceBuyerPick pickOfBrand(int n, std::optional<QString> brand)
{
    CommerceBuyerPick pick;
    pick.candidateId = QStringLiteral("p%1").arg(n);
    pick.product = CommerceBuyerPickProduct{};
    pick.product->title = QStringLiteral("Kettle %1").arg(n);
    pick.product->brand = std::move(brand);
    return pick;
}

// The words said in the chat and the question asked are separate fields, which lets a test make
// them equal, different, or leave one empty.
BuyerRefineResponse question(const QString& said, const QString& asked, const QStringList& options)
{
    BuyerRefineResponse reply;
    reply.reply = said;
    reply.action.type = QString(BuyerRefineActionType::kQuestion);
    reply.action.text = asked;
    reply.action.options = QList<BuyerRefineOption>{};
    for (const QString& option : options)
        reply.action.options->append(BuyerRefineOption{option});
    return reply;
}

// A label that wraps learns its height only once its width is set, which asks for another layout,
// so one round of events is not enough.
void settle(QWidget& widget)
{
    widget.show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// No picks give no suggestions. Several picks on a list screen give the comparing ones, and a
// single pick or the detail screen gives the ones about one product.
TEST(BuyerChatDerivations, Suggestions)
{
    const QStringList several{"cheaper", "which is lightest"};
    const QStringList single{"will it go on sale?", "how do returns work?"};
    const auto brand = pickOfBrand(1, QStringLiteral("Fellow"));
    const auto noBrand = pickOfBrand(2, std::nullopt);
    const auto emptyBrand = pickOfBrand(3, QString());
    struct Row {
        QList<CommerceBuyerPick> picks;
        Screen screen;
        QStringList expected;
    };
    // The brand to exclude comes from the first pick alone: with an unbranded pick first, the
    // Fellow further down adds nothing, and an empty brand counts as none.
    const Row rows[] = {
        {{}, Screen::forYou, {}},
        {{}, Screen::detail, {}},
        {{brand, noBrand}, Screen::forYou, several + QStringList{"not Fellow"}},
        {{brand, noBrand}, Screen::all, several + QStringList{"not Fellow"}},
        {{noBrand, brand}, Screen::all, several},
        {{emptyBrand, brand}, Screen::forYou, several},
        {{brand, noBrand}, Screen::detail, single},
        {{brand}, Screen::forYou, single},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected.join('|').toStdString());
        EXPECT_EQ(chatSuggestions(row.picks, row.screen), row.expected);
    }
}

TEST(BuyerChatDerivations, FirstFittingScrollTargetAndSendKey)
{
    // Returns the index of the first width that fits: of 300, 260 and 60 in a space of 250 that is
    // index 2. If none fits, the last index is returned, so the narrowest form is still used, and
    // -1 stands for an empty list.
    EXPECT_EQ(firstFitting({200, 120, 60}, 250), 0);
    EXPECT_EQ(firstFitting({300, 120, 60}, 250), 1);
    EXPECT_EQ(firstFitting({300, 260, 60}, 250), 2);
    EXPECT_EQ(firstFitting({300, 280, 260}, 250), 2);
    EXPECT_EQ(firstFitting({}, 250), -1);

    // The state is the line count, then whether a message is out, then whether a question waits.
    // The target follows from what changed between two states, not from the newer one alone.
    struct Row {
        BuyerChatScrollState before, after;
        Target target;
    };
    // A waiting question takes priority over a new line, and so does the thinking line when a turn
    // starts. A chat that shrinks, here from 3 lines to 0, scrolls nowhere.
    const Row rows[] = {
        {{2, false, true}, {3, false, true}, Target::question}, // a new line while a question waits
        {{2, false, false}, {3, false, false}, Target::lastMessage},
        {{2, false, false}, {3, true, false}, Target::thinking}, // a turn starts with the user's line
        {{3, true, false}, {3, false, false}, Target::none},     // a turn ends without a line
        {{3, false, false}, {3, false, true}, Target::question}, // a question alone: its answers come into view
        {{3, false, true}, {3, false, true}, Target::none},      // the same question, nothing new
        {{3, false, false}, {0, false, false}, Target::none},
    };
    for (const Row& row : rows)
        EXPECT_EQ(chatScrollTarget(row.before, row.after), row.target) << row.after.count << row.after.sending;

    // Spaces and tabs are trimmed before the test for emptiness but a line break is not, so "\n"
    // passes this rule. A message already out blocks sending whatever the text.
    EXPECT_FALSE(chatInputSendable(QStringLiteral("   "), false));
    EXPECT_FALSE(chatInputSendable(QStringLiteral(" \t "), false));
    EXPECT_TRUE(chatInputSendable(QStringLiteral("\n"), false));
    EXPECT_FALSE(chatInputSendable(QStringLiteral("cheaper"), true));
}

TEST(BuyerChatRows, TextsByRolePlainAndSelectableButLogLines)
{
    // The agent's own text is empty, so no paragraph is made for it, and the two empty steps are
    // dropped. What is left is the step with its dot, then the page change with its arrow.
    const auto agent = BuyerSurfaceModel::ChatMessage::make(Role::agent, QString(), QStringLiteral("3 picks"),
                                                            {QString(), QStringLiteral("Searched kettles"), QString()});
    BuyerChatRow agentRow(agent);
    EXPECT_EQ(agentRow.texts(), (QStringList{"· Searched kettles", "↗ 3 picks"}));

    BuyerChatRow user(BuyerSurfaceModel::ChatMessage::make(Role::user, QStringLiteral("<b>x</b>")));
    ASSERT_EQ(user.paragraphs().size(), 1);
    EXPECT_EQ(user.paragraphs().first()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_TRUE(user.paragraphs().first()->isSelectable());

    // A log line shows its time before its text, and neither label takes part in text selection,
    // unlike the paragraph of a user's message above.
    BuyerChatRow log(BuyerSurfaceModel::ChatMessage::make(Role::log, QStringLiteral("Price checked"), {}, {},
                                                          QStringLiteral("14:02")));
    EXPECT_EQ(log.texts(), (QStringList{"14:02", "Price checked"}));
    for (QLabel* label : log.labels())
        EXPECT_EQ(label->textInteractionFlags(), Qt::NoTextInteraction);

    // An agent message with no text, steps or page change yields an empty row instead of a blank
    // paragraph.
    BuyerChatRow empty(BuyerSurfaceModel::ChatMessage::make(Role::agent, QString()));
    EXPECT_TRUE(empty.texts().isEmpty());
}

class BuyerChatColumnTest : public BuyerSurfaceTurnsFixture {
protected:
    // The width of 300 is what makes long lines and answers wrap in the tests below; the column is
    // settled so that its sizes can be read at once.
    std::unique_ptr<BuyerChatColumn> shownColumn()
    {
        auto column = std::make_unique<BuyerChatColumn>(surface.get());
        column->resize(300, 700);
        settle(*column);
        return column;
    }
};

// While the surface is still loading there is no suggestion row and the composer is disabled. Once
// ready, clicking a suggestion sends its text as a message, and the buttons wait until the turn is
// over.
TEST_F(BuyerChatColumnTest, SuggestionsShowOnlyWhenReadyAndWaitWhileSending)
{
    fresh();
    auto loading = shownColumn();
    EXPECT_EQ(loading->suggestionRow(), nullptr);
    EXPECT_FALSE(loading->editor()->isEnabled());
    // The column works on the fixture's surface through a raw pointer, so it is destroyed before
    // the fixture is set up again.
    loading.reset();

    ready();
    auto column = shownColumn();
    ASSERT_NE(column->suggestionRow(), nullptr);
    const QList<QAbstractButton*> buttons = column->suggestionRow()->buttons();
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("cheaper"));
    EXPECT_TRUE(column->editor()->isEnabled());

    buttons.first()->click();
    ASSERT_TRUE(surface->isSending());
    EXPECT_EQ(surface->chat().last().text, QStringLiteral("cheaper"));
    // The row is asked for again after the click, since the buttons fetched before it may have
    // been replaced when the column refreshed.
    for (QAbstractButton* button : column->suggestionRow()->buttons())
        EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(column->thinking()->isVisible());
}

TEST_F(BuyerChatColumnTest, SuggestionsTooWideForTheColumnDropFromTheEnd)
{
    ready();
    auto column = shownColumn();
    BuyerChatButtonFlow* row = column->suggestionRow();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->buttons().size(), 3);
    // The row's natural width holds all three buttons exactly, so one pixel less must drop the
    // last one. At the first button's width one is left, and at half of that the first still
    // stays: the row does not become empty.
    const int all = row->sizeHint().width();
    const int first = row->buttons().first()->sizeHint().width();
    row->resize(all, row->heightForWidth(all));
    EXPECT_EQ(row->shownButtons().size(), 3);
    row->resize(all - 1, 40);
    EXPECT_EQ(row->shownButtons().size(), 2);
    row->resize(first, 40);
    EXPECT_EQ(row->shownButtons().size(), 1);
    row->resize(first / 2, 40);
    EXPECT_EQ(row->shownButtons().size(), 1);
}

// Typing reaches the model at once, and the send key follows the trimmed text. Return sends and
// empties both the model's input and the editor, while Shift+Return adds a line break.
TEST_F(BuyerChatColumnTest, SendKeyFollowsTheTrimmedInputAndReturnSends)
{
    ready();
    auto column = shownColumn();
    BuyerComposerEdit* editor = column->editor();
    const qsizetype lines = surface->chat().size();

    QTest::keyClicks(editor, QStringLiteral("   "));
    EXPECT_EQ(surface->input(), QStringLiteral("   "));
    EXPECT_FALSE(column->sendKey()->isEnabled());
    editor->setPlainText(QStringLiteral("\t"));
    EXPECT_FALSE(column->sendKey()->isEnabled());

    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(surface->input(), QStringLiteral("\n"));
    ASSERT_TRUE(column->sendKey()->isEnabled());
    // The key is enabled for a lone line break, as in the rule above, yet the click adds no chat
    // line and starts no turn: the model makes its own check when it sends.
    column->sendKey()->click();
    EXPECT_EQ(surface->chat().size(), lines);
    EXPECT_FALSE(surface->isSending());

    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("under 80"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(surface->chat().last().text, QStringLiteral("under 80"));
    EXPECT_EQ(surface->input(), QString());
    EXPECT_EQ(editor->toPlainText(), QString());
    EXPECT_FALSE(column->sendKey()->isEnabled());
}

// A quote changes the model from outside the column. The editor must take over the text, put the
// cursor behind it so that typing continues there, and take the focus.
TEST_F(BuyerChatColumnTest, AQuoteShowsWithTheCursorAtTheEndAndTakesTheFocusOnce)
{
    ready();
    auto column = shownColumn();
    // A widget gets the real focus only in an active window, and the focus checks below depend on
    // it.
    QApplication::setActiveWindow(column.get());
    EXPECT_FALSE(column->inputFocused());
    surface->quote(QStringLiteral("Pour-over spout"));
    QApplication::processEvents();
    BuyerComposerEdit* editor = column->editor();
    EXPECT_EQ(editor->toPlainText(), surface->input());
    EXPECT_TRUE(editor->toPlainText().contains(QStringLiteral("Pour-over spout")));
    EXPECT_EQ(editor->textCursor().position(), editor->toPlainText().size());
    EXPECT_TRUE(column->inputFocused());
    EXPECT_EQ(column->focusWidget(), editor);

    // A column made after the request starts unfocused.
    auto later = std::make_unique<BuyerChatColumn>(surface.get());
    // The model's focus counter is already above zero when this column is made. It must count from
    // the value it finds, or each rebuilt column would take the focus for an old request.
    settle(*later);
    EXPECT_FALSE(later->inputFocused());
    EXPECT_NE(later->focusWidget(), later->editor());
}

// Four lines fit without a scroll range; the fifth leaves the shown lines at four and opens one
// instead.
TEST_F(BuyerChatColumnTest, TheComposerGrowsToFourLinesThenScrolls)
{
    ready();
    auto column = shownColumn();
    BuyerComposerEdit* editor = column->editor();
    // Measured while the editor is empty, which gives the unit for the growth check below. Its
    // padding is included, so four lines are compared with three of these heights rather than
    // four.
    const int oneLine = editor->height();
    surface->setInput(QStringLiteral("1\n2\n3\n4"));
    settle(*column);
    EXPECT_EQ(editor->shownLines(), 4);
    EXPECT_GT(editor->height(), 3 * oneLine);
    EXPECT_EQ(editor->verticalScrollBar()->maximum(), 0);
    surface->setInput(QStringLiteral("1\n2\n3\n4\n5"));
    settle(*column);
    EXPECT_EQ(editor->shownLines(), 4);
    EXPECT_GT(editor->verticalScrollBar()->maximum(), 0);
}

// When the reply already says the question word for word, the block leaves its text out so that it
// is not read twice, and shows the answers alone. In the second case the two differ, so the
// question has its own text.
TEST_F(BuyerChatColumnTest, QuestionTextHidesWhenTheChatSaysItAndAnswersWaitWhileSending)
{
    ready();
    auto column = shownColumn();
    surface->apply(question(QStringLiteral("Which size?"), QStringLiteral("Which size?"), {"1 L", "0.6 L"}), false);
    ASSERT_NE(column->questionBlock(), nullptr);
    EXPECT_EQ(column->questionBlock()->questionText(), nullptr);

    surface->apply(
        question(QStringLiteral("Got it."), QStringLiteral("Stovetop or electric?"), {"Stovetop", "Electric"}), false);
    // Fetched again because a new question may come with a new block.
    BuyerChatQuestion* block = column->questionBlock();
    ASSERT_NE(block->questionText(), nullptr);
    EXPECT_EQ(block->questionText()->text(), QStringLiteral("Stovetop or electric?"));
    const QList<QAbstractButton*> answers = block->answers()->buttons();
    ASSERT_EQ(answers.size(), 2);

    // An answer is sent as an ordinary message with its own text, and the remaining answers are
    // disabled while it is out, so a second click cannot answer twice.
    answers.at(1)->click();
    EXPECT_EQ(surface->chat().last().text, QStringLiteral("Electric"));
    ASSERT_TRUE(surface->isSending());
    for (QAbstractButton* button : column->questionBlock()->answers()->buttons())
        EXPECT_FALSE(button->isEnabled());
}

// An answer wider than the column must wrap inside its button and make the button, the flow and
// the block taller, rather than be cut off or run past the edge.
TEST_F(BuyerChatColumnTest, AnAnswerTooLongForTheColumnWrapsWhole)
{
    ready();
    auto column = shownColumn();
    const QString longAnswer = QStringLiteral(
        "Electric, with a keep-warm setting and a temperature dial for green tea");
    surface->apply(question(QStringLiteral("Got it."), QStringLiteral("Stovetop or electric?"),
                            {QStringLiteral("Stovetop"), longAnswer}),
                   false);
    settle(*column);
    ASSERT_NE(column->questionBlock(), nullptr);
    BuyerChatButtonFlow* flow = column->questionBlock()->answers();
    const QList<QAbstractButton*> answers = flow->buttons();
    ASSERT_EQ(answers.size(), 2);
    // A precondition of the test itself: with a font in which the answer fitted on one line, the
    // checks below would prove nothing.
    ASSERT_GT(answers.at(1)->sizeHint().width(), flow->width()) << "the answer must not fit on one line";

    // Stacked; the long one as wide as the column and as tall as its wrapped lines, the short one unchanged.
    QAbstractButton* wrapped = answers.at(1);
    EXPECT_EQ(answers.at(0)->size(), answers.at(0)->sizeHint());
    EXPECT_LE(wrapped->geometry().right(), flow->rect().right());
    // More than two line heights, so the text really wrapped; a single line with padding is not
    // meant to reach this.
    EXPECT_GT(wrapped->height(), 2 * QFontMetrics(wrapped->font()).height());
    EXPECT_LE(wrapped->geometry().bottom(), flow->rect().bottom());
    EXPECT_GE(column->questionBlock()->height(), flow->geometry().bottom()) << "the block holds every line";

    // The whole wrapped capsule takes the click: near its last line, through the window.
    QTest::mouseClick(column->windowHandle(), Qt::LeftButton, {},
                      wrapped->mapTo(column.get(), QPoint(wrapped->width() / 2, wrapped->height() - 8)));
    QApplication::processEvents();
    EXPECT_EQ(surface->chat().last().text, longAnswer);
}

// QPointer turns null when its row is deleted, so a column that rebuilt its rows would fail even
// if a new row happened to get an old address. Keeping the rows also keeps what the user has
// selected in them.
TEST_F(BuyerChatColumnTest, RowsAreAppendedNotRebuilt)
{
    ready();
    auto column = shownColumn();
    const qsizetype before = surface->chat().size();
    ASSERT_EQ(column->rows().size(), before);
    QList<QPointer<BuyerChatRow>> kept;
    for (BuyerChatRow* row : column->rows())
        kept << row;
    surface->appendLog(QStringLiteral("Checked prices"), QDateTime::currentDateTimeUtc());
    ASSERT_EQ(column->rows().size(), before + 1);
    for (qsizetype i = 0; i < kept.size(); ++i)
        EXPECT_EQ(column->rows().at(i), kept.at(i).data());
    EXPECT_EQ(column->rows().last()->texts().last(), QStringLiteral("Checked prices"));
}

// Adds wrapping lines until the chat overflows, and checks after each that the newest is in view.
// Afterwards the user scrolls up, and a later layout must not pull the view down again.
TEST_F(BuyerChatColumnTest, TheNewestLineScrollsWhollyIntoViewAboveTheSuggestions)
{
    ready();
    auto column = shownColumn();
    ASSERT_NE(column->suggestionRow(), nullptr);
    QWidget* viewport = column->scrollArea()->viewport();
    QScrollBar* bar = column->scrollArea()->verticalScrollBar();
    const QString longLine = QStringLiteral("Checked the price at every store that stocks it, twice over, and the "
                                            "cheapest one also ships for free within two days of the order. ");
    // Lines that wrap once laid out, one after the other: each time the newest is whole on screen, and once the
    // chat overflows the view ends on it.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        surface->appendLog(longLine + QString::number(i), QDateTime::currentDateTimeUtc());
        BuyerChatRow* newest = column->rows().last();
        // The scroll takes time and the row's height settles after it is added, so the position is
        // polled, with events processed on each try.
        ASSERT_TRUE(waitUntil([&] {
            QApplication::processEvents();
            const int top = newest->mapTo(viewport, QPoint(0, 0)).y();
            const int bottom = newest->mapTo(viewport, QPoint(0, newest->height())).y();
            const bool overflowing = bar->maximum() > 0;
            // The row must lie wholly inside the viewport and, once there is something to scroll,
            // end within its last 40 px. In a viewport 500 high, its bottom must therefore be
            // above 460 and at most 500.
            return top >= 0 && bottom <= viewport->height() && (!overflowing || bottom > viewport->height() - 40);
        })) << "bottom "
            << newest->mapTo(viewport, QPoint(0, newest->height())).y() << " of " << viewport->height();
        EXPECT_EQ(newest->texts().last(), longLine + QString::number(i));
    }
    EXPECT_GT(bar->maximum(), 0) << "the chat overflowed";
    // Where the view ends the suggestions begin, below it, not over it.
    const QPoint chips = column->suggestionRow()->mapTo(column.get(), QPoint(0, 0));
    // Both positions are mapped to the column, since the viewport and the suggestion row have
    // different parents and their own coordinates cannot be compared.
    EXPECT_GE(chips.y(), viewport->mapTo(column.get(), QPoint(0, viewport->height())).y());

    // Scrolled up by the user, the view stays where he left it when a layout settles.
    QWheelEvent up(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(0, 200), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle delta of 120 is one notch of the wheel upwards. The event is sent to the viewport,
    // where a real wheel event over the chat would arrive.
    QApplication::sendEvent(viewport, &up);
    const int left = bar->value();
    ASSERT_LT(left, bar->maximum());
    // Ten pixels less in height cause a new layout without any new message, which is the case that
    // must leave the user's position alone.
    column->resize(300, 690);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // Waits longer than a scroll takes, so that one wrongly started by the resize would have
    // reached the end before the check.
    QTest::qWait(BuyerChatColumn::kScrollMs + 50);
    EXPECT_LT(bar->value(), bar->maximum());
}

// Turns as they go in the window: each message sent, "Thinking…" while it is out, then its reply; the last one asks a
// question. Its answers end whole in view, above the suggestions, and so does the newest line after an answer.
TEST_F(BuyerChatColumnTest, TheQuestionsAnswersAndTheLineAfterThemScrollIntoView)
{
    ready();
    auto column = shownColumn();
    column->resize(300, 560);
    settle(*column);
    QWidget* viewport = column->scrollArea()->viewport();
    // Waits until exactly one request is out before answering, so a reply cannot go to the wrong
    // turn, and lets the pipeline finish so that the reply has reached the surface on return.
    const auto reply = [&](const BuyerRefineResponse& r) {
        ASSERT_TRUE(waitUntil([&] { return net->pending("POST", kRefinePath) == 1; }));
        ASSERT_TRUE(net->answer("POST", kRefinePath, 200, r.encode()));
        FakePipeline::settle();
    };
    const auto said = [](const QString& text) {
        BuyerRefineResponse r;
        r.action.type = QString(BuyerRefineActionType::kNone);
        r.reply = text;
        return r;
    };
    // Asks just for the whole widget to be inside the viewport, not for it to be at the end,
    // because the answers and a new line may each have something below them.
    const auto wholeInView = [&](QWidget* widget) {
        return waitUntil([&] {
            QApplication::processEvents();
            const int top = widget->mapTo(viewport, QPoint(0, 0)).y();
            const int bottom = widget->mapTo(viewport, QPoint(0, widget->height())).y();
            return top >= 0 && bottom <= viewport->height();
        });
    };
    for (const QString& text :
         {QStringLiteral("cheaper"), QStringLiteral("which is lightest"), QStringLiteral("will it go on sale?")}) {
        // Each turn is answered before the next message is sent. The long replies fill the shorter
        // column, so the question that follows has to be scrolled to.
        surface->send(text);
        reply(said(QStringLiteral("The Brightcell is $10 under the Voltra; the Kestrel costs the most, and it ships a "
                                  "day later than the other two.")));
    }
    surface->send(QStringLiteral("help me choose"));
    // The reply has no spoken text, so the turn ends with a question and no new chat line; the
    // block itself has to trigger the scroll.
    reply(question(QString(), QStringLiteral("Will it mostly travel in a bag, or stay on a desk?"),
                   {"In a bag", "On a desk"}));
    ASSERT_NE(column->questionBlock(), nullptr);
    EXPECT_TRUE(wholeInView(column->questionBlock()->answers())) << "the answers";

    column->questionBlock()->answers()->buttons().first()->click();
    BuyerRefineResponse reranked = said(QStringLiteral("For a bag, lighter wins: the Brightcell first, then the "
                                                       "Voltra, and the Kestrel last since it weighs twice as much."));
    reranked.pageChange = QStringLiteral("Lightest first");
    // A new order ends the question: the block goes in the same reply that adds the line.
    reranked.action.type = QString(BuyerRefineActionType::kRerank);
    // The ids are the ones already shown, so the turn ends as a new order without bringing in
    // other picks.
    reranked.pickIds = shownIDs();
    reply(reranked);
    // The block's removal and the new row change the chat's height in one step, so a target worked
    // out from the old layout would miss the row. The wait ends only when the row is wholly
    // visible.
    EXPECT_TRUE(wholeInView(column->rows().last())) << "the line after the answer";
}

} // namespace
} // namespace orvane
