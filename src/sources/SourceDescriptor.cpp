/*
 * Keeps the fixed table of data sources and answers questions about it by source key. The table is
 * built on first use, with one entry() call for each row, and the list of switch keys is derived
 * from it, so a new row with a new switch key extends both. Key lookups go through find(), a scan
 * of the table, and the lifecycle then comes from the row's own edition map. A key without a row
 * counts as shown and shipped instead of failing. The address of the extension's instructions is
 * built separately, from the configuration.
 */
#include "sources/SourceDescriptor.h"

#include "config/Configuration.h"

namespace orvane {

namespace {

using Kind = SourceDescriptor::ConnectKind;
using L = SourceLifecycle;

// Used when the build names no code host.
constexpr const char* kDefaultCodeHostURL = "https://code.nembry.example";
constexpr const char* kExtensionReadmePath = "/nembry/nembry-app/blob/dev/orvane/chrome-extension/README.md";

// A null `switchKey` becomes an absent optional, which keeps the source out of switchKeys(). The
// lifecycle map gets the graph and commerce editions only; lifecycleIn() answers for `all` without
// it.
SourceDescriptor entry(const char* key, const char* displayName, const char* icon, SourceTint tint, Kind kind,
                       const char* switchKey, L graph, L commerce)
{
    return SourceDescriptor{
        QString::fromUtf8(key),
        QString::fromUtf8(displayName),
        QString::fromUtf8(icon),
        tint,
        kind,
        switchKey ? std::optional<QString>(QString::fromUtf8(switchKey)) : std::nullopt,
        {{OrvaneProduct::graph, graph}, {OrvaneProduct::commerce, commerce}},
    };
}

// The pointer refers into the static catalog, which does not change once built, so callers may
// keep it. Null means no row has this key, and each caller picks its own answer for that.
const SourceDescriptor* find(const QString& key)
{
    for (const SourceDescriptor& source : SourceDescriptor::catalog()) {
        if (source.key == key)
            return &source;
    }
    return nullptr;
}

} // namespace

QString rawValue(SourceLifecycle lifecycle)
{
    switch (lifecycle) {
    case SourceLifecycle::inactive:
        return QStringLiteral("inactive");
    case SourceLifecycle::inDevelopment:
        return QStringLiteral("in_development");
    case SourceLifecycle::shipped:
        return QStringLiteral("shipped");
    }
    // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new lifecycle lacks a string.
    return {};
}

SourceLifecycle SourceDescriptor::lifecycleIn(OrvaneProduct product) const
{
    // Must come before the map lookup: entry() stores nothing under `all`, so the lookup would
    // report each source as inactive there.
    if (product == OrvaneProduct::all)
        return L::shipped;
    const auto it = products.find(product);
    return it == products.end() ? L::inactive : it->second;
}

const QList<SourceDescriptor>& SourceDescriptor::catalog()
{
    using T = SourceTint;
    static const QList<SourceDescriptor> sources{
        entry("imessage", "iMessage", "message.fill", T::green, Kind::fullDiskAccess, "imessage", L::shipped,
              L::shipped),
        entry("whatsapp", "WhatsApp", "bubble.left.and.bubble.right.fill", T::green, Kind::detectOnly, "whatsapp",
              L::shipped, L::shipped),
        entry("ios_calls", "Call History", "phone.fill", T::green, Kind::fullDiskAccess, "ios_calls", L::shipped,
              L::inactive),
        // Follows the WhatsApp switch: it has none of its own.
        entry("whatsapp_calls", "WhatsApp Calls", "phone.bubble.left.fill", T::green, Kind::detectOnly, "whatsapp",
              L::shipped, L::inactive),
        entry("contacts", "Contacts", "person.crop.circle.fill", T::blue, Kind::fullDiskAccess, "contacts", L::shipped,
              L::inactive),
        // Gmail's choice is kept per Gmail account.
        entry("gmail", "Gmail", "envelope.fill", T::red, Kind::oauth, nullptr, L::inDevelopment, L::shipped),
        entry("browser", "Browser History", "safari.fill", T::blue, Kind::fullDiskAccess, "browser", L::inactive,
              L::shipped),
        entry("tabs", "Open Tabs", "rectangle.stack.fill", T::blue, Kind::automation, "tabs", L::inactive, L::shipped),
        entry("chrome_ext", "Chrome Extension", "globe", T::blue, Kind::browserExtension, nullptr, L::inactive,
              L::inDevelopment),
    };
    return sources;
}

const QStringList& SourceDescriptor::switchKeys()
{
    static const QStringList keys = [] {
        QStringList out;
        for (const SourceDescriptor& source : catalog()) {
            // Two rows can share a switch: "whatsapp" and "whatsapp_calls" both follow "whatsapp",
            // which is added once, at its first place. Rows without a switch are skipped, so nine
            // rows give six keys.
            if (source.switchKey && !out.contains(*source.switchKey))
                out.append(*source.switchKey);
        }
        return out;
    }();
    return keys;
}

bool SourceDescriptor::isShown(const std::optional<QString>& key, OrvaneProduct product)
{
    if (!key)
        return true;
    const SourceDescriptor* source = find(*key);
    if (!source)
        return true;
    // A source in development still counts as shown: in graph, "gmail" is shown while "tabs",
    // inactive there, is not.
    return source->lifecycleIn(product) != L::inactive;
}

SourceLifecycle SourceDescriptor::lifecycle(const QString& key)
{
    return lifecycle(key, currentProduct());
}

SourceLifecycle SourceDescriptor::lifecycle(const QString& key, OrvaneProduct product)
{
    const SourceDescriptor* source = find(key);
    return source ? source->lifecycleIn(product) : L::shipped;
}

const QUrl& SourceDescriptor::extensionReadmeURL()
{
    // The configuration is read at the first call only; a later change to it does not reach this
    // URL.
    static const QUrl url = extensionReadmeURL(AppConfiguration::shared());
    return url;
}

QUrl SourceDescriptor::extensionReadmeURL(const AppConfiguration& configuration)
{
    QString host = configuration.infoPlistString(QStringLiteral("OVCodeHostURL"))
                       .value_or(QString::fromLatin1(kDefaultCodeHostURL));
    // The path begins with a slash, so trailing slashes on the host would double it. A host ending
    // in two slashes loses both, and the loop also ends on an empty string.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return QUrl(host + QLatin1String(kExtensionReadmePath));
}

} // namespace orvane
