#include "foundation/text/BoundedText.h"
#include "uikit/ElidedLabel.h"
#include "uikit/LiteralToolTip.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

namespace orvane {
namespace {

const QString kOverridden = QStringLiteral("Invoice \u202Egpj.exe");
const QString kAsHeld = QStringLiteral("Invoice gpj.exe");

// What a tool tip shows, as Qt reads it: rich text when it looks like markup, else the text itself.
QString shownTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST(LiteralToolTip, ShowsOutsideTextAsWritten)
{
    const struct {
        const char* why;
        QString text;
        QString shown;
    } cases[] = {
        {"plain text stays as it is", QStringLiteral("Gmail: 3 of 5"), QStringLiteral("Gmail: 3 of 5")},
        {"an ampersand is no entity", QStringLiteral("a&b@x.io"), QStringLiteral("a&b@x.io")},
        {"bold tags and a line break", QStringLiteral("<b>Cooking</b>\nline"), QStringLiteral("<b>Cooking</b>\nline")},
        {"a link", QStringLiteral("<a href=\"file:///etc/passwd\">CandLink</a>"),
         QStringLiteral("<a href=\"file:///etc/passwd\">CandLink</a>")},
        {"an image", QStringLiteral("<img src=\"file:///etc/hosts\">"),
         QStringLiteral("<img src=\"file:///etc/hosts\">")},
        {"an entity typed out", QStringLiteral("x &lt; y"), QStringLiteral("x &lt; y")},
        {"a direction override", kOverridden, kAsHeld},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const QString tip = literalToolTip(c.text);
        EXPECT_EQ(shownTip(tip), c.shown);
        EXPECT_FALSE(tip.contains(QStringLiteral("<a ")) || tip.contains(QStringLiteral("<img")));
    }
}

// The kit's texts show outside text in the order it is held, however it reaches them.
TEST(OutsideText, KitTextsDropDirectionControls)
{
    OVLabel made(kOverridden, OVFonts::sans(12), OVPalette::ink());
    EXPECT_EQ(made.text(), kAsHeld);
    OVLabel set(QString(), OVFonts::sans(12), OVPalette::ink());
    set.setText(kOverridden);
    EXPECT_EQ(set.text(), kAsHeld);

    OVParagraph paragraph(kOverridden, OVFonts::sans(12), OVPalette::ink(), 2);
    EXPECT_EQ(paragraph.text(), kAsHeld);
    paragraph.setText(QStringLiteral("\u2067") + kOverridden + QStringLiteral("\u2069"));
    EXPECT_EQ(paragraph.text(), kAsHeld);
    EXPECT_EQ(paragraph.accessibleName(), kAsHeld);
}

// A megabyte from a server is cut before any kit text lays it out, so sizing the widget is quick whatever came.
TEST(OutsideText, KitTextsHoldAtMostWhatAWindowShows)
{
    const QString megabyte = QString(1'000'000, u'w');
    OVParagraph paragraph(megabyte, OVFonts::sans(12), OVPalette::ink(), 2);
    EXPECT_LE(paragraph.text().size(), kMaxShownTextUnits);
    paragraph.setText(QStringLiteral("a ") + megabyte);
    EXPECT_LE(paragraph.text().size(), kMaxShownTextUnits);
    EXPECT_TRUE(paragraph.text().startsWith(QStringLiteral("a www")));
    EXPECT_GT(paragraph.heightForWidth(300), 0);

    OVLabel label(megabyte, OVFonts::sans(12), OVPalette::ink());
    EXPECT_LE(label.text().size(), kMaxShownTextUnits);
    label.setText(megabyte);
    EXPECT_LE(label.text().size(), kMaxShownTextUnits);
    ElidedLabel elided(megabyte, OVFonts::sans(12), OVPalette::ink(), Qt::ElideRight);
    EXPECT_LE(elided.text().size(), kMaxShownTextUnits);
}

// A name cut short shows whole in its tip, as written: markup in it draws nothing and links nowhere.
TEST(OutsideText, AnElidedLabelsTipShowsTheWholeTextLiterally)
{
    const QString name = QStringLiteral("<img src=\"file:///etc/hosts\"> <b>Ada</b> \u202Eecalevol");
    ElidedLabel label(name, OVFonts::sans(12), OVPalette::ink(), Qt::ElideRight);
    label.resize(40, label.sizeHint().height());
    label.show();
    ASSERT_TRUE(label.isElided());
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&label, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(shownTip(QToolTip::text()), QStringLiteral("<img src=\"file:///etc/hosts\"> <b>Ada</b> ecalevol"));
    QToolTip::hideText();
}

} // namespace
} // namespace orvane
