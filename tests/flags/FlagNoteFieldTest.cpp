/*
 * Drives the note field and the line that shows a sent note with Qt key, mouse and clipboard
 * input. makeField() connects the two callbacks of the field to a Recorded, and the tests then
 * read the text, the notice, the buttons and what was recorded. A change first goes through the
 * length limit; what remains decides whether the notice appears and whether the note can be sent.
 * The field reports sending and cancelling through its callbacks and leaves its own text alone.
 */
#include "flags/FlagNoteField.h"

#include "uikit/OVButtonStyles.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

// What the callbacks of one field reported: the notes in the order they were sent, and the number
// of cancels.
struct Recorded {
    QStringList sent;
    int cancels = 0;
};

// The callbacks keep a reference to `recorded`, so it has to outlive the field. The tests declare
// it first, which makes it the last to be destroyed.
std::unique_ptr<FlagNoteField> makeField(qint64 limit, Recorded& recorded)
{
    auto field = std::make_unique<FlagNoteField>(
        limit, QStringLiteral("Say it"), QStringLiteral("Cancel"),
        [&recorded](const QString& note) { recorded.sent.append(note); }, [&recorded] { ++recorded.cancels; });
    field->resize(320, 120);
    field->show();
    return field;
}

// One key press that types `character` (a whole character, surrogates and all).
void type(QWidget* target, const QString& character)
{
    // QTest::keyClicks works through a string one QChar at a time and would split a surrogate pair
    // over two presses. Here the whole text arrives in a single press, so the limit is applied to
    // it once.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
    QApplication::sendEvent(target, &press);
}

// Goes through the clipboard and Ctrl+V, so the editor's own paste path is tested. The clipboard
// is shared by the whole process and keeps this text afterwards.
void paste(QWidget* target, const QString& text)
{
    QApplication::clipboard()->setText(text);
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
}

TEST(FlagNoteField, EveryChangeIsCutBackToTheLimitByWholeCharacters)
{
    // The letter with its accent is two code points but one character to the user; the flag is two
    // regional indicators, each a surrogate pair.
    const QString eAcute = QStringLiteral("e\u0301");
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // The limit counts code points, but the cut falls between whole characters. With a limit of 5,
    // "abcd" plus the accented letter would be cut between the letter and its mark, so both go and
    // 4 remain. That is below the limit, so no notice shows. With "abc" in front, the mark is the
    // fifth code point and stays.
    const struct {
        const char* why;
        qint64 limit;
        QString pasted;
        QString kept;
        bool notice;
    } cases[] = {
        {"a boundary at the limit keeps exactly the limit", 5, QStringLiteral("abcdefgh"), QStringLiteral("abcde"),
         true},
        {"a combining mark straddling the limit drops its letter", 5, QStringLiteral("abcd") + eAcute + "f",
         QStringLiteral("abcd"), false},
        {"a flag straddling the limit goes whole", 3, QStringLiteral("ab") + flag, QStringLiteral("ab"), false},
        {"a combining mark ending at the limit stays", 5, QStringLiteral("abc") + eAcute,
         QStringLiteral("abc") + eAcute, true},
    };
    for (const auto& c : cases) {
        Recorded recorded;
        auto field = makeField(c.limit, recorded);
        paste(field->editor(), c.pasted);
        EXPECT_EQ(field->text(), c.kept) << c.why;
        // Both sides count UTF-16 units, so they can be compared directly.
        EXPECT_EQ(field->editor()->textCursor().position(), c.kept.size()) << c.why << ": the caret at the end";
        // isVisibleTo() tells whether the notice would show if the field did, which keeps the
        // check independent of the window's state on screen.
        EXPECT_EQ(field->notice()->isVisibleTo(field.get()), c.notice) << c.why;
    }

    // Typed: two letters, then a flag of two regional indicators over a limit of 3.
    Recorded recorded;
    auto field = makeField(3, recorded);
    QTest::keyClicks(field->editor(), QStringLiteral("ab"));
    type(field->editor(), flag);
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    EXPECT_FALSE(field->notice()->isVisibleTo(field.get())) << "2 scalars are below the limit";
}

TEST(FlagNoteField, TypingInTheMiddleKeepsTheCaretWhereTheUserTypes)
{
    Recorded recorded;
    auto field = makeField(5, recorded);
    QTest::keyClicks(field->editor(), QStringLiteral("abcd"));
    QTextCursor caret = field->editor()->textCursor();
    caret.setPosition(1);
    field->editor()->setTextCursor(caret);
    // X makes "aXbcd", which fills the limit of 5. Y makes "aXYbcd", which loses its last letter.
    // The caret must stay behind Y at 3; if it jumped to the end after the cut, the next letter
    // would land in the wrong place.
    QTest::keyClicks(field->editor(), QStringLiteral("XY"));
    EXPECT_EQ(field->text(), QStringLiteral("aXYbc")) << "the tail is cut back";
    EXPECT_EQ(field->editor()->textCursor().position(), 3);
}

TEST(FlagNoteField, NoticeShowsAtExactlyTheLimit)
{
    Recorded recorded;
    auto field = makeField(3, recorded);
    QTest::keyClicks(field->editor(), QStringLiteral("ab"));
    EXPECT_FALSE(field->notice()->isVisibleTo(field.get()));
    QTest::keyClicks(field->editor(), QStringLiteral("c"));
    EXPECT_TRUE(field->notice()->isVisibleTo(field.get()));
    EXPECT_EQ(field->notice()->text(), QStringLiteral("3 characters at most"));
    QTest::keyClicks(field->editor(), QStringLiteral("d"));
    EXPECT_EQ(field->text(), QStringLiteral("abc")) << "typing at the limit has no effect";
    QTest::keyClick(field->editor(), Qt::Key_Backspace);
    // The notice follows the current length and is not a lasting mark: dropping from 3 characters
    // to 2 takes it away.
    EXPECT_FALSE(field->notice()->isVisibleTo(field.get()));
}

TEST(FlagNoteField, LimitZeroTakesNothing)
{
    Recorded recorded;
    auto field = makeField(0, recorded);
    // An empty text already has the length of the limit, so the notice is due before a key is
    // pressed.
    EXPECT_TRUE(field->notice()->isVisibleTo(field.get())) << "from the start";
    EXPECT_EQ(field->notice()->text(), QStringLiteral("0 characters at most"));
    QTest::keyClicks(field->editor(), QStringLiteral("xy"));
    paste(field->editor(), QStringLiteral("pasted"));
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(field->sendButton()->isEnabled());
}

TEST(FlagNoteField, SendsTheTrimmedNoteAndNeverABlankOne)
{
    Recorded recorded;
    auto field = makeField(200, recorded);
    EXPECT_FALSE(field->sendButton()->isEnabled()) << "empty";
    paste(field->editor(), QStringLiteral(" \t\n \u00A0"));
    EXPECT_FALSE(field->sendButton()->isEnabled()) << "blanks only";
    // Tries both ways of sending, because a disabled button alone would not stop the Return key.
    QTest::keyClick(field->editor(), Qt::Key_Return);
    QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(recorded.sent.isEmpty());

    // Removes the blanks pasted before, so that the text compared further down is exactly the next
    // paste.
    field->editor()->clear();
    paste(field->editor(), QStringLiteral("  a\nb \n"));
    EXPECT_TRUE(field->sendButton()->isEnabled());
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(recorded.sent, QStringList{QStringLiteral("a\nb")}) << "inner line breaks stay";
    // The keypad key has its own key code, Key_Enter, separate from Key_Return, and needs its own
    // handling.
    QTest::keyClick(field->editor(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    EXPECT_EQ(recorded.sent, QStringList(3, QStringLiteral("a\nb"))) << "Enter and the button send too";
    // Trimming applies to the copy that is sent. The text in the editor keeps its outer blanks,
    // and closing the field is left to the callback's owner.
    EXPECT_EQ(field->text(), QStringLiteral("  a\nb \n")) << "the field never empties or closes itself";
}

TEST(FlagNoteField, AControlCharacterIsSaidAndKeepsTheNoteFromGoing)
{
    // The notice names the character by its code point in four hex digits. Of the escape sequence
    // only U+001B counts; the "[2J" after it is ordinary text.
    const struct {
        const char* why;
        QString pasted;
        QString notice; // empty: the note goes
    } cases[] = {
        {"BEL", QStringLiteral("wrong\u0007 place"),
         QStringLiteral("The note holds a hidden control character (U+0007); type it again rather than pasting it.")},
        {"an escape sequence", QStringLiteral("\u001B[2Jwrong"),
         QStringLiteral("The note holds a hidden control character (U+001B); type it again rather than pasting it.")},
        {"tabs and line breaks are a note's own", QStringLiteral("wrong\tplace\nreally"), {}},
    };
    for (const auto& c : cases) {
        Recorded recorded;
        auto field = makeField(200, recorded);
        paste(field->editor(), c.pasted);
        // The character is left in place rather than silently removed, so the text on screen is
        // what the notice speaks of.
        EXPECT_EQ(field->text(), c.pasted) << c.why << ": kept as pasted";
        QTest::keyClick(field->editor(), Qt::Key_Return);
        if (c.notice.isEmpty()) {
            EXPECT_EQ(recorded.sent.size(), 1) << c.why;
            // A note that went out has no notice to compare, so the remaining checks are for the
            // refused ones.
            continue;
        }
        EXPECT_TRUE(recorded.sent.isEmpty()) << c.why;
        EXPECT_FALSE(field->sendButton()->isEnabled()) << c.why;
        ASSERT_TRUE(field->notice()->isVisibleTo(field.get())) << c.why;
        EXPECT_EQ(field->notice()->text(), c.notice) << c.why;
    }
}

TEST(FlagNoteField, APasteFromAnEmptyClipboardChangesNothing)
{
    Recorded recorded;
    auto field = makeField(200, recorded);
    paste(field->editor(), QStringLiteral("wrong place"));
    // A clipboard whose owner went away holds no format at all.
    QApplication::clipboard()->setMimeData(new QMimeData);
    QTest::keyClick(field->editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("wrong place"));
}

TEST(FlagNoteField, LineBreakKeysAndEscape)
{
    Recorded recorded;
    auto field = makeField(200, recorded);
    QTest::keyClicks(field->editor(), QStringLiteral("a"));
    // Shift or Alt with Return breaks the line where Return alone would send, so an empty list of
    // sent notes is checked along with the text.
    QTest::keyClick(field->editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field->editor(), QStringLiteral("b"));
    QTest::keyClick(field->editor(), Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(field->editor(), QStringLiteral("c"));
    EXPECT_EQ(field->text(), QStringLiteral("a\nb\nc"));
    EXPECT_TRUE(recorded.sent.isEmpty());

    QTest::keyClick(field->editor(), Qt::Key_Escape);
    EXPECT_EQ(recorded.cancels, 1);
    // Sent to the button instead of the editor, since Escape has to work wherever the focus is
    // inside the field.
    QTest::keyClick(field->sendButton(), Qt::Key_Escape);
    EXPECT_EQ(recorded.cancels, 2) << "from the buttons too";
    QTest::mouseClick(field->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(recorded.cancels, 3);
    EXPECT_EQ(field->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(recorded.sent.isEmpty());
}

TEST(FlagNoteField, GrowsFromOneLineToFourThenScrolls)
{
    Recorded recorded;
    auto field = makeField(200, recorded);
    // Empties the editor, types the given number of one-letter lines and returns the resulting
    // height. Breaks go between lines, so 3 lines take 2 of them and 0 lines leave the editor
    // empty.
    const auto heightWithLines = [&](int lines) {
        field->editor()->clear();
        for (int i = 0; i < lines; ++i) {
            if (i > 0)
                QTest::keyClick(field->editor(), Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(field->editor(), QStringLiteral("x"));
        }
        return field->editor()->height();
    };
    const int one = heightWithLines(1);
    const int three = heightWithLines(3);
    const int four = heightWithLines(4);
    const int six = heightWithLines(6);
    EXPECT_GT(three, one);
    EXPECT_GT(four, three);
    // Equal heights mean that growth stops at four lines, and further lines have to be scrolled
    // to.
    EXPECT_EQ(six, four);
    // Runs after the six-line case, so it also shows that the editor shrinks back once its text is
    // gone.
    EXPECT_EQ(heightWithLines(0), one) << "an empty field is one line tall";
}

TEST(FlagNoteField, TakesFocusWhenShownAndNamesItself)
{
    Recorded recorded;
    auto field = makeField(200, recorded);
    QApplication::setActiveWindow(field.get());
    // Qt reports a focus widget only while one of the application's windows is active. Without
    // this wait the next check could run too early and find none.
    ASSERT_TRUE(QTest::qWaitForWindowActive(field.get()));
    EXPECT_EQ(QApplication::focusWidget(), field->editor());
    EXPECT_EQ(field->editor()->accessibleName(), QStringLiteral("What is wrong, in your own words"));
    EXPECT_EQ(field->editor()->placeholderText(), QStringLiteral("Say it"));
}

TEST(FlagNotedLine, ShowsTheNoteOrTheLabel)
{
    // An empty note is still a note and gives empty quotation marks; the label takes its place
    // only when the note is absent.
    const struct {
        std::optional<QString> note;
        QString text;
    } cases[] = {
        {QStringLiteral("Met once at a conference"), QStringLiteral("Noted: \u201CMet once at a conference\u201D")},
        {QString(), QStringLiteral("Noted: \u201C\u201D")},
        {std::nullopt, QStringLiteral("Noted: Too far")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notedLineText(QStringLiteral("Too far"), c.note), c.text);
        // The widget must show the same text as the free function, so both are held to one table.
        EXPECT_EQ(FlagNotedLine(QStringLiteral("Too far"), c.note).text(), c.text);
    }
}

} // namespace
} // namespace orvane
