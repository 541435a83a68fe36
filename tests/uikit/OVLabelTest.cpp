/*
 * Compares the kit label with a plain QLabel that goes through the same changes, at four widths.
 * Each round first asks the kit label for its heights, then changes both labels, then asks again,
 * so a height kept from before the change shows up as a difference.
 */
#include "uikit/OVLabel.h"
#include "uikit/OVFonts.h"
#include "uikit/WrappingLabel.h"

#include <QLabel>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The kit label keeps its heights per width; after each change it must still answer as a plain QLabel set up
// the same way, for widths it was already asked.
TEST(OVLabel, HeightsForWidthsFollowEveryChangeThatMovesThem)
{
    const QString text = QStringLiteral("Prefers oat milk in coffee and buys beans from a local roaster every week");
    std::unique_ptr<OVLabel> label(wrappingLabel(text, OVFonts::sans(12), OVPalette::ink()));
    QLabel plain(text);
    // These settings must match what wrappingLabel gives its label, or the two would differ before
    // anything changes.
    plain.setFont(OVFonts::sans(12));
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    plain.setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const int widths[] = {60, 120, 240, 480};
    // The change sees only a QLabel, whose setters are not virtual, so the kit label has to notice
    // changes that bypass any setter of its own.
    const auto both = [&](const std::function<void(QLabel&)>& change) {
        change(*label);
        change(plain);
    };
    // The changes build on each other in this order: the margin is still set when the indent
    // comes, and only the minimum size is undone.
    const std::pair<const char*, std::function<void(QLabel&)>> changes[] = {
        {"as made", [](QLabel&) {}},
        {"a longer text", [&](QLabel& l) { l.setText(text + QStringLiteral(" and tea at the weekend")); }},
        {"a larger font", [](QLabel& l) { l.setFont(OVFonts::sans(18)); }},
        {"a margin", [](QLabel& l) { l.setMargin(9); }},
        {"an indent", [](QLabel& l) { l.setIndent(30); }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(4, 12, 20, 6); }},
        {"a frame",
         [](QLabel& l) {
             l.setFrameStyle(QFrame::Box | QFrame::Plain);
             l.setLineWidth(5);
         }},
        {"rich text",
         [](QLabel& l) {
             l.setTextFormat(Qt::RichText);
             l.setText(QStringLiteral("<b>bold</b> words, more words and more"));
         }},
        {"a minimum size", [](QLabel& l) { l.setMinimumSize(300, 200); }},
        {"no minimum size", [](QLabel& l) { l.setMinimumSize(0, 0); }},
        {"no wrapping", [](QLabel& l) { l.setWordWrap(false); }},
        {"empty", [](QLabel& l) { l.setText(QString()); }},
    };
    int moved = 0;
    int previous = label->heightForWidth(widths[0]);
    for (const auto& [why, change] : changes) {
        // Fills in the answers for the old state; without this there would be nothing stale to
        // catch.
        for (int width : widths)
            (void)label->heightForWidth(width);
        both(change);
        for (int width : widths)
            EXPECT_EQ(label->heightForWidth(width), plain.heightForWidth(width)) << why << " at " << width;
        // Adds 1 when the height at width 60 differs from the round before. "as made" adds 0, so
        // at least 8 of the other 11 changes must move it.
        moved += label->heightForWidth(widths[0]) != previous;
        previous = label->heightForWidth(widths[0]);
    }
    // The changes do move the heights, so a stale answer would show.
    EXPECT_GE(moved, 8);
}

} // namespace
} // namespace orvane
