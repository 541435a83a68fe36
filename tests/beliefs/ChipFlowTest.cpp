/*
 * Checks how chips of given sizes wrap into lines, and how a chip looks and takes clicks. The
 * wrapping is tested first as plain arithmetic: breakLines groups the sizes, while sizeFor and
 * placements give the total size and the frames under the same rules. The layout test then runs
 * those rules on live widgets, where hidden ones must not count and a later addition must be
 * measured afresh. The JumpChip tests work on the widget itself to check hover colours, eliding
 * and the clickable shape.
 */
#include "beliefs/ChipFlow.h"
#include "beliefs/Chip.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace orvane::ChipFlow {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// Line; in the anonymous namespace below it would not be found.
void PrintTo(const Line& line, std::ostream* out)
{
    *out << "{[";
    for (int index : line.indices)
        *out << index << " ";
    *out << "] " << line.width << " x " << line.height << "}";
}

} // namespace orvane::ChipFlow

namespace orvane {
namespace {

using ChipFlow::Line;

constexpr qreal kInfinite = std::numeric_limits<qreal>::infinity();

QList<QSizeF> widths(std::initializer_list<qreal> ws, qreal height = 20)
{
    QList<QSizeF> sizes;
    for (qreal w : ws)
        sizes.append(QSizeF(w, height));
    return sizes;
}

TEST(ChipFlow, BreakLines)
{
    // The gap is 6 throughout. 40 + 6 + 54 is exactly 100 and fits, while a further 30 would need
    // 136. On line two 30 + 6 + 64 fits again, but 65 makes 101 and wraps. Unbounded, 300 + 400 +
    // 500 and two gaps give 1212.
    const struct {
        const char* why;
        QList<QSizeF> sizes;
        qreal maxWidth;
        QList<Line> lines;
    } cases[] = {
        {"a chip ending exactly at the edge stays", widths({40, 54, 30}), 100, {{{0, 1}, 100, 20}, {{2}, 30, 20}}},
        {"64 fills line two exactly", widths({40, 54, 30, 64}), 100, {{{0, 1}, 100, 20}, {{2, 3}, 100, 20}}},
        {"65 starts a third line", widths({40, 54, 30, 65}), 100, {{{0, 1}, 100, 20}, {{2}, 30, 20}, {{3}, 65, 20}}},
        {"an oversized chip gets the width and sits alone",
         widths({30, 150, 10}),
         100,
         {{{0}, 30, 20}, {{1}, 100, 20}, {{2}, 10, 20}}},
        {"an oversized first chip", widths({150, 10}), 100, {{{0}, 100, 20}, {{1}, 10, 20}}},
        {"width 0 gives one chip per line, each of width 0", widths({10, 20}), 0, {{{0}, 0, 20}, {{1}, 0, 20}}},
        {"an unbounded width gives one line", widths({300, 400, 500}), kInfinite, {{{0, 1, 2}, 1212, 20}}},
        {"heights are not clamped; the tallest counts", {QSizeF(10, 20), QSizeF(10, 24)}, 100, {{{0, 1}, 26, 24}}},
        {"no chips, no lines", {}, 100, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ChipFlow::breakLines(c.sizes, c.maxWidth, 6), c.lines);
    }
}

TEST(ChipFlow, SizingAndPlacement)
{
    EXPECT_EQ(ChipFlow::sizeFor({}, 100, 6), QSizeF(0, 0));
    EXPECT_EQ(ChipFlow::sizeFor({}, kInfinite, 6), QSizeF(0, 0));
    EXPECT_EQ(ChipFlow::sizeFor(widths({40, 50, 60}), 400, 6), QSizeF(162, 20)) << "its own width, not the 400 offered";
    EXPECT_EQ(ChipFlow::sizeFor(widths({40, 50, 60}), kInfinite, 6), QSizeF(162, 20));

    // 20 and 24 tall on line one, then two 20-tall chips.
    const QList<QSizeF> sizes{QSizeF(40, 20), QSizeF(40, 24), QSizeF(40, 20), QSizeF(40, 20)};
    // 40 + 6 + 40 gives a width of 86, and a third chip would need 132, so there are two lines.
    // Their heights are 24, from the taller chip, and 20: with one gap, 50.
    EXPECT_EQ(ChipFlow::sizeFor(sizes, 90, 6), QSizeF(86, 50));
    // The bounds give the origin and the width; their height of 0 limits nothing. Line two starts
    // at 5 + 24 + 6 = 35, and the second column at 10 + 40 + 6 = 56.
    const QList<QRectF> frames = ChipFlow::placements(sizes, QRectF(10, 5, 90, 0), 6);
    const QList<QRectF> expected{QRectF(10, 5, 40, 20), QRectF(56, 5, 40, 24), QRectF(10, 35, 40, 20),
                                 QRectF(56, 35, 40, 20)};
    EXPECT_EQ(frames, expected) << "both chips of line one on its top edge; line two at y = 30 from the top";

    EXPECT_EQ(ChipFlow::placements(widths({150, 10}), QRectF(0, 0, 100, 0), 6),
              (QList<QRectF>{QRectF(0, 0, 100, 20), QRectF(0, 26, 10, 20)}))
        << "placement gives an oversized chip the bounds' width";
}

// A widget with a fixed ideal size.
class Block : public QWidget {
public:
    Block(int w, int h, QWidget* parent)
        : QWidget(parent)
        , m_size(w, h)
    {
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

TEST(ChipFlowLayout, WrapsInANarrowParentAndReportsTheHeightItPlaces)
{
    QWidget parent;
    auto* flow = new ChipFlowLayout(6, &parent);
    QList<Block*> blocks;
    for (int w : {40, 54, 30, 64, 70}) {
        blocks.append(new Block(w, 20, &parent));
        flow->addWidget(blocks.last());
    }
    // If it were counted, this block would show in both directions: 500 more in the width and 90
    // as the height of the hint.
    auto* hidden = new Block(500, 90, &parent);
    flow->addWidget(hidden);
    hidden->hide();

    EXPECT_TRUE(flow->hasHeightForWidth());
    EXPECT_EQ(flow->sizeHint(), QSize(40 + 54 + 30 + 64 + 70 + 4 * 6, 20))
        << "one line when unbounded; hidden ones take no place";

    parent.resize(100, 300);
    parent.show();
    flow->setGeometry(QRect(0, 0, 100, 300));
    EXPECT_EQ(blocks[0]->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(blocks[1]->geometry(), QRect(46, 0, 54, 20));
    EXPECT_EQ(blocks[2]->geometry(), QRect(0, 26, 30, 20));
    EXPECT_EQ(blocks[3]->geometry(), QRect(36, 26, 64, 20));
    EXPECT_EQ(blocks[4]->geometry(), QRect(0, 52, 70, 20));
    // QRect::bottom() is top + height - 1, hence the + 1: the last chip ends at 52 + 20 = 72.
    EXPECT_EQ(flow->heightForWidth(100), blocks[4]->geometry().bottom() + 1);

    // Nothing is cached: a chip added later is measured on the next pass.
    blocks.append(new Block(200, 30, &parent));
    flow->addWidget(blocks.last());
    // A child created under a parent already on screen starts out hidden, and hidden ones take no
    // place.
    blocks.last()->show();
    EXPECT_EQ(flow->heightForWidth(100), 20 + 6 + 20 + 6 + 20 + 6 + 30);
    flow->setGeometry(QRect(0, 0, 100, 300));
    // Three lines of 20 with their gaps put it at 3 * 26 = 78, and its width of 200 is cut to the
    // line's 100.
    EXPECT_EQ(blocks[5]->geometry(), QRect(0, 78, 100, 30));
}

TEST(JumpChip, HoverSwapsTextFillAndOutline)
{
    JumpChip chip(QStringLiteral("Money"));
    chip.resize(chip.sizeHint());
    const ChipLook resting = chip.currentLook();
    EXPECT_EQ(resting.textColor, OVPalette::inkSecondary());
    EXPECT_EQ(resting.fill, OVPalette::panel());
    EXPECT_EQ(resting.outline, OVPalette::rule());
    EXPECT_EQ(resting.font, OVFonts::sansSpec(11, FontWeight::medium));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&chip, &enter);
    EXPECT_TRUE(chip.hovering());
    EXPECT_EQ(chip.currentLook().textColor, OVPalette::ink());
    EXPECT_EQ(chip.currentLook().fill, OVPalette::selectedFill());
    EXPECT_EQ(chip.currentLook().outline, OVPalette::ruleStrong());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chip, &leave);
    EXPECT_FALSE(chip.hovering());
    EXPECT_EQ(chip.currentLook().textColor, resting.textColor);
    EXPECT_EQ(chip.currentLook().fill, resting.fill);
    EXPECT_EQ(chip.currentLook().outline, resting.outline);

    EXPECT_EQ(chipLook().fill, OVPalette::track());
    EXPECT_EQ(chipLook().outline, std::nullopt);
}

TEST(JumpChip, ALongTitleIsElidedToOneLine)
{
    const QString title = QStringLiteral("Travel, holidays and the places you keep going back to\nevery year");
    JumpChip chip(title);
    const int oneLine = chip.sizeHint().height();
    chip.resize(120, oneLine);
    EXPECT_TRUE(chip.shownTitle().endsWith(QChar(0x2026))) << chip.shownTitle().toStdString();
    EXPECT_FALSE(chip.shownTitle().contains(QLatin1Char('\n')));
    EXPECT_LT(chip.shownTitle().size(), title.size());
    EXPECT_EQ(chip.heightForWidth(120), -1) << "the chip never grows to wrap";
    // At its preferred size the whole title fits, with the line break turned into a space. The
    // replace below runs on a copy because it changes the string in place.
    chip.resize(chip.sizeHint());
    EXPECT_EQ(chip.shownTitle(), QString(title).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

TEST(JumpChip, OnlyTheCapsuleTakesClicks)
{
    QWidget window;
    auto* chip = new JumpChip(QStringLiteral("Plans"), &window);
    // For a capsule 24 high the ends are half circles of radius 12, centred at x = 12 and x = 68.
    // The point (1, 1) is about 15.6 from its centre and (78, 22) about 14.1, so both miss; (3,
    // 12) is 9 away and hits.
    chip->setGeometry(0, 0, 80, 24);
    window.show();
    QSignalSpy clicks(chip, &QAbstractButton::clicked);

    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 0) << "the corner of the box lies outside the capsule";
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(78, 22));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(3, 12));
    EXPECT_EQ(clicks.count(), 2) << "the rounded end is inside";
}

} // namespace
} // namespace orvane
