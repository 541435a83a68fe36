#include "canvas/NameTextLabel.h"
#include "graph/Relationship.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>

namespace orvane {
namespace {

NameText nameTextOf(const std::optional<QString>& displayName)
{
    Relationship r;
    r.display_name = displayName;
    return r.nameText();
}

// What a reader of the label gets: the text with the symbol as one object character.
QString shownText(const QLabel& label)
{
    if (label.textFormat() == Qt::PlainText)
        return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

TEST(NameText, UnknownForNoNameAndTheSymbolForAnEmailAddress)
{
    struct Case {
        std::optional<QString> name;
        NameText shown;
    };
    const Case cases[] = {
        {std::nullopt, {false, QStringLiteral("Unknown")}},
        {QString(), {false, QStringLiteral("Unknown")}},
        {QStringLiteral("  "), {false, QStringLiteral("  ")}},
        {QStringLiteral("Ada Lovelace"), {false, QStringLiteral("Ada Lovelace")}},
        // The address is tested trimmed and shown as stored.
        {QStringLiteral(" a@b.co "), {true, QStringLiteral(" a@b.co ")}},
        {QStringLiteral("\u00A0ada@example.com\n"), {true, QStringLiteral("\u00A0ada@example.com\n")}},
        {QStringLiteral("ada @example.com"), {false, QStringLiteral("ada @example.com")}},
        // A name reads as it is held: a direction override would turn "Invoice gpj.exe" into "Invoice exe.jpg".
        {QStringLiteral("Invoice \u202Egpj.exe"), {false, QStringLiteral("Invoice gpj.exe")}},
        {QStringLiteral("\u2067ada@example.com\u2069"), {true, QStringLiteral("ada@example.com")}},
        {QStringLiteral("\u202E"), {false, QStringLiteral("Unknown")}},
    };
    for (const Case& c : cases) {
        const NameText t = nameTextOf(c.name);
        EXPECT_EQ(t.emailIcon, c.shown.emailIcon) << c.name.value_or(QStringLiteral("<absent>")).toStdString();
        EXPECT_EQ(t.text, c.shown.text);
    }
}

TEST(NameText, LabelShowsTheNameLiterallyAfterTheSymbol)
{
    QLabel label;
    const QString markup = QStringLiteral(" <b>ada</b>@example.com  ");
    showNameText(label, nameTextOf(markup));
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    EXPECT_EQ(shownText(label), QChar(QChar::ObjectReplacementCharacter) + u' ' + markup);
    EXPECT_EQ(label.accessibleName(), QStringLiteral("email address ") + markup);

    // The symbol is drawn: the label's left edge holds ink where plain text would start blank.
    label.adjustSize();
    const QImage image = label.grab().toImage();
    const QColor background = image.pixelColor(image.width() - 1, 0);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.height() && x < image.width(); ++x)
            ink += image.pixelColor(x, y) != background;
    }
    EXPECT_GT(ink, 0);

    // A new colour redraws the symbol in it.
    const QString before = label.text();
    QPalette red = label.palette();
    red.setColor(label.foregroundRole(), Qt::red);
    label.setPalette(red);
    EXPECT_NE(label.text(), before);
    EXPECT_EQ(shownText(label), QChar(QChar::ObjectReplacementCharacter) + u' ' + markup);

    // The same label showing a plain name drops the symbol and its reading.
    showNameText(label, nameTextOf(QStringLiteral("<b>Ada</b>  ")));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), QStringLiteral("<b>Ada</b>  "));
    EXPECT_TRUE(label.accessibleName().isEmpty());
}

} // namespace
} // namespace orvane
