#include "canvas/BuyBar.h"
#include "canvas/CanvasKeyRouter.h"
#include "canvas/CanvasWindowView.h"
#include "shell/AppDelegate.h"
#include "uikit/KbdChip.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "FakeAlertPresenter.h"
#include "FakeCanvasWindowModels.h"
#include "QtPrinters.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

// The canvas window over the shared canvas state (the key router reads that one), inside an active window
// named as the shell names the canvas window.
struct BarWindow : FakeCanvasWindowModels {
    QWidget host;
    std::unique_ptr<CanvasWindowView> view;
    CanvasState& shared = CanvasState::shared();

    // `liveHandOff`: submissions go to the application's purchase search, not to `searches`.
    explicit BarWindow(bool liveHandOff = false)
    {
        host.setObjectName(QStringLiteral("orvane.canvas"));
        CanvasWindowView::Models m = models();
        m.state = &shared;
        if (liveHandOff)
            m.purchaseSearch = canvasPurchaseSearch;
        view = std::make_unique<CanvasWindowView>(m, &host);
        host.resize(1280, 780);
        view->resize(1280, 780);
        CanvasKeyRouter::install();
        host.show();
        host.activateWindow();
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &host; }));
        settle();
    }

    ~BarWindow()
    {
        view.reset();
        shared.reset();
        shared.setBuyFocused(false);
    }

    BuyBar* bar() const { return view->buyBarSlot(); }
    QLineEdit* field() const { return bar()->field(); }
    void settle() { QCoreApplication::processEvents(); }
    // A press as the window system delivers it: the key router first, then the focused field.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(host.windowHandle(), key, modifiers);
    }
    void type(const QString& text)
    {
        field()->setFocus();
        QTest::keyClicks(field(), text);
        settle();
    }
    bool chipShown() const { return bar()->chip()->isVisibleTo(bar()) && !bar()->searchButton()->isVisibleTo(bar()); }
};

TEST(BuyBar, SubmittingHandsOnTheTrimmedTextAndEmptiesTheBar)
{
    enum class Via { returnKey, searchButton };
    for (const Via via : {Via::returnKey, Via::searchButton}) {
        BarWindow w;
        EXPECT_TRUE(w.chipShown());
        w.type(QStringLiteral("  wool  socks  "));
        EXPECT_EQ(w.shared.buyQuery(), QStringLiteral("  wool  socks  "));
        EXPECT_TRUE(w.shared.buyFocused());
        EXPECT_FALSE(w.chipShown()) << "a typed word brings the Search button";

        if (via == Via::returnKey)
            w.press(Qt::Key_Return);
        else
            QTest::mouseClick(w.bar()->searchButton(), Qt::LeftButton);
        w.settle();
        EXPECT_EQ(w.searches, QStringList{"wool  socks/toolbar"});
        EXPECT_EQ(w.field()->text(), QString());
        EXPECT_EQ(w.shared.buyQuery(), QString());
        EXPECT_FALSE(w.field()->hasFocus());
        EXPECT_FALSE(w.shared.buyFocused());
        EXPECT_TRUE(w.chipShown());
    }
}

TEST(BuyBar, ABlankTextSendsNothingAndKeepsTextAndFocus)
{
    for (const QString& blank : {QStringLiteral("   "), QStringLiteral(" \t "), QStringLiteral("\n \u00A0")}) {
        BarWindow w;
        w.shared.setBuyQuery(blank);
        w.settle();
        ASSERT_EQ(w.field()->text(), blank) << "the bar shows the shared text";
        w.field()->setFocus();
        w.press(Qt::Key_Return);
        w.bar()->submit();
        w.settle();
        EXPECT_TRUE(w.searches.isEmpty());
        EXPECT_EQ(w.shared.buyQuery(), blank);
        EXPECT_TRUE(w.field()->hasFocus());
        EXPECT_TRUE(w.shared.buyFocused());
        EXPECT_TRUE(w.chipShown());
    }
}

TEST(BuyBar, ATextTheSearchWouldNotTakeIsSaidAndKeptWithTheFocus)
{
    const struct {
        const char* why;
        QString text;
        QString sentence;
        bool whileTyping; // said before Return
    } cases[] = {
        {"spaces only", QStringLiteral("   "), QStringLiteral("The search is empty; fill it in."), false},
        {"one over the limit", QString(201, u'a'),
         QStringLiteral("The search is 201 characters long; keep it to 200 or fewer."), true},
        {"a control character", QStringLiteral("socks"),
         QStringLiteral("The search holds a hidden control character (U+0001); type it again rather than pasting it."),
         true},
        {"a tab inside", QStringLiteral("wool	socks"), QStringLiteral("The search holds a tab; use a space instead."),
         true},
        {"a line break inside", QStringLiteral("wool\nsocks"),
         QStringLiteral("The search holds a line break; keep it on one line."), true},
        // Read back in the Buy window ("The closest match for …"), where it would reorder the line.
        {"a direction override", QStringLiteral("Socks \u202Egpj.exe"),
         QStringLiteral("The search holds a text-direction control (U+202E) that changes how it reads; type it again "
                        "rather than pasting it."),
         true},
    };
    for (const auto& c : cases) {
        BarWindow w;
        w.field()->setFocus();
        QApplication::clipboard()->setText(c.text);
        QTest::keyClick(w.field(), Qt::Key_V, Qt::ControlModifier);
        w.settle();
        EXPECT_EQ(w.bar()->noticeShown(), c.whileTyping) << c.why;
        w.press(Qt::Key_Return);
        w.settle();
        EXPECT_TRUE(w.searches.isEmpty()) << c.why;
        ASSERT_TRUE(w.bar()->noticeShown()) << c.why;
        EXPECT_EQ(w.bar()->notice()->text(), c.sentence) << c.why;
        EXPECT_EQ(w.field()->text(), c.text) << c.why << ": kept as typed";
        EXPECT_TRUE(w.field()->hasFocus()) << c.why;
        const QRect under = w.bar()->notice()->geometry();
        EXPECT_EQ(under.top(), w.bar()->mapTo(w.bar()->window(), QPoint(0, w.bar()->height())).y() + 4) << c.why;

        w.press(Qt::Key_Escape);
        EXPECT_FALSE(w.bar()->noticeShown()) << c.why << ": Escape takes the sentence with the text";
    }
}

TEST(BuyBar, AHugePasteStaysWholeAndIsNotSearched)
{
    FakeAlertPresenter::Installed alerts;
    for (const qsizetype size : {50000, 100000}) {
        BarWindow w;
        QString text;
        while (text.size() < size)
            text += QStringLiteral("usb c charger 65 watt ");
        text.truncate(size);
        w.field()->setFocus();
        QApplication::clipboard()->setText(text);
        QTest::keyClick(w.field(), Qt::Key_V, Qt::ControlModifier);
        w.settle();
        EXPECT_EQ(w.field()->text(), text) << size << ": not cut to the field's own limit";
        EXPECT_EQ(w.shared.buyQuery(), text) << size;
        ASSERT_TRUE(w.bar()->noticeShown()) << size;
        EXPECT_EQ(w.bar()->notice()->text(),
                  QStringLiteral("The search is %1 characters long; keep it to 200 or fewer.")
                      .arg(QLocale().toString(text.trimmed().size())))
            << size;
        w.press(Qt::Key_Return);
        EXPECT_TRUE(w.searches.isEmpty()) << size;
        EXPECT_TRUE(alerts.fake->shown.isEmpty()) << size;
    }
}

TEST(BuyBar, EscapeEmptiesAndUnfocusesTheBarAndLeavesThePin)
{
    for (const QString& typed : {QStringLiteral("socks"), QString()}) {
        BarWindow w;
        w.shared.setPinnedPersonId(QStringLiteral("p1"));
        w.type(typed);
        ASSERT_TRUE(w.shared.buyFocused());
        w.press(Qt::Key_Escape);
        w.settle();
        EXPECT_EQ(w.field()->text(), QString());
        EXPECT_EQ(w.shared.buyQuery(), QString());
        EXPECT_FALSE(w.field()->hasFocus());
        EXPECT_FALSE(w.shared.buyFocused());
        EXPECT_EQ(w.shared.pinnedPersonId(), QStringLiteral("p1")) << "the bar's Escape is not the router's";

        // With the bar unfocused, the next Escape is the router's and unpins.
        w.press(Qt::Key_Escape);
        EXPECT_EQ(w.shared.pinnedPersonId(), std::nullopt);
    }
}

TEST(BuyBar, EveryFocusRequestAndAnyClickOnTheCapsuleFocusTheField)
{
    CanvasState::shared().focusBuyBar(); // asked before the window was made
    BarWindow w;
    EXPECT_FALSE(w.field()->hasFocus()) << "the request's starting value does nothing";

    w.press(Qt::Key_B, Qt::ControlModifier);
    w.settle();
    EXPECT_TRUE(w.field()->hasFocus());
    EXPECT_TRUE(w.shared.buyFocused());
    const qint64 before = w.shared.buyFocusRequest();
    w.press(Qt::Key_B, Qt::ControlModifier);
    w.settle();
    EXPECT_EQ(w.shared.buyFocusRequest(), before + 1);
    EXPECT_TRUE(w.field()->hasFocus()) << "a request while focused keeps the focus";

    // Clicks on the bag symbol and on the trailing padding.
    for (const QPoint at : {w.bar()->findChild<QWidget*>("buyBar.bag")->geometry().center(),
                            QPoint(w.bar()->width() - 2, w.bar()->height() / 2)}) {
        w.field()->clearFocus();
        w.settle();
        ASSERT_FALSE(w.shared.buyFocused());
        QTest::mouseClick(w.bar(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(w.field()->hasFocus()) << at.x();
        EXPECT_TRUE(w.shared.buyFocused());
    }

    // Closing the window with the field focused leaves the state unfocused.
    w.host.close();
    w.settle();
    EXPECT_FALSE(w.shared.buyFocused());
}

TEST(BuyBar, WithoutAnApplicationDelegateASubmitOnlyClearsTheField)
{
    ASSERT_EQ(AppDelegate::shared(), nullptr);
    FakeAlertPresenter::Installed alerts;
    BarWindow w(true);
    w.type(QStringLiteral("milk"));
    w.press(Qt::Key_Return);
    EXPECT_EQ(w.field()->text(), QString());
    EXPECT_EQ(w.shared.buyQuery(), QString());
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

} // namespace
} // namespace orvane
