/*
 * Builds source flags by hand, passes them to SourcesTabLook and compares the cards it returns,
 * without creating a widget. rows() receives the Full Disk Access state, the flags, an optional
 * open-tabs error and the current time, and a test then picks one card by its source key. The
 * tables pin the exact wording as well as which condition wins when several apply. The last test
 * covers the two yes-or-no decisions about settings, where an empty optional means no settings are
 * at hand.
 */
#include "sources/SourcesTabLook.h"

#include "QtPrinters.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Kind = SourceReadiness::Kind;
using Action = ConnectedSourceRow::Action;

// A fixed clock keeps relative times stable: contacts synced at 09:00 against this 12:00 must read
// "Synced 3h ago".
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00Z"), Qt::ISODate);

// Returns a copy of the first row with the key. A missing key is recorded as a failure but does
// not stop the test, which goes on with a default row, so callers must still check an optional
// before reading it.
ConnectedSourceRow rowOf(const QList<ConnectedSourceRow>& rows, const char* key)
{
    for (const ConnectedSourceRow& row : rows) {
        if (row.sourceKey == QLatin1String(key))
            return row;
    }
    ADD_FAILURE() << "no row " << key;
    return {};
}

TEST(ConnectedSources, TheSevenCardsInOrderWithTheirIconsAndHealthKeys)
{
    const QList<ConnectedSourceRow> rows = SourcesTabLook::rows(true, {}, std::nullopt, kNow);
    QStringList order;
    // Each card is folded into one string, with "-" for a missing health key, so a single
    // comparison covers order, names, icons and keys. Call History comes third, which is why
    // kGmailSlot has to be index 2; a card added before it moves that index.
    for (const ConnectedSourceRow& row : rows)
        order << row.name + "|" + row.icon + "|" + row.healthKey.value_or("-");
    EXPECT_EQ(order, (QStringList{"iMessage|message.fill|imessage",
                                  "WhatsApp|bubble.left.and.bubble.right.fill|whatsapp", "Call History|phone.fill|-",
                                  "Contacts|person.crop.circle.fill|-", "Browser History|safari|-",
                                  "Chrome Extension|globe|chrome_ext", "Open Tabs|rectangle.stack|-"}));
    // The Gmail section sits between WhatsApp and Call History.
    EXPECT_EQ(rows[SourcesTabLook::kGmailSlot].sourceKey, "ios_calls");
}

TEST(ConnectedSources, ReadinessAndDetailOfTheFullDiskAccessCards)
{
    struct Case {
        const char* name;
        bool fullDiskAccess;
        SourceStatusFlags flags;
        const char* key;
        Kind kind;
        const char* detail;
    };
    // Everything the Full Disk Access cards read is present here. The extension and tabs flags
    // stay at their defaults, as the next test covers them.
    SourceStatusFlags all;
    all.imessageAvailable = all.whatsappAvailable = all.iosCallsAvailable = all.contactsAvailable = true;
    all.safariAvailable = all.chromeAvailable = true;
    all.contactsLastSynced = QStringLiteral("2026-03-10T09:00:00Z");
    SourceStatusFlags none;
    // Unknown differs from none: the calls card must say "Couldn't check" instead of claiming that
    // no calls were synced.
    SourceStatusFlags unknown;
    unknown.iosCallsStatusUnknown = unknown.contactsStatusUnknown = true;
    // Copied from all, so contacts still count as available and only the time is unreadable. The
    // card stays active and reads "Synced Never".
    SourceStatusFlags unparsable = all;
    unparsable.contactsLastSynced = QStringLiteral("last Tuesday");
    SourceStatusFlags safari;
    safari.safariAvailable = true;
    SourceStatusFlags chrome;
    chrome.chromeAvailable = true;
    // A system without Messages, WhatsApp's app, the call history, the address book or Safari, with or without Full
    // Disk Access; data that reaches a source anyway still shows.
    SourceStatusFlags thisSystem = none;
    // Chrome is left out of the list, so the browser card can still become active through it. Its
    // detail is then just "Chrome", without a remark about waiting for Safari.
    thisSystem.absentHere = QStringList{"imessage", "whatsapp", "ios_calls", "contacts", "safari"};
    SourceStatusFlags chromeHere = thisSystem;
    chromeHere.chromeAvailable = true;
    SourceStatusFlags dataAnyway = all;
    dataAnyway.absentHere = thisSystem.absentHere;
    SourceStatusFlags noBrowserApp = none;
    noBrowserApp.absentHere = QStringList{"safari", "chrome"};
    // The rows fix an order of precedence. Data beats absence ("data anyway" is active), absence
    // beats missing access (WhatsApp without access reads "Not available on this computer"), and
    // missing access beats data that is already there.
    const Case cases[] = {
        {"absent", true, thisSystem, "imessage", Kind::waiting, "Not available on this computer"},
        {"absent", false, thisSystem, "whatsapp", Kind::waiting, "Not available on this computer"},
        {"absent", true, thisSystem, "ios_calls", Kind::waiting, "Not available on this computer"},
        {"absent", true, thisSystem, "contacts", Kind::waiting, "Not available on this computer"},
        {"only chrome here", true, chromeHere, "browser", Kind::active, "Chrome"},
        {"data anyway", true, dataAnyway, "imessage", Kind::active, "Active"},
        {"no browser here", true, noBrowserApp, "browser", Kind::waiting, "Not available on this computer"},
        {"no access", false, all, "imessage", Kind::needsFullDiskAccess, "Needs Full Disk Access"},
        {"no access", false, all, "contacts", Kind::needsFullDiskAccess, "Needs Full Disk Access"},
        {"imessage active", true, all, "imessage", Kind::active, "Active"},
        {"imessage waiting", true, none, "imessage", Kind::waiting, "Waiting for the first sync"},
        {"whatsapp waiting", true, none, "whatsapp", Kind::waiting, "Install WhatsApp and sign in"},
        {"calls unknown", true, unknown, "ios_calls", Kind::waiting, "Couldn't check"},
        {"calls none yet", true, none, "ios_calls", Kind::waiting, "No calls synced yet"},
        {"contacts synced", true, all, "contacts", Kind::active, "Synced 3h ago"},
        {"contacts unparsable", true, unparsable, "contacts", Kind::active, "Synced Never"},
        {"contacts not synced", true, none, "contacts", Kind::waiting, "Not synced yet"},
        {"contacts unknown", true, unknown, "contacts", Kind::waiting, "Couldn't check"},
        {"both browsers", true, all, "browser", Kind::active, "Safari and Chrome"},
        {"only safari", true, safari, "browser", Kind::active, "Safari — nothing from Chrome yet"},
        {"only chrome", true, chrome, "browser", Kind::active, "Chrome — nothing from Safari yet"},
        {"no browser", true, none, "browser", Kind::waiting, "No history synced yet"},
    };
    for (const Case& c : cases) {
        // The name alone is not unique, as "absent" appears four times, so the key is added to the
        // trace.
        SCOPED_TRACE(std::string(c.name) + " " + c.key);
        const ConnectedSourceRow row = rowOf(SourcesTabLook::rows(c.fullDiskAccess, c.flags, std::nullopt, kNow),
                                             c.key);
        // Must be fatal, because the next line dereferences the optional.
        ASSERT_TRUE(row.readiness.has_value());
        EXPECT_EQ(row.readiness->kind, c.kind);
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(row.connected, c.kind == Kind::active);
        // Opening the system settings is offered only when access is missing and could help. The
        // absent WhatsApp row has no access either, yet its action must be none.
        const bool absent = row.detail == QStringLiteral("Not available on this computer");
        EXPECT_EQ(row.action, c.fullDiskAccess || absent ? Action::none : Action::openSystemSettings);
    }
}

TEST(ConnectedSources, ExtensionAndOpenTabsCards)
{
    // The extension follows its own flag alone, with or without Full Disk Access.
    SourceStatusFlags flags;
    flags.chromeExtAvailable = true;
    for (bool access : {true, false}) {
        const ConnectedSourceRow row = rowOf(SourcesTabLook::rows(access, flags, std::nullopt, kNow), "chrome_ext");
        EXPECT_TRUE(row.connected);
        EXPECT_EQ(row.action, Action::availability);
        // Unlike the Full Disk Access cards, this one carries no readiness, so it could not go
        // through the table above.
        EXPECT_FALSE(row.readiness.has_value());
    }
    flags.chromeExtAvailable = false;
    const ConnectedSourceRow missing = rowOf(SourcesTabLook::rows(true, flags, std::nullopt, kNow), "chrome_ext");
    EXPECT_FALSE(missing.connected);
    EXPECT_EQ(missing.action, Action::installExtension);

    struct Tabs {
        std::optional<QString> error;
        bool available;
        const char* detail;
        bool connected;
        Action action;
    };
    // Both error rows have tabs available, which shows that an error overrides synced data: the
    // card is not connected. A pending permission offers no action, while a denied one leads to
    // the automation settings.
    const Tabs tabs[] = {
        {std::nullopt, true, "Active", true, Action::none},
        {std::nullopt, false, "No tabs synced yet", false, Action::none},
        {QStringLiteral("automation_pending:safari"), true, "Waiting for you to allow Nembry to read Safari’s tabs",
         false, Action::none},
        {QStringLiteral("automation_denied:safari"), true, "The system isn’t letting Nembry read Safari’s tabs", false,
         Action::openAutomationSettings},
    };
    for (const Tabs& t : tabs) {
        SourceStatusFlags f;
        f.tabsAvailable = t.available;
        // Full Disk Access is off for every row, and the first one still reads "Active", so this
        // card must not depend on it.
        const ConnectedSourceRow row = rowOf(SourcesTabLook::rows(false, f, t.error, kNow), "tabs");
        EXPECT_EQ(row.detail, t.detail);
        EXPECT_EQ(row.connected, t.connected);
        EXPECT_EQ(row.action, t.action);
    }
}

TEST(ConnectedSources, SetupNoticeAndLoadErrorRows)
{
    // The first member tells whether a setup was recorded. Only settings that are present and
    // unrecorded bring up the notice; absent settings do not.
    const SourceSettings unrecorded{false, {}};
    const SourceSettings recorded{true, {}};
    EXPECT_TRUE(SourcesTabLook::showsSetupNotice(unrecorded));
    EXPECT_FALSE(SourcesTabLook::showsSetupNotice(recorded));
    EXPECT_FALSE(SourcesTabLook::showsSetupNotice(std::nullopt));

    struct Case {
        std::optional<SourceSettings> settings;
        bool readFailed;
        bool signedIn;
        bool shown;
    };
    // The error needs all three at once: no settings, a failed read and a signed-in user. Each
    // later row takes one away, and settings at hand suppress it whether recorded or not.
    const Case cases[] = {
        {std::nullopt, true, true, true}, {std::nullopt, true, false, false}, {std::nullopt, false, true, false},
        {recorded, true, true, false},    {unrecorded, true, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourcesTabLook::showsLoadError(c.settings, c.readFailed, c.signedIn), c.shown);
}

} // namespace
} // namespace orvane
