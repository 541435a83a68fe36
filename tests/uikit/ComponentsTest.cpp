/*
 * Exercises the small interface widgets without showing a window: sizes, colours, clicks,
 * accessible names and painting are read from widgets that are only laid out or rendered
 * offscreen. Looks such as those of buttons and segments come from plain functions that turn a
 * style and a state into values; these are checked as values, and the widgets are then driven to
 * show their own state. With no window shown, the tests size widgets, activate layouts and send
 * hover events by hand. Paragraph heights are compared with a line measured in the same run, not
 * with fixed pixel counts.
 */
#include "uikit/AvatarView.h"
#include "uikit/ControlStates.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KbdChip.h"
#include "uikit/MiniRingField.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSettingRow.h"
#include "uikit/OVStatusDot.h"
#include "uikit/OVToggle.h"
#include "uikit/SegmentedPill.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(OVParagraph, LineBreaksLineLimitAndAnUnwrappedSizeHint)
{
    const QFont font = OVFonts::sans(11);
    const int oneLine = OVParagraph(QStringLiteral("Noted: Too far"), font, OVPalette::ink(), 0).heightForWidth(400);
    ASSERT_GT(oneLine, 0);

    OVParagraph hinted(QStringLiteral("Noted: Too far"), font, OVPalette::ink(), 0);
    EXPECT_EQ(hinted.heightForWidth(hinted.sizeHint().width()), oneLine) << "the hinted width never wraps";

    // A carriage return with a line feed counts as one break, so this text has three lines and not
    // four.
    OVParagraph broken(QStringLiteral("one\ntwo\r\nthree"), font, OVPalette::ink(), 0);
    EXPECT_NEAR(broken.heightForWidth(400), 3 * oneLine, 2) << "line breaks start lines";
    broken.setMaximumLineCount(2);
    EXPECT_NEAR(broken.heightForWidth(400), 2 * oneLine, 2);

    // Forty letters without a space are far wider than 60 pixels, so the text cannot be wrapped at
    // spaces alone, and without the limit it would need more than two lines.
    OVParagraph wrapped(QString(40, QLatin1Char('w')) + QStringLiteral(" and more words to wrap"), font,
                        OVPalette::ink(), 0);
    wrapped.setMaximumLineCount(2);
    EXPECT_NEAR(wrapped.heightForWidth(60), 2 * oneLine, 2) << "at most two lines, the rest elided";

    // A new text or font is measured again at a width asked before.
    OVParagraph changing(QStringLiteral("one"), font, OVPalette::ink(), 0);
    EXPECT_EQ(changing.heightForWidth(400), oneLine);
    changing.setText(QStringLiteral("one\ntwo"));
    EXPECT_NEAR(changing.heightForWidth(400), 2 * oneLine, 2);
    changing.setFont(OVFonts::sans(22));
    // Two lines at twice the font size come to about four of the original lines, so more than
    // three shows that the new font was measured.
    EXPECT_GT(changing.heightForWidth(400), 3 * oneLine);
}

// Given more height than its lines take (a taller neighbour in its row), a paragraph still draws no more lines than its
// limit: nothing past the last line shown, whichever way it wraps.
TEST(OVParagraph, NothingIsDrawnBelowTheLineLimit)
{
    const QFont font = OVFonts::sans(11);
    const int oneLine = OVParagraph(QStringLiteral("x"), font, OVPalette::ink(), 0).heightForWidth(400);
    const QString text = QStringLiteral("Facebook Marketplace under $200 with a note long enough to wrap twice over");
    struct Row {
        const char* name;
        int limit;
        bool wholeWords;
    };
    for (const Row& row : {Row{"one line", 1, false}, Row{"two lines", 2, false}, Row{"one line, whole words", 1, true},
                           Row{"two lines, whole words", 2, true}}) {
        SCOPED_TRACE(row.name);
        OVParagraph paragraph(text, font, OVPalette::ink(), 0);
        paragraph.setMaximumLineCount(row.limit);
        paragraph.setWholeWords(row.wholeWords);
        // Six lines of room for a limit of one or two, so a surplus line would have space to
        // appear and be found by the scan.
        paragraph.resize(120, 6 * oneLine);
        QImage image(paragraph.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Without DrawWindowBackground the widget leaves the image transparent where it has no
        // text, so any pixel with alpha counts as ink.
        paragraph.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const auto inked = [&](int top, int bottom) {
            for (int y = top; y < bottom; ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qAlpha(image.pixel(x, y)) > 0)
                        return true;
                }
            }
            return false;
        };
        // The last row with ink, counted from 0, or -1 for none. With a line height of 15 and a
        // limit of 2, the lines take rows 0 to 29 and the check accepts up to row 30, one row of
        // slack.
        int lowest = -1;
        for (int y = 0; y < image.height(); ++y) {
            if (inked(y, y + 1))
                lowest = y;
        }
        EXPECT_TRUE(inked(0, row.limit * oneLine));
        EXPECT_LT(lowest, row.limit * oneLine + 1) << "line height " << oneLine;
    }
}

// The height has to travel through three nested layouts: it depends on the paragraph's width,
// which is known only once the row has given the tile its 32 pixels and the spacing its 8. At a
// window width of 200 the column gets 160, and the window's heightForWidth has to count the text
// as wrapped at that width.
TEST(OVParagraph, NestedBoxLayoutsGiveAWrappedParagraphEveryLine)
{
    // A tile beside a column of texts, a bar below: the usual row of a list or a sheet.
    QWidget window;
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    outer->addLayout(row);
    auto* tile = new QWidget;
    tile->setFixedSize(32, 32);
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    row->addLayout(column, 1);
    const QFont font = OVFonts::sans(12);
    auto* wrapped = new OVParagraph(QStringLiteral("A paragraph with words enough to need several lines in a narrow "
                                                   "column, which its layout must give it in full."),
                                    font, OVPalette::ink(), 3);
    auto* single = new OVParagraph(QStringLiteral("One line"), font, OVPalette::inkSecondary(), 0);
    column->addWidget(wrapped);
    column->addWidget(single);
    auto* bar = new QWidget;
    bar->setFixedHeight(10);
    outer->addWidget(bar);
    outer->addStretch(1);

    const int oneLine = single->heightForWidth(400);
    const QSize singleHint = single->sizeHint();
    EXPECT_EQ(singleHint.height(), oneLine);
    EXPECT_EQ(single->minimumSizeHint().height(), oneLine);

    // Exactly the height the window asks for at its width, and then more than that.
    for (const int extra : {0, 120}) {
        SCOPED_TRACE(extra);
        window.resize(200, window.heightForWidth(200) + extra);
        // The window is never shown, so the layout is run here at once instead of waiting for an
        // event.
        window.layout()->activate();
        const int needed = wrapped->heightForWidth(wrapped->width());
        ASSERT_GT(needed, 3 * oneLine) << "the test's text wraps";
        EXPECT_EQ(wrapped->height(), needed) << "no line is cut";
        EXPECT_EQ(single->height(), oneLine) << "a one-line paragraph keeps its size";
        EXPECT_EQ(single->width(), wrapped->width());
        EXPECT_GE(single->y(), wrapped->geometry().bottom() + 1);
        // QRect::bottom() is the last row inside the rectangle, hence the 1 before the spacing:
        // texts ending at row 99 put the bar at 99 + 1 + 4 = 104.
        EXPECT_EQ(bar->y(), single->geometry().bottom() + 1 + outer->spacing()) << "no gap opens below the texts";
    }
}

TEST(AvatarView, InitialsFromTheFirstTwoWords)
{
    const QChar nbsp(0x00A0);
    struct Case {
        std::optional<QString> name;
        QString initials;
    };
    // Words are split at spaces, the no-break space included, but not at a tab or a line feed:
    // there the second word gives no initial. An initial is a whole visible character, so an emoji
    // is not cut into half a surrogate pair. An absent name, or one of spaces only, gives a
    // question mark.
    const Case cases[] = {
        {QStringLiteral("ada lovelace"), QStringLiteral("AL")},
        {QStringLiteral("  Ada  "), QStringLiteral("A")},
        {QStringLiteral("Ada") + nbsp + QStringLiteral("Lovelace"), QStringLiteral("AL")},
        {QStringLiteral("Ada\tLovelace"), QStringLiteral("A")},
        {QStringLiteral("Ada\nLovelace"), QStringLiteral("A")},
        {QStringLiteral("élodie durand"), QStringLiteral("ÉD")},
        // A decomposed accent stays with its letter.
        {QStringLiteral("e\u0301lodie durand"), QStringLiteral("E\u0301D")},
        {QStringLiteral("Ana Maria Lopez"), QStringLiteral("AM")},
        {QStringLiteral("\U0001F600 smile"), QStringLiteral("\U0001F600S")},
        // A direction control is no character of the name.
        {QStringLiteral("\u202Eada \u2067lovelace\u2069"), QStringLiteral("AL")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("   "), QStringLiteral("?")},
        {std::nullopt, QStringLiteral("?")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(avatarInitials(c.name), c.initials) << c.name.value_or(QStringLiteral("<absent>")).toStdString();
}

TEST(AvatarView, FontSizeRuleAndAccessibleName)
{
    // The values fit 0.38 of the avatar's size with a floor of 8: 40 gives 15.2, while 16 would
    // give 6.08 and 10 only 3.8, so both come out as 8.
    EXPECT_DOUBLE_EQ(avatarFontSize(16), 8);
    EXPECT_NEAR(avatarFontSize(40), 15.2, 1e-9);
    EXPECT_DOUBLE_EQ(avatarFontSize(10), 8);

    AvatarView named(QStringLiteral("Ada Lovelace"), OVPalette::contextPersonal(), 40);
    EXPECT_EQ(named.accessibleName(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(named.size(), QSize(40, 40));
    EXPECT_DOUBLE_EQ(named.fittedFontSize(), 15.2);
    AvatarView unknown(std::nullopt, OVPalette::contextOther(), 24);
    EXPECT_EQ(unknown.accessibleName(), QStringLiteral("Unknown"));
    // Wide initials shrink, but not below 60 %.
    AvatarView wide(QStringLiteral("WWW WWW"), OVPalette::contextOther(), 12);
    // At size 12 the rule starts from the floor of 8, and fitting may take it down to 8 * 0.6 =
    // 4.8. The tiny tolerance is for a result that lands on that limit.
    EXPECT_LT(wide.fittedFontSize(), 8);
    EXPECT_GE(wide.fittedFontSize(), 8 * 0.6 - 1e-9);
}

TEST(ButtonLooks, PrimaryStyle)
{
    const ButtonLook rest = buttonLook(OVPrimaryButtonStyle(), {});
    EXPECT_EQ(rest.font, (FontSpec{QStringLiteral("Geist-SemiBold"), 13}));
    EXPECT_EQ(rest.textColor, OVPalette::onInkFill());
    EXPECT_EQ(rest.fill, OVPalette::inkFill());
    EXPECT_DOUBLE_EQ(rest.fillOpacity, 1);
    EXPECT_DOUBLE_EQ(rest.paddingH, 14);
    EXPECT_DOUBLE_EQ(rest.paddingV, 8);
    EXPECT_DOUBLE_EQ(rest.radius, 8);
    EXPECT_DOUBLE_EQ(rest.opacity, 1);
    EXPECT_FALSE(rest.stroke.has_value());

    // Two separate numbers: pressing lowers the opacity of the fill, disabling lowers that of the
    // whole look.
    const ButtonLook pressed = buttonLook(OVPrimaryButtonStyle(), {.pressed = true});
    EXPECT_DOUBLE_EQ(pressed.fillOpacity, 0.82);
    EXPECT_DOUBLE_EQ(buttonLook(OVPrimaryButtonStyle(), {.enabled = false}).opacity, 0.45);

    const ButtonLook compact = buttonLook(OVPrimaryButtonStyle(true), {});
    EXPECT_EQ(compact.font, (FontSpec{QStringLiteral("Geist-SemiBold"), 12}));
    EXPECT_DOUBLE_EQ(compact.paddingH, 10);
    EXPECT_DOUBLE_EQ(compact.paddingV, 6);
}

TEST(ButtonLooks, OutlineAndTextStyles)
{
    const ButtonLook rest = buttonLook(OVOutlineButtonStyle(), {});
    EXPECT_EQ(rest.font, (FontSpec{QStringLiteral("Geist-Medium"), 13}));
    EXPECT_EQ(rest.textColor, OVPalette::ink());
    EXPECT_FALSE(rest.fill.has_value());
    EXPECT_EQ(rest.stroke, outlineBorder(OVPalette::ruleStrong()));
    // Compact, pressed and disabled at once: the states add up instead of one replacing the other,
    // so the pressed fill stays under an opacity of 0.45.
    const ButtonLook pressed = buttonLook(OVOutlineButtonStyle(true), {.pressed = true, .enabled = false});
    EXPECT_EQ(pressed.fill, OVPalette::pressedFill());
    EXPECT_EQ(pressed.stroke, outlineBorder(OVPalette::ruleStrong()));
    EXPECT_EQ(pressed.font, (FontSpec{QStringLiteral("Geist-Medium"), 12}));
    EXPECT_DOUBLE_EQ(pressed.opacity, 0.45);

    const ButtonLook text = buttonLook(OVTextButtonStyle(OVPalette::accent()), {});
    EXPECT_EQ(text.font, (FontSpec{QStringLiteral("Geist-Regular"), 13}));
    EXPECT_EQ(text.textColor, OVPalette::accent());
    EXPECT_DOUBLE_EQ(text.paddingH, 0);
    EXPECT_FALSE(text.fill.has_value());
    // This style has no fill at rest, so a press shows in the text colour, from accent to ink.
    EXPECT_EQ(buttonLook(OVTextButtonStyle(OVPalette::accent()), {.pressed = true}).textColor, OVPalette::ink());
    EXPECT_DOUBLE_EQ(buttonLook(OVTextButtonStyle(OVPalette::accent()), {.enabled = false}).opacity, 0.45);
    // A font given with the style replaces the style's own and nothing else.
    const ButtonLook small = buttonLook(OVTextButtonStyle(OVPalette::accent()).withFont(OVFonts::sansSpec(11)),
                                        {.pressed = true});
    EXPECT_EQ(small.font, (FontSpec{QStringLiteral("Geist-Regular"), 11}));
    EXPECT_EQ(small.textColor, OVPalette::ink());
}

TEST(ButtonLooks, WidgetReadsPressedEnabledAndKeyboardFocus)
{
    OVButton button(QStringLiteral("Continue"), OVPrimaryButtonStyle());
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // This style pads the text by 14 pixels at the sides and 8 above and below, so at the hinted
    // size the click at (1, 1) lands outside the text.
    button.resize(button.sizeHint());
    // setDown changes the state and emits no clicked signal, so the count of 1 further down comes
    // from the mouse click alone.
    button.setDown(true);
    EXPECT_DOUBLE_EQ(button.currentLook().fillOpacity, 0.82);
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.currentLook().opacity, 0.45);
    button.setEnabled(true);
    // The corner of the padded rectangle clicks too, not only the text.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(button.currentLook().focusRing); // focus by mouse draws no ring
}

TEST(OVToggle, FaceAndAccessibility)
{
    // The knob is 14 wide in a track of 34 by 20 and rests 3 from the edge: on, its left side is
    // at 34 - 3 - 14 = 17, off, at 3.
    const ToggleLook on = toggleLook(true);
    EXPECT_EQ(on.track, OVPalette::inkFill());
    EXPECT_EQ(on.knob, OVPalette::onInkFill());
    EXPECT_EQ(on.trackRect, QRectF(0, 0, 34, 20));
    EXPECT_EQ(on.knobRect, QRectF(17, 3, 14, 14)); // trailing: 3 inside the right edge
    const ToggleLook off = toggleLook(false);
    EXPECT_EQ(off.track, OVPalette::track());
    EXPECT_EQ(off.knob, OVPalette::inkSecondary());
    EXPECT_EQ(off.knobRect, QRectF(3, 3, 14, 14));

    OVToggle toggle(QStringLiteral("Launch at login"));
    EXPECT_EQ(toggle.sizeHint(), QSize(34, 20));
    // (2, 2) lies in the track's corner, outside the off knob that begins at (3, 3), so a click
    // need not hit the knob.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_DOUBLE_EQ(toggle.facePosition(), 1); // not shown: no animation
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Launch at login"));
    EXPECT_TRUE(a->state().checked);
}

TEST(SegmentedPill, LooksAndOutOfRangeSelection)
{
    const SegmentLook selected = segmentLook(1, 1);
    EXPECT_EQ(selected.font, (FontSpec{QStringLiteral("Geist-SemiBold"), 12}));
    EXPECT_EQ(selected.textColor, OVPalette::ink());
    EXPECT_EQ(selected.fill, OVPalette::segmentSelectedFill());
    EXPECT_EQ(selected.stroke, OVPalette::segmentSelectedRule());
    const SegmentLook other = segmentLook(0, 1);
    EXPECT_EQ(other.font, (FontSpec{QStringLiteral("Geist-Regular"), 12}));
    EXPECT_EQ(other.textColor, OVPalette::inkMuted());
    EXPECT_FALSE(other.fill.has_value());
    EXPECT_FALSE(other.stroke.has_value());

    // An index past the end is accepted and matches no segment, so none is highlighted.
    SegmentedPill outOfRange({QStringLiteral("One"), QStringLiteral("Two")}, 5);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(segmentLook(i, outOfRange.selection()).fill.has_value());
    // With no segments only the padding of 3 on each side is left, 3 + 3 = 6 both ways.
    SegmentedPill empty({}, 0);
    EXPECT_TRUE(empty.segmentRects().isEmpty());
    EXPECT_EQ(empty.sizeHint(), QSize(6, 6)); // only the padded capsule
}

TEST(SegmentedPill, ClickWritesTheIndexAlsoWhenAlreadySelected)
{
    SegmentedPill pill({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")}, 1);
    pill.resize(pill.sizeHint());
    QSignalSpy written(&pill, &SegmentedPill::selectionChanged);
    const QList<QRectF> rects = pill.segmentRects();
    ASSERT_EQ(rects.size(), 3);
    EXPECT_DOUBLE_EQ(rects[0].x(), 3);
    EXPECT_DOUBLE_EQ(rects[1].x(), rects[0].right() + 2);

    QTest::mouseClick(&pill, Qt::LeftButton, {}, rects[2].center().toPoint());
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.at(0).at(0).toInt(), 2);
    EXPECT_EQ(pill.selection(), 2);

    // The rectangles are asked for again because the selected segment is set in a heavier font,
    // which can shift the ones measured before the first click.
    QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.segmentRects()[2].center().toPoint());
    ASSERT_EQ(written.count(), 2);
    EXPECT_EQ(written.at(1).at(0).toInt(), 2);

    // The padding between segments is no segment.
    QTest::mouseClick(&pill, Qt::LeftButton, {}, QPoint(1, pill.height() / 2));
    // The first segment starts at x = 3, so the click at x = 1 falls before it and writes nothing.
    EXPECT_EQ(written.count(), 2);
}

TEST(OVHoverRow, SelectionWinsOverHover)
{
    EXPECT_EQ(hoverRowFill(true, true), OVPalette::rowSelectedFill());
    EXPECT_EQ(hoverRowFill(true, false), OVPalette::rowSelectedFill());
    EXPECT_EQ(hoverRowFill(false, true), OVPalette::pressedFill());
    EXPECT_FALSE(hoverRowFill(false, false).has_value());

    int actions = 0;
    auto* content = new OVLabel(QStringLiteral("Ada"), QFont(), OVPalette::ink());
    OVHoverRow row(
        false, [&] { ++actions; }, content);
    row.resize(300, row.sizeHint().height());
    EXPECT_EQ(row.layout()->contentsMargins(), QMargins(10, 8, 10, 8));
    // The row is not on screen, so no real pointer can enter it; the events are sent directly, and
    // sendEvent handles them before it returns.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovering());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.isHovering());
    // A click on the content belongs to the row.
    row.layout()->activate();
    QSignalSpy clicked(&row, &QAbstractButton::clicked);
    // The content's geometry is in the row's coordinates, so its centre is a point of the row that
    // lies on the label. One click there must give one clicked signal and one call of the action.
    QTest::mouseClick(&row, Qt::LeftButton, {}, content->geometry().center());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(actions, 1);
}

TEST(OVSettingRow, EmptyDetailIsLikeNoDetailAndTheControlIsNamedByTheTitle)
{
    auto* toggle = new OVToggle();
    // The row hands its title to the control as accessible name, since this toggle was made
    // without one. A detail without text creates no label, so callers must expect detailLabel() to
    // be null.
    OVSettingRow row(QStringLiteral("Launch at login"), QString(), toggle);
    EXPECT_EQ(row.detailLabel(), nullptr);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Launch at login"));
    EXPECT_EQ(row.layout()->contentsMargins(), QMargins(0, 10, 0, 10));

    OVSettingRow withDetail(QStringLiteral("Title"), QStringLiteral("Some detail"), new OVToggle());
    ASSERT_NE(withDetail.detailLabel(), nullptr);
    EXPECT_TRUE(withDetail.detailLabel()->wordWrap());
    EXPECT_EQ(withDetail.detailLabel()->textColor(), OVPalette::inkSecondary());
    EXPECT_EQ(withDetail.titleLabel()->textColor(), OVPalette::ink());
}

TEST(SmallMarks, LabelDotDividerChip)
{
    // The label turns its text to capitals itself, and text() returns the changed form, not what
    // was passed in.
    MonoSectionLabel label(QStringLiteral("Sources"), OVPalette::inkMuted());
    EXPECT_EQ(label.text(), QStringLiteral("SOURCES"));
    EXPECT_NEAR(label.font().letterSpacing(), 0.8, 1.0 / 64); // Qt keeps 1/64 steps

    EXPECT_EQ(statusDotColor(true), OVPalette::live());
    EXPECT_EQ(statusDotColor(false), OVPalette::inkFaint());
    OVStatusDot dot(true, 6);
    EXPECT_EQ(dot.size(), QSize(6, 6));

    HairlineDivider divider(OVPalette::rule());
    EXPECT_EQ(divider.minimumHeight(), 1);
    EXPECT_EQ(divider.maximumHeight(), 1);

    KbdChip chip(QStringLiteral("⌘1"));
    const QSize hint = chip.sizeHint();
    EXPECT_GT(hint.width(), 10);
    EXPECT_GT(hint.height(), 4);
}

TEST(MiniRingField, DotsStayInsideItsBounds)
{
    const QSizeF size(MiniRingField::size, MiniRingField::size);
    const QList<QPointF> centres = MiniRingField::dotCenters(size);
    ASSERT_EQ(centres.size(), 6);
    // The check reaches 2 to each side of a centre, so the dot's extent and not just its centre
    // has to fit.
    for (const QPointF& c : centres) {
        EXPECT_GE(c.x() - 2, 0);
        EXPECT_GE(c.y() - 2, 0);
        EXPECT_LE(c.x() + 2, size.width());
        EXPECT_LE(c.y() + 2, size.height());
    }
    // Ring 2 at 70° (y grows downward): below and right of the centre.
    EXPECT_NEAR(centres[5].x(), 22 + std::cos(70 * M_PI / 180) * 19, 1e-9);
    // The field's centre is (22, 22) and this ring's radius 19: at 70° the dot sits near (28.5,
    // 39.9), and with its 2 added it reaches down to about 41.9.
    EXPECT_NEAR(centres[5].y(), 22 + std::sin(70 * M_PI / 180) * 19, 1e-9);
    // Addresses are compared, so contextColor must hand out the palette's own colour object and
    // not an equal copy.
    EXPECT_EQ(&contextColor(MiniRingField::dots()[5].context), &OVPalette::contextOther());
    EXPECT_LE(MiniRingField::ringRadii().last() + 0.5, 22);
}

TEST(Components, EveryComponentPaintsOffscreen)
{
    QList<QWidget*> widgets{
        new OVCard(12, OVPalette::panel(), 12, new OVLabel(QStringLiteral("Card"), QFont(), OVPalette::ink())),
        new OVTile(10),
        new OVButton(QStringLiteral("Go"), OVOutlineButtonStyle()),
        new OVToggle(),
        new SegmentedPill({QStringLiteral("A"), QStringLiteral("B")}, 0),
        new AvatarView(QStringLiteral("Ada"), OVPalette::contextGroup(), 28, OVPalette::accent()),
        new KbdChip(QStringLiteral("esc")),
        new MiniRingField(),
        new HairlineDivider(OVPalette::rule()),
        new OVStatusDot(false, 6),
    };
    for (QWidget* w : widgets) {
        // The hint is raised to at least 20 by 1, so the 6 by 6 dot is drawn at 20 by 6. A size
        // without width or height would give a null image and fail the check below whatever the
        // painting does.
        w->resize(w->sizeHint().expandedTo(QSize(20, 1)));
        const QImage image = w->grab().toImage();
        EXPECT_FALSE(image.isNull()) << w->metaObject()->className();
        // The widgets are created without a parent, so nothing else would delete them.
        delete w;
    }
}

} // namespace
