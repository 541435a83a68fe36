/*
 * Sends messages from the buyer window's chat field by mouse, clipboard and keyboard, and checks
 * which texts go to the agent and which are held back with a notice. The outcome is read from the
 * column's widgets, from the state that shown() returns and from the POST calls the fake network
 * has recorded. openReady() comes before focusComposer(), and both come before the first
 * replaceBy(), which sends its keys to the editor found in the view.
 */
#include "BuyerWindowFixture.h"

#include "buyer/BuyerChatColumn.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QMimeData>
#include <QTest>

namespace orvane {
namespace {

using namespace testing;

// Words as a user would paste them, `size` code units in all.
QString pasted(qsizetype size)
{
    // Whole 34-unit phrases are added until the size is reached, so the text may overshoot and
    // truncate() makes it exact. At 100000 units, 2941 full phrases cover 99994 and the last six
    // units are "which ", which leaves a space at the end.
    QString text;
    while (text.size() < size)
        text += QStringLiteral("which kettle boils fastest on gas ");
    text.truncate(size);
    return text;
}

class BuyerChatEntryTest : public BuyerWindowFixture {
protected:
    BuyerChatColumn* column() const { return view()->findChild<BuyerChatColumn*>(); }

    // Through the window: a click into the field, then the keys.
    void focusComposer()
    {
        QWidget* window = controller->window();
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        BuyerComposerEdit* editor = column()->editor();
        // In a Qt scroll area the viewport takes the mouse events, so the click is aimed there,
        // yet the focus must end up on the editor itself.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, editor->viewport()->rect().center());
        ASSERT_EQ(QApplication::focusWidget(), editor);
    }

    void replaceBy(const QString& text)
    {
        // Select all first, so that the paste replaces the old text instead of joining it. The
        // clipboard has to be filled before Ctrl+V.
        BuyerComposerEdit* editor = column()->editor();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QApplication::clipboard()->setText(text);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    }

    qsizetype refines() const { return net->calls("POST", kRefinePath).size(); }
};

TEST_F(BuyerChatEntryTest, AHugePasteStaysWholeSaysTheLimitAndIsNotSent)
{
    openReady();
    focusComposer();
    const qsizetype lines = shown().chat().size();
    for (const qsizetype size : {50000, 100000}) {
        replaceBy(pasted(size));
        BuyerComposerEdit* editor = column()->editor();
        EXPECT_EQ(editor->toPlainText(), pasted(size)) << size << ": nothing is cut";
        EXPECT_EQ(shown().input(), pasted(size)) << size;
        EXPECT_TRUE(column()->inputNotice()->isVisibleTo(column())) << size;
        // The count in the notice is taken after trimming: 50000 stays 50,000, but the 100000-unit
        // paste ends in a space and is reported as 99,999.
        EXPECT_EQ(column()->inputNotice()->text(), QStringLiteral("Your message is %1 characters long; keep it to "
                                                                  "2,000 or fewer.")
                                                       .arg(QLocale().toString(pasted(size).trimmed().size())))
            << size;
        EXPECT_FALSE(column()->sendKey()->isEnabled()) << size;
        // Return is a second way to send beside the disabled key, so it is tried on its own.
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(refines(), 0) << size;
        EXPECT_EQ(shown().chat().size(), lines) << size << ": no bubble";
        EXPECT_EQ(editor->toPlainText(), pasted(size)) << size << ": the text stays for the user to mend";
    }

    // Cut back to something the agent takes, it goes.
    replaceBy(QStringLiteral("which is lightest"));
    EXPECT_FALSE(column()->inputNotice()->isVisibleTo(column()));
    QTest::keyClick(column()->editor(), Qt::Key_Return);
    EXPECT_EQ(refines(), 1);
    EXPECT_EQ(shown().chat().last().text, QStringLiteral("which is lightest"));
}

TEST_F(BuyerChatEntryTest, APasteFromAnEmptyClipboardKeepsTheTextAndTheWindow)
{
    openReady();
    focusComposer();
    replaceBy(QStringLiteral("which is lightest"));
    // A clipboard whose owner went away holds no format at all.
    QApplication::clipboard()->setMimeData(new QMimeData);
    // The clipboard now owns the QMimeData. Nothing is selected here, so a paste that inserted
    // something would lengthen the text in both the editor and the model.
    QTest::keyClick(column()->editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(column()->editor()->toPlainText(), QStringLiteral("which is lightest"));
    EXPECT_EQ(shown().input(), QStringLiteral("which is lightest"));
}

TEST_F(BuyerChatEntryTest, BadInputsSayWhyAndSendNothing)
{
    openReady();
    focusComposer();
    const struct {
        const char* why;
        QString text;
        QString sentence; // empty: it goes
    } cases[] = {
        {"one over the limit", QString(2001, u'a'),
         QStringLiteral("Your message is 2,001 characters long; keep it to 2,000 or fewer.")},
        {"spaces and line breaks only", QStringLiteral("  \n  "), QStringLiteral("Your message is empty; fill it in.")},
        {"a control character", QStringLiteral("cheaper\u0007"),
         QStringLiteral("Your message holds a hidden control character (U+0007); type it again rather than pasting "
                        "it.")},
        {"an escape sequence", QStringLiteral("\u001B[31mcheaper"),
         QStringLiteral("Your message holds a hidden control character (U+001B); type it again rather than pasting "
                        "it.")},
        {"exactly the limit goes", QString(2000, u'a'), {}},
        {"lines and tabs go", QStringLiteral("cheaper\n\tand lighter"), {}},
        {"direction marks go to the agent, which alone reads them", QStringLiteral("\u202Echeaper"), {}},
    };
    for (const auto& c : cases) {
        // Accepted cases raise the count as the table runs, so the check is on the difference.
        const qsizetype before = refines();
        replaceBy(c.text);
        QTest::keyClick(column()->editor(), Qt::Key_Return);
        if (c.sentence.isEmpty()) {
            EXPECT_EQ(refines(), before + 1) << c.why;
            EXPECT_FALSE(column()->inputNotice()->isVisibleTo(column())) << c.why;
            // The request is answered with an action of kNone and settled, so the next case does
            // not start while this turn is still open.
            BuyerRefineResponse none;
            none.action.type = BuyerRefineActionType::kNone;
            ASSERT_TRUE(net->answer("POST", kRefinePath, 200, none.encode()));
            FakePipeline::settle();
            continue;
        }
        EXPECT_EQ(refines(), before) << c.why;
        EXPECT_EQ(column()->inputNotice()->text(), c.sentence) << c.why;
        EXPECT_TRUE(column()->inputNotice()->isVisibleTo(column())) << c.why;
        EXPECT_EQ(shown().input(), c.text) << c.why << ": the text stays";
    }
}

} // namespace
} // namespace orvane
