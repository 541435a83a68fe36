/*
 * Checks kit widgets in real, shown windows, driving them with synthetic mouse, key and tool tip
 * events and reading back pixels, signals and text. One table of factories and signal spies lets a
 * single test put every listed control through the same cycle: enabled, disabled, custom opacity,
 * enabled again. The other tests each build their own window, wait until it is exposed so that the
 * layout has settled, and only then measure or click. Where a change takes effect later, they
 * process events or wait with a time limit.
 */
#include "uikit/ControlStates.h"
#include "FakePasteboard.h"
#include "WindowClick.h"
#include "buyer/BuyerCapsuleButton.h"
#include "buyer/BuyerPillButton.h"
#include "uikit/ElidedLabel.h"
#include "uikit/KitScrollBars.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVToggle.h"
#include "uikit/SegmentedPill.h"
#include "uikit/SymbolButton.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

// One row of the table. The name labels failures through SCOPED_TRACE, and make returns a new
// widget without a parent, which the caller must hand to a layout or delete.
struct Control {
    const char* name;
    std::function<QWidget*()> make;
    // The signal a click emits.
    std::function<std::unique_ptr<QSignalSpy>(QWidget*)> spy;
};

// The cast is unchecked, so this suits only rows whose widget derives from QAbstractButton.
// SegmentedPill reports selectionChanged instead and brings its own spy.
std::unique_ptr<QSignalSpy> clicks(QWidget* w)
{
    return std::make_unique<QSignalSpy>(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked);
}

const QList<Control>& controls()
{
    // Built on the first call and kept for the whole run. It holds factories rather than widgets,
    // so nothing here needs a QApplication until make is called.
    static const QList<Control> all{
        {"OVButton primary", [] { return new OVButton(QStringLiteral("Continue"), OVPrimaryButtonStyle()); }, clicks},
        {"OVButton outline", [] { return new OVButton(QStringLiteral("Export"), OVOutlineButtonStyle(true)); }, clicks},
        {"SymbolButton",
         [] { return new SymbolButton(QStringLiteral("xmark"), OVPalette::ink(), 14, QStringLiteral("Close")); },
         clicks},
        {"OVToggle", [] { return new OVToggle(QStringLiteral("Sync")); }, clicks},
        {"BuyerPillButton",
         [] {
             return new BuyerPillButton(QStringLiteral("Not now"), {false, 13, 9});
         },
         clicks},
        {"BuyerCapsuleButton",
         [] { return new BuyerCapsuleButton(BuyerCapsuleKind::outline, QStringLiteral("Details"), 32); }, clicks},
        {"SegmentedPill",
         [] {
             return new SegmentedPill({QStringLiteral("Day"), QStringLiteral("Week")}, 1);
         },
         [](QWidget* w) {
             return std::make_unique<QSignalSpy>(static_cast<SegmentedPill*>(w), &SegmentedPill::selectionChanged);
         }},
    };
    return all;
}

// Every control of the kit dims by the one rule while disabled, takes no clicks then, and dims by a screen's own
// opacity instead where one is set (1: a control disabled while busy that keeps its look).
TEST(ControlStates, EveryControlDimsOnceWhileDisabledAndTakesNoClicks)
{
    for (const Control& c : controls()) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        QWidget* control = c.make();
        // The layout gives the control to the window, which deletes it at the end of each round.
        // The spy is declared later and so goes first, while its sender still lives.
        layout->addWidget(control);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const auto spy = c.spy(control);
        // Taken once the window is exposed, so the control already has its final size. The later
        // comparisons are of whole images, and a change of size would make them differ for the
        // wrong reason.
        const QImage enabledLook = control->grab().toImage();

        control->setEnabled(false);
        EXPECT_DOUBLE_EQ(shownOpacity(control), kControlDisabledOpacity);
        EXPECT_NE(control->grab().toImage(), enabledLook) << "a disabled control looks the same";
        clickInWindow(control);
        EXPECT_EQ(spy->count(), 0);

        // The control is still disabled here. 0.5 replaces the kit's value, and 1.0 must give back
        // the enabled look pixel for pixel.
        setDisabledOpacity(control, 0.5);
        EXPECT_DOUBLE_EQ(shownOpacity(control), 0.5);
        setDisabledOpacity(control, 1.0);
        EXPECT_EQ(control->grab().toImage(), enabledLook) << "a control kept at full opacity still dims";

        control->setEnabled(true);
        // The override of 1.0 is still set, but an enabled control is at full opacity anyway. The
        // spy has counted since before the control was disabled, so exactly 1 means this click
        // arrived and the earlier one never did, not even late.
        EXPECT_DOUBLE_EQ(shownOpacity(control), 1.0);
        clickInWindow(control);
        EXPECT_EQ(spy->count(), 1);
    }
}

TEST(ControlStates, OutlinesStandOutInDark)
{
    const OVColor base = OVPalette::ruleStrong();
    const OVColor border = outlineBorder(base);
    EXPECT_EQ(border.resolve(Appearance::light), base.resolve(Appearance::light));
    const QColor paper = OVPalette::paper().resolve(Appearance::dark);
    // Distance in HSL lightness, on a scale of 0 to 255, whichever of the two is lighter. If paper
    // were 20 and the base 60, the base would score 40 and the border would have to score above
    // 60, so a lightness of 81 or more.
    const auto contrast = [&](const QColor& c) { return std::abs(c.lightness() - paper.lightness()); };
    EXPECT_GT(contrast(border.resolve(Appearance::dark)), contrast(base.resolve(Appearance::dark)) + 20);
    // Ties the rule to its use: the outline button's stroke has to be this same border colour, not
    // the unadjusted base.
    EXPECT_EQ(buttonLook(OVOutlineButtonStyle(), {}).stroke, border);
}

TEST(ElidedLabel, TheWholeTextIsTheToolTipOnlyWhileCut)
{
    const QString address = QStringLiteral("ada.lovelace@analytical-engine.example.org");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new ElidedLabel(address, OVFonts::sans(13), OVPalette::ink(), Qt::ElideMiddle);
    layout->addWidget(label);
    window.resize(120, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Hides the last tip and waits for it to go, since QToolTip hides with a delay and an old tip
    // could pass for the new answer. The help event is sent directly, so the result can be read at
    // once; an empty string means that no tip came up.
    const auto hover = [&] {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(label, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    ASSERT_TRUE(label->isElided());
    EXPECT_TRUE(label->shownText().contains(QChar(0x2026)));
    EXPECT_EQ(hover(), address);

    window.resize(600, 40);
    // Lets the new window size reach the label through the layout before the label is asked
    // whether it is cut.
    QApplication::processEvents();
    ASSERT_FALSE(label->isElided());
    EXPECT_EQ(hover(), QString());

    // A tool tip of its own stays.
    window.resize(120, 40);
    QApplication::processEvents();
    label->setToolTip(QStringLiteral("Work address"));
    EXPECT_EQ(hover(), QStringLiteral("Work address"));
    // Takes the tip down so that it does not stay up into the next test.
    QToolTip::hideText();
}

TEST(OVParagraph, SelectableTextCopiesWhatWasDraggedOrEverythingOnADoubleClick)
{
    FakePasteboard::Installed pasteboard;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new OVParagraph(QStringLiteral("Order 112-4455"), OVFonts::sans(13), OVPalette::ink(), 0);
    auto* code = new OVParagraph(QStringLiteral("Order 112-4455"), OVFonts::sans(13), OVPalette::ink(), 0);
    code->setSelectable(true);
    layout->addWidget(plain);
    layout->addWidget(code);
    window.resize(300, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QFontMetrics fm(code->font());
    // The width of the first six characters is where "112-4455" starts. Pressing one pixel further
    // lands just inside the first digit, nearer its left edge, so the selection starts before it;
    // dragging to the last pixel of the widget takes in the rest.
    const int afterOrder = fm.horizontalAdvance(QStringLiteral("Order "));
    const int y = code->height() / 2;
    QTest::mousePress(code, Qt::LeftButton, {}, QPoint(afterOrder + 1, y));
    QTest::mouseMove(code, QPoint(code->width() - 1, y));
    QTest::mouseRelease(code, Qt::LeftButton, {}, QPoint(code->width() - 1, y));
    EXPECT_EQ(code->selectedText(), QStringLiteral("112-4455"));
    QTest::keyClick(code, Qt::Key_C, Qt::ControlModifier);
    // The list must hold exactly one text, so the drag alone copied nothing and the key press
    // copied once.
    EXPECT_EQ(pasteboard.fake->texts(), QStringList{QStringLiteral("112-4455")});

    // The click falls on the word "Order", yet the whole text is selected and not just that word.
    QTest::mouseDClick(code, Qt::LeftButton, {}, QPoint(2, y));
    EXPECT_EQ(code->selectedText(), QStringLiteral("Order 112-4455"));

    // Plain paragraphs stay plain: no selection, no focus.
    QTest::mouseDClick(plain, Qt::LeftButton, {}, QPoint(2, plain->height() / 2));
    EXPECT_EQ(plain->selectedText(), QString());
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
}

TEST(KitScrollBars, HandlesShowWhileScrollingOrAlwaysWhenAsked)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    QScrollArea* areas[2];
    for (QScrollArea*& area : areas) {
        area = new QScrollArea;
        auto* tall = new QWidget;
        // Far taller than the 200 pixel window, so there is a range to scroll and the value 300
        // set below is not clamped.
        tall->setMinimumSize(100, 2000);
        area->setWidget(tall);
        layout->addWidget(area);
    }
    styleScrollBars(areas[0]);
    styleScrollBars(areas[1], ScrollBarShowing::always);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_FALSE(scrollBarsShown(areas[0]));
    EXPECT_TRUE(scrollBarsShown(areas[1]));
    EXPECT_EQ(areas[0]->verticalScrollBar()->width(), 8) << "thin";
    areas[0]->verticalScrollBar()->setValue(300);
    // Read straight after setValue with no events processed in between, so the handles must show
    // at once. Hiding may take its time, and the wait allows up to three seconds.
    EXPECT_TRUE(scrollBarsShown(areas[0]));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !scrollBarsShown(areas[0]); }, 3000))
        << "hidden again once the content rests";
}

} // namespace
} // namespace orvane
