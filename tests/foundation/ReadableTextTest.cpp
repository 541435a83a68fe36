// The words a purchase binds are compared as a reader tells them apart, and a store's host is shown as it reads: a
// look-alike of another script, or one that reads as an ASCII name, is shown in its ACE form.

#include "foundation/text/ReadableText.h"
#include "foundation/text/RegistrableDomain.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(DrawnIsSignedText, TitlesAreTheSameOnlyAsAReaderTellsThemApart)
{
    const QString title = QStringLiteral("Kelvin Kettle 1 L, Åland Ohm Ω");
    const struct {
        const char* why;
        QString other;
        bool same;
    } rows[] = {
        {"the same text", title, true},
        {"case and runs of spaces aside", QStringLiteral("  kelvin   KETTLE 1 l, åland ohm ω "), true},
        {"decomposed, as NFC composes it", QStringLiteral("Kelvin Kettle 1 L, A\u030Aland Ohm Ω"), true},
        {"KELVIN SIGN for K", QStringLiteral("\u212Aelvin Kettle 1 L, Åland Ohm Ω"), false},
        {"ANGSTROM SIGN for Å", QStringLiteral("Kelvin Kettle 1 L, \u212Bland Ohm Ω"), false},
        {"OHM SIGN for Ω", QStringLiteral("Kelvin Kettle 1 L, Åland Ohm \u2126"), false},
        {"a fullwidth letter", QStringLiteral("\uFF2Belvin Kettle 1 L, Åland Ohm Ω"), false},
        {"a no-break space", QStringLiteral("Kelvin\u00A0Kettle 1 L, Åland Ohm Ω"), false},
        {"an ideographic space", QStringLiteral("Kelvin\u3000Kettle 1 L, Åland Ohm Ω"), false},
        {"a line separator", QStringLiteral("Kelvin\u2028Kettle 1 L, Åland Ohm Ω"), false},
        {"a paragraph separator", QStringLiteral("Kelvin\u2029Kettle 1 L, Åland Ohm Ω"), false},
        {"a zero-width space", QStringLiteral("Kelvin\u200B Kettle 1 L, Åland Ohm Ω"), false},
        {"a soft hyphen", QStringLiteral("Kel\u00ADvin Kettle 1 L, Åland Ohm Ω"), false},
        {"a joiner between letters", QStringLiteral("Kelvin Ket\u200Dtle 1 L, Åland Ohm Ω"), false},
        {"a direction override", QStringLiteral("Kelvin Kettle 1 L, \u202EÅland Ohm Ω"), false},
        {"a tab", QStringLiteral("Kelvin\tKettle 1 L, Åland Ohm Ω"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(sameReadWords(title, row.other), row.same);
        EXPECT_EQ(sameReadWords(row.other, title), row.same);
    }
    // Characters that don't show as they are can't be told apart even from themselves: both sides stop.
    for (const QString& unread : {QStringLiteral("Kettle\u200B"), QStringLiteral("\u212Aettle"),
                                  QStringLiteral("Kettle\u00A01 L"), QStringLiteral("Kettle\uE000")}) {
        EXPECT_FALSE(readsAsHeld(unread)) << unread.toStdString();
        EXPECT_FALSE(sameReadWords(unread, unread)) << unread.toStdString();
    }
    // An emoji's own joiners and selectors are part of the picture it shows; marks a script stacks on a letter read.
    for (const QString& read :
         {QStringLiteral("Mug ❤️"), QStringLiteral("Family 👨‍👩‍👧 pack"), QStringLiteral("Flag 🇩🇪"),
          QStringLiteral("Key 1️⃣"), QStringLiteral("Café crème"), QString(), QStringLiteral("Hand 👋🏽"),
          QStringLiteral("Flag 🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"),
          QStringLiteral("Vie\u0323\u0302t"), QStringLiteral("\u05E9\u05C1\u05B8\u0591lom")})
        EXPECT_TRUE(readsAsHeld(read)) << read.toStdString();
    // A pile of marks on one letter smears the lines around it, and invisible characters bound into an emoji beyond
    // its picture hide text: unreadable.
    const struct {
        const char* why;
        QString text;
    } unreadable[] = {
        {"hundreds of marks on one letter", QStringLiteral("Voltra Nano Charger a") + QString(400, QChar(0x0316))},
        {"five marks on one letter", QStringLiteral("Charger a\u0316\u0317\u0318\u0319\u031A")},
        {"tag characters after a plug", QStringLiteral("Charger 🔌\U000E0052\U000E006F\U000E006C\U000E0065\U000E0078")},
        {"tag characters not ended", QStringLiteral("Flag 🏴\U000E0067\U000E0062")},
        {"two presentation selectors", QStringLiteral("Charger 🔌\uFE0F\uFE0F")},
        {"a non-joiner in an emoji", QStringLiteral("Charger 🔌\u200C")},
        {"a joiner joining nothing", QStringLiteral("Charger 🔌\u200D")},
        {"a variation selector beyond the emoji's", QStringLiteral("Charger 🔌\U000E0100")},
    };
    for (const auto& row : unreadable) {
        SCOPED_TRACE(row.why);
        EXPECT_FALSE(readsAsHeld(row.text));
        EXPECT_FALSE(sameReadWords(row.text, row.text));
    }
}

TEST(DrawnIsSignedText, HostsAreShownAsTheyRead)
{
    const struct {
        QString host;
        QString shown;
    } rows[] = {
        {QStringLiteral("www.amazon.com"), QStringLiteral("www.amazon.com")},
        {QStringLiteral("AMAZON.com."), QStringLiteral("amazon.com")},
        {QStringLiteral("bücher.de"), QStringLiteral("bücher.de")},
        {QStringLiteral("xn--bcher-kva.de"), QStringLiteral("bücher.de")},
        {QStringLiteral("例え.jp"), QStringLiteral("例え.jp")},
        // A Cyrillic а among Latin letters: mixed scripts.
        {QStringLiteral("\u0430mazon.com"), QStringLiteral("xn--mazon-3ve.com")},
        {QStringLiteral("www.xn--mazon-3ve.com"), QStringLiteral("www.xn--mazon-3ve.com")},
        // All Cyrillic, reading as "apple": a whole-script look-alike of an ASCII name.
        {QStringLiteral("\u0430\u0440\u0440\u04CF\u0435.com"), QStringLiteral("xn--80ak6aa92e.com")},
        // A Latin letter that reads as plain ASCII: dotless ı for i.
        {QStringLiteral("s\u0131te.com"), QStringLiteral("xn--ste-jua.com")},
        {QString(), QString()},
        {QStringLiteral("not a host"), QString()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(shownHost(row.host), row.shown) << row.host.toStdString();
}

} // namespace
} // namespace orvane
