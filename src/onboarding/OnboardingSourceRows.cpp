/*
 * Turns the source catalog into the rows of the wizard's app-choice step and holds the key tables
 * behind them. rows() filters the catalog and builds a Row from each entry left, whose name,
 * explanation and app come from the tables, with the catalog entry or its connect kind as
 * fallback. The group members and the disk-access keys are derived, from switchGroups() and from
 * the catalog. The tables are function-local statics built on first use, so they can call one
 * another without depending on initialisation order.
 */
#include "onboarding/OnboardingSourceRows.h"

namespace orvane::OnboardingSourceRows {

namespace {

using Kind = SourceDescriptor::ConnectKind;

// The explanation for a source that has no text of its own in details(). The switch has no
// default, so a compiler that checks enum switches can point here when a kind is added.
QString kindDetail(Kind kind)
{
    switch (kind) {
    case Kind::fullDiskAccess:
        return QStringLiteral("Read on this computer");
    case Kind::oauth:
        return QStringLiteral("Connects with a sign-in — nothing is read until you do");
    case Kind::automatic:
        return QStringLiteral("Read on this computer automatically — nothing to set up");
    case Kind::detectOnly:
        return QStringLiteral("Picked up automatically when it's installed on this computer");
    case Kind::automation:
        return QStringLiteral("Read on this computer — you allow it the first time it's read");
    case Kind::browserExtension:
        return QStringLiteral("Install and allow the Chrome extension to capture browsing");
    }
    return {};
}

// A source whose choice is its own switch, not another source's.
bool ownsItsSwitch(const SourceDescriptor& entry)
{
    // No switchKey, or one equal to the entry's key, means the entry is switched by itself. An
    // entry that names another key follows that source's switch and gets no row.
    return !entry.switchKey || *entry.switchKey == entry.key;
}

} // namespace

// The call to detail is qualified because the plain name means the member here. The bundle table
// is asked with contains first, so an unlisted source gets nullopt and not an empty string.
Row::Row(const SourceDescriptor& entry, OrvaneProduct product)
    : key(entry.key)
    , name(rowNames().value(entry.key, entry.displayName))
    , detail(OnboardingSourceRows::detail(entry))
    , kind(entry.connectKind)
    , lifecycle(entry.lifecycleIn(product))
    , icon(entry.icon)
    , tint(entry.tint)
    , appBundleID(appBundleIDs().contains(entry.key) ? std::optional<QString>(appBundleIDs().value(entry.key))
                                                     : std::nullopt)
{
}

bool Row::needsDiskAccess() const
{
    // The derived key list decides, not the row's kind, because whatsapp is on the list by name.
    return diskAccessKeys().contains(key);
}

QList<Row> rows(OrvaneProduct product, bool includeGmail)
{
    const QString contacts = QStringLiteral("contacts");
    const QString gmail = QStringLiteral("gmail");
    QList<Row> out;
    for (const SourceDescriptor& entry : SourceDescriptor::catalog()) {
        // Contacts is skipped because the step shows it as a checkbox of its own below the rows.
        if (!ownsItsSwitch(entry) || entry.key == contacts || !SourceDescriptor::isShown(entry.key, product))
            continue;
        // A group member is switched through its group's row: tabs goes with browser.
        if (groupMembers().contains(entry.key) || entry.connectKind == Kind::browserExtension)
            continue;
        if (entry.key == gmail && !includeGmail)
            continue;
        out.append(Row(entry, product));
    }
    return out;
}

QString detail(const SourceDescriptor& entry)
{
    const auto it = details().constFind(entry.key);
    return it != details().constEnd() ? *it : kindDetail(entry.connectKind);
}

const QHash<QString, QString>& rowNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("browser"), QStringLiteral("Chrome and Safari")},
    };
    return names;
}

const QHash<QString, QString>& details()
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("imessage"), QStringLiteral("Messages from this computer")},
        {QStringLiteral("gmail"), QStringLiteral("Receipts and threads — Google sign-in opens when you continue")},
        {QStringLiteral("whatsapp"), QStringLiteral("Messages and one-to-one calls from WhatsApp")},
        {QStringLiteral("ios_calls"), QStringLiteral("Call history synced from your iPhone")},
        {QStringLiteral("contacts"), QStringLiteral("Names for the numbers and addresses you know")},
        {QStringLiteral("browser"),
         QStringLiteral("History and open tabs from Safari and Chrome — you allow each browser "
                        "the first time")},
    };
    return texts;
}

const QHash<QString, QString>& appBundleIDs()
{
    static const QHash<QString, QString> ids{
        {QStringLiteral("imessage"), QStringLiteral("com.apple.MobileSMS")},
        {QStringLiteral("whatsapp"), QStringLiteral("net.whatsapp.WhatsApp")},
        {QStringLiteral("contacts"), QStringLiteral("com.apple.AddressBook")},
        {QStringLiteral("browser"), QStringLiteral("com.apple.Safari")},
    };
    return ids;
}

const QMap<QString, QStringList>& switchGroups()
{
    // Each list includes the row's own key, so a caller can use it in place of that key and fall
    // back to a one-key list for rows without a group.
    static const QMap<QString, QStringList> groups{
        {QStringLiteral("browser"), {QStringLiteral("browser"), QStringLiteral("tabs")}},
    };
    return groups;
}

const QSet<QString>& groupMembers()
{
    // From browser with the list browser, tabs, the row's own key is skipped and the set holds
    // just tabs.
    static const QSet<QString> members = [] {
        QSet<QString> out;
        for (auto it = switchGroups().cbegin(); it != switchGroups().cend(); ++it) {
            for (const QString& member : it.value()) {
                if (member != it.key())
                    out.insert(member);
            }
        }
        return out;
    }();
    return members;
}

const QStringList& diskAccessKeys()
{
    // Appending during the walk through the catalog is what gives the list its order. Entries that
    // follow another source's switch are left out, since these keys are looked up among the
    // switches when the wizard saves.
    static const QStringList keys = [] {
        QStringList out;
        for (const SourceDescriptor& entry : SourceDescriptor::catalog()) {
            // WhatsApp's stores sit behind Full Disk Access although it is only detected.
            if (ownsItsSwitch(entry)
                && (entry.connectKind == Kind::fullDiskAccess || entry.key == QLatin1String("whatsapp")))
                out.append(entry.key);
        }
        return out;
    }();
    return keys;
}

} // namespace orvane::OnboardingSourceRows
