/*
 * Pins down the list of sources that onboarding offers, as pure functions with no wizard, window
 * or fake server behind them. Expected rows are built by hand with row() and compared whole
 * against rows() for each product, with and without Gmail, so a change to a text, icon, tint or
 * lifecycle shows up as a failure. The other tests cover detail(), which picks a row's text from
 * the key first and the connect kind second, and the key lists that say which sources need disk
 * access and which switches share a row.
 */
#include "onboarding/OnboardingSourceRows.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {

namespace OnboardingSourceRows {
// GoogleTest finds PrintTo through the namespace of its argument, so it has to sit beside Row and
// not in the anonymous namespace below. Only key, name and lifecycle are printed: rows that differ
// just in detail, icon or tint read the same in a failure message.
inline void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.key.toStdString() << " \"" << row.name.toStdString() << "\" lifecycle " << int(row.lifecycle);
}
} // namespace OnboardingSourceRows

namespace {

using Kind = SourceDescriptor::ConnectKind;
using OnboardingSourceRows::Row;

Row row(const char* key, const char* name, const char* detail, Kind kind, SourceLifecycle lifecycle, const char* icon,
        SourceTint tint, const char* bundleID)
{
    Row r;
    r.key = QString::fromUtf8(key);
    r.name = QString::fromUtf8(name);
    r.detail = QString::fromUtf8(detail);
    r.kind = kind;
    r.lifecycle = lifecycle;
    r.icon = QString::fromUtf8(icon);
    r.tint = tint;
    // A null bundleID must become nullopt. Passing it through fromUtf8 would give an optional that
    // holds a null string, which does not equal an empty optional.
    r.appBundleID = bundleID ? std::optional<QString>(QString::fromUtf8(bundleID)) : std::nullopt;
    return r;
}

TEST(OnboardingSourceRowsTest, RowsPerEditionWithAndWithoutGmail)
{
    const auto shipped = SourceLifecycle::shipped;
    const Row iMessage = row("imessage", "iMessage", "Messages from this computer", Kind::fullDiskAccess, shipped,
                             "message.fill", SourceTint::green, "com.apple.MobileSMS");
    const Row whatsApp = row("whatsapp", "WhatsApp", "Messages and one-to-one calls from WhatsApp", Kind::detectOnly,
                             shipped, "bubble.left.and.bubble.right.fill", SourceTint::green, "net.whatsapp.WhatsApp");
    const Row calls = row("ios_calls", "Call History", "Call history synced from your iPhone", Kind::fullDiskAccess,
                          shipped, "phone.fill", SourceTint::green, nullptr);
    const Row gmail = row("gmail", "Gmail", "Receipts and threads — Google sign-in opens when you continue",
                          Kind::oauth, shipped, "envelope.fill", SourceTint::red, nullptr);
    // A copy with one field changed, because the graph product lists Gmail with the same texts but
    // still as in development.
    Row gmailInDevelopment = gmail;
    gmailInDevelopment.lifecycle = SourceLifecycle::inDevelopment;
    const Row browser = row("browser", "Chrome and Safari",
                            "History and open tabs from Safari and Chrome — you allow each browser the first time",
                            Kind::fullDiskAccess, shipped, "safari.fill", SourceTint::blue, "com.apple.Safari");

    // Contacts, Open Tabs, the Chrome Extension and WhatsApp Calls never get a row.
    struct Case {
        OrvaneProduct product;
        bool includeGmail;
        QList<Row> expected;
    };
    // QList equality goes by position, so the order of rows is checked as well as their presence.
    // Graph has no browser row and commerce has no call history row; turning includeGmail off
    // removes the Gmail row and moves nothing else.
    const Case cases[] = {
        {OrvaneProduct::all, true, {iMessage, whatsApp, calls, gmail, browser}},
        {OrvaneProduct::all, false, {iMessage, whatsApp, calls, browser}},
        {OrvaneProduct::graph, true, {iMessage, whatsApp, calls, gmailInDevelopment}},
        {OrvaneProduct::graph, false, {iMessage, whatsApp, calls}},
        {OrvaneProduct::commerce, true, {iMessage, whatsApp, gmail, browser}},
        {OrvaneProduct::commerce, false, {iMessage, whatsApp, browser}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OnboardingSourceRows::rows(c.product, c.includeGmail), c.expected)
            << rawValue(c.product).toStdString() << " gmail " << c.includeGmail;
    }
}

TEST(OnboardingSourceRowsTest, DetailFallsBackToTheConnectKind)
{
    const std::pair<Kind, const char*> cases[] = {
        {Kind::fullDiskAccess, "Read on this computer"},
        {Kind::oauth, "Connects with a sign-in — nothing is read until you do"},
        {Kind::automatic, "Read on this computer automatically — nothing to set up"},
        {Kind::detectOnly, "Picked up automatically when it's installed on this computer"},
        {Kind::automation, "Read on this computer — you allow it the first time it's read"},
        {Kind::browserExtension, "Install and allow the Chrome extension to capture browsing"},
    };
    for (const auto& [kind, text] : cases) {
        // Only the key and the connect kind are filled in, which is all detail() needs here.
        // "made_up" has no text of its own, so the kind decides; the second key below has one, so
        // the same kind no longer matters.
        SourceDescriptor madeUp;
        madeUp.key = QStringLiteral("made_up");
        madeUp.connectKind = kind;
        EXPECT_EQ(OnboardingSourceRows::detail(madeUp), QString::fromUtf8(text));
        // A key with its own text keeps it whatever its kind.
        madeUp.key = QStringLiteral("contacts");
        EXPECT_EQ(OnboardingSourceRows::detail(madeUp), QStringLiteral("Names for the numbers and addresses you know"));
    }
}

TEST(OnboardingSourceRowsTest, DiskAccessKeysAndSwitchGroups)
{
    // Five keys here against four from the rows below: contacts needs disk access but has no row.
    // WhatsApp is in both lists although its kind is detectOnly, so the need for access cannot be
    // read off fullDiskAccess alone.
    EXPECT_EQ(OnboardingSourceRows::diskAccessKeys(),
              (QStringList{QStringLiteral("imessage"), QStringLiteral("whatsapp"), QStringLiteral("ios_calls"),
                           QStringLiteral("contacts"), QStringLiteral("browser")}));
    const QList<Row> rows = OnboardingSourceRows::rows(OrvaneProduct::all, true);
    QStringList needDiskAccess;
    for (const Row& r : rows) {
        if (r.needsDiskAccess())
            needDiskAccess << r.key;
    }
    EXPECT_EQ(needDiskAccess, (QStringList{QStringLiteral("imessage"), QStringLiteral("whatsapp"),
                                           QStringLiteral("ios_calls"), QStringLiteral("browser")}));

    // The browser row stands for both browser switches; tabs never gets a row of its own.
    EXPECT_EQ(
        OnboardingSourceRows::switchGroups(),
        (QMap<QString, QStringList>{{QStringLiteral("browser"), {QStringLiteral("browser"), QStringLiteral("tabs")}}}));
    // Holds the keys folded into another key's row, without the key that owns the row: browser
    // with {browser, tabs} leaves just tabs.
    EXPECT_EQ(OnboardingSourceRows::groupMembers(), QSet<QString>{QStringLiteral("tabs")});
}

} // namespace
} // namespace orvane
