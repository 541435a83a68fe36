/*
 * Turns account flags, the disk permission and the open-tabs heartbeat into the cards and phrases
 * of the sources page. SourceStatusFlags::of() takes a snapshot of the account manager and of the
 * apps this system has, and rows() works from that snapshot and the time passed in. Five cards go
 * through diskAccessRow(), which picks between absent, blocked, active and waiting; the extension
 * and open-tabs cards are decided inside rows(). The other functions choose wording or tell
 * whether a notice shows, from their arguments alone.
 */
#include "sources/SourcesTabLook.h"

#include "account/AuthManager.h"
#include "foundation/time/RelativeAge.h"
#include "platform/LinuxWording.h"
#include "platform/LocalSourceApps.h"

#include <array>

namespace orvane {

SourceStatusFlags SourceStatusFlags::of(const AuthManager& auth)
{
    SourceStatusFlags flags;
    flags.imessageAvailable = auth.imessageAvailable();
    flags.whatsappAvailable = auth.whatsappAvailable();
    flags.safariAvailable = auth.safariAvailable();
    flags.chromeAvailable = auth.chromeAvailable();
    flags.chromeExtAvailable = auth.chromeExtAvailable();
    flags.tabsAvailable = auth.tabsAvailable();
    flags.iosCallsAvailable = auth.iosCallsAvailable();
    flags.contactsAvailable = auth.contactsAvailable();
    flags.iosCallsStatusUnknown = auth.iosCallsStatusUnknown();
    flags.contactsStatusUnknown = auth.contactsStatusUnknown();
    flags.contactsLastSynced = auth.contactsLastSynced();
    const auto apps = LocalSourceApps::current();
    // These are the keys that rows() later passes to presentHere(). A key missing from this list
    // counts as present, because presentHere() only looks for it among the absent ones.
    for (const char* key : {"imessage", "whatsapp", "ios_calls", "contacts", "safari", "chrome"}) {
        if (!apps->isPresent(QString::fromLatin1(key)))
            flags.absentHere.append(QString::fromLatin1(key));
    }
    return flags;
}

namespace SourcesTabLook {

namespace {

// A source read from this computer's protected stores.
ConnectedSourceRow diskAccessRow(ConnectedSourceRow row, bool fullDiskAccess, bool available,
                                 const QString& activeDetail, const QString& waitingDetail, bool presentHere = true)
{
    // The order of the tests decides the card. Absence comes first, so nobody is asked for disk
    // access for an app this system lacks. The missing permission comes next and wins over
    // available data: an absent app with data from elsewhere still reads "Needs Full Disk Access"
    // without the permission, and is active with it.
    if (!presentHere && !available) {
        // Nothing to wait for or to allow: the app it reads has no counterpart on this system (data that arrives
        // anyway, from elsewhere, still shows).
        const QString absent = QString::fromUtf8(LinuxWording::kNotAvailableHere);
        // An absent app has no kind of its own. It is a waiting source with a different text, so
        // it counts as not connected and keeps Action::none.
        row.readiness = SourceReadiness{SourceReadiness::Kind::waiting, absent};
        row.detail = absent;
    } else if (!fullDiskAccess) {
        row.readiness = SourceReadiness{SourceReadiness::Kind::needsFullDiskAccess, {}};
        row.detail = QString::fromUtf8(kNeedsFullDiskAccess);
        row.action = ConnectedSourceRow::Action::openSystemSettings;
    } else if (available) {
        row.readiness = SourceReadiness{SourceReadiness::Kind::active, {}};
        row.detail = activeDetail;
    } else {
        row.readiness = SourceReadiness{SourceReadiness::Kind::waiting, waitingDetail};
        row.detail = waitingDetail;
    }
    // Each branch above has set readiness, so it can be read here, and deriving the flag from it
    // keeps the two in agreement.
    row.connected = row.readiness->connected();
    return row;
}

ConnectedSourceRow row(const char* name, const char* icon, const char* bundleID, const char* key, bool hasHealth)
{
    ConnectedSourceRow out;
    out.name = QString::fromUtf8(name);
    out.icon = QString::fromUtf8(icon);
    // A null bundle ID leaves the field unset, as for Call History and Open Tabs, which pass
    // nullptr.
    if (bundleID)
        out.appBundleID = QString::fromUtf8(bundleID);
    out.sourceKey = QString::fromUtf8(key);
    // The health key is the source key or nothing. Only iMessage, WhatsApp and the Chrome
    // extension ask for one.
    if (hasHealth)
        out.healthKey = out.sourceKey;
    return out;
}

} // namespace

QList<ConnectedSourceRow> rows(bool fullDiskAccess, const SourceStatusFlags& flags,
                               const std::optional<QString>& tabsHeartbeatStatus, const QDateTime& now)
{
    const QString active = QStringLiteral("Active");
    // Positions count here: kGmailSlot is an index into this list, and 2 puts the Gmail section
    // between WhatsApp and Call History. Adding or moving a card ahead of that point shifts it.
    QList<ConnectedSourceRow> out;
    out.append(diskAccessRow(row("iMessage", "message.fill", "com.apple.MobileSMS", "imessage", true), fullDiskAccess,
                             flags.imessageAvailable, active, QStringLiteral("Waiting for the first sync"),
                             flags.presentHere(QStringLiteral("imessage"))));
    out.append(
        diskAccessRow(row("WhatsApp", "bubble.left.and.bubble.right.fill", "net.whatsapp.WhatsApp", "whatsapp", true),
                      fullDiskAccess, flags.whatsappAvailable, active, QStringLiteral("Install WhatsApp and sign in"),
                      flags.presentHere(QStringLiteral("whatsapp"))));
    // The unknown status changes only the waiting text. It is not seen when calls are available,
    // the permission is missing or the app is absent.
    out.append(diskAccessRow(
        row("Call History", "phone.fill", nullptr, "ios_calls", false), fullDiskAccess, flags.iosCallsAvailable, active,
        flags.iosCallsStatusUnknown ? QStringLiteral("Couldn't check") : QStringLiteral("No calls synced yet"),
        flags.presentHere(QStringLiteral("ios_calls"))));
    // The same text serves as the active and the waiting detail, since it already tells whether
    // and when a sync took place.
    const QString contacts = contactsSyncText(flags, now);
    out.append(diskAccessRow(row("Contacts", "person.crop.circle.fill", "com.apple.AddressBook", "contacts", false),
                             fullDiskAccess, flags.contactsAvailable, contacts, contacts,
                             flags.presentHere(QStringLiteral("contacts"))));
    // One card stands for two browsers. Data from either makes it active, and it counts as absent
    // only when this system has neither.
    const bool anyBrowser = flags.safariAvailable || flags.chromeAvailable;
    out.append(diskAccessRow(
        row("Browser History", "safari", "com.apple.Safari", "browser", false), fullDiskAccess, anyBrowser,
        anyBrowser ? browserHistoryText(flags) : QString(), QStringLiteral("No history synced yet"),
        flags.presentHere(QStringLiteral("safari")) || flags.presentHere(QStringLiteral("chrome"))));

    ConnectedSourceRow extension = row("Chrome Extension", "globe", "com.google.Chrome", "chrome_ext", true);
    // The detail says what the extension collects, so it stays the same whether or not the
    // extension is available; only the connected flag and the action change. No disk permission is
    // involved, so readiness stays unset.
    extension.detail = QString::fromUtf8(kChromeExtensionDetail);
    extension.connected = flags.chromeExtAvailable;
    extension.action = flags.chromeExtAvailable ? ConnectedSourceRow::Action::availability
                                                : ConnectedSourceRow::Action::installExtension;
    out.append(extension);

    ConnectedSourceRow tabs = row("Open Tabs", "rectangle.stack", nullptr, "tabs", false);
    // The card follows the status worked out from heartbeat and flag together, not the flag alone.
    // A status without a message reads "Active", and only a denied one offers the automation
    // settings.
    const OpenTabsStatus status = OpenTabsStatus::from(tabsHeartbeatStatus, flags.tabsAvailable);
    tabs.detail = status.message().value_or(active);
    tabs.connected = status.kind == OpenTabsStatus::Kind::active;
    if (status.kind == OpenTabsStatus::Kind::denied)
        tabs.action = ConnectedSourceRow::Action::openAutomationSettings;
    out.append(tabs);
    return out;
}

QString contactsSyncText(const SourceStatusFlags& flags, const QDateTime& now)
{
    // The failed check is tested first, so it hides a sync time even when one is held.
    if (flags.contactsStatusUnknown)
        return QStringLiteral("Couldn't check");
    if (!flags.contactsLastSynced)
        return QStringLiteral("Not synced yet");
    return QStringLiteral("Synced ") + relativeAge(parseISODate(flags.contactsLastSynced), now);
}

QString browserHistoryText(const SourceStatusFlags& flags)
{
    // Without Safari on this system, nothing is missing from it.
    if (!flags.presentHere(QStringLiteral("safari")))
        return QStringLiteral("Chrome");
    if (flags.safariAvailable && flags.chromeAvailable)
        return QStringLiteral("Safari and Chrome");
    if (flags.safariAvailable)
        return QStringLiteral("Safari — nothing from Chrome yet");
    // Reached only when Safari is on this system but has given no data. As the caller guarantees
    // one available browser, that one is Chrome.
    return QStringLiteral("Chrome — nothing from Safari yet");
}

bool showsSetupNotice(const std::optional<SourceSettings>& settings)
{
    // Settings that have not loaded are not the same as no choice made, so an unset value shows no
    // notice.
    return settings && !settings->recorded;
}

bool showsLoadError(const std::optional<SourceSettings>& settings, bool readFailed, bool authenticated)
{
    // A failed read after settings have loaded raises no error here. This needs the settings unset
    // and showsSetupNotice() needs them set, so the two cannot both show.
    return !settings && readFailed && authenticated;
}

QString relativePhrase(const QDateTime& date, const QDateTime& now)
{
    struct Unit {
        qint64 seconds;
        const char* name;
    };
    // The table must run from the largest unit to the smallest and end with one second. A year
    // counts as 365 days and a month as 30, so 360 days give 360 / 365 = 0 years, then 360 / 30 =
    // 12, "12 months ago".
    static constexpr std::array<Unit, 7> units{{{365 * 86400, "year"},
                                                {30 * 86400, "month"},
                                                {7 * 86400, "week"},
                                                {86400, "day"},
                                                {3600, "hour"},
                                                {60, "minute"},
                                                {1, "second"}}};
    // A date later than now gives a negative span, which becomes 0 and reads "0 seconds ago".
    const qint64 elapsed = std::max<qint64>(0, date.secsTo(now));
    for (const Unit& unit : units) {
        const qint64 count = elapsed / unit.seconds;
        // The division rounds down, so 90 seconds are "1 minute ago". The seconds unit is accepted
        // even with a count of 0, which keeps the loop from running out without an answer.
        if (count >= 1 || unit.seconds == 1)
            return QStringLiteral("%1 %2%3 ago")
                .arg(count)
                .arg(QString::fromLatin1(unit.name), count == 1 ? QString() : QStringLiteral("s"));
    }
    return {};
}

QString unreachableMessage(const std::optional<QDateTime>& lastHealthLoadedAt, const QDateTime& now)
{
    const QString unreachable = QStringLiteral("Couldn’t reach Nembry.");
    // Without an earlier successful load there is no data to date, so the sentence about its age
    // is left out. With a load five minutes back it ends in "Showing data from 5 minutes ago."
    if (!lastHealthLoadedAt)
        return unreachable;
    return unreachable + QStringLiteral(" Showing data from ") + relativePhrase(*lastHealthLoadedAt, now)
           + QStringLiteral(".");
}

} // namespace SourcesTabLook

} // namespace orvane
