#pragma once

#include "config/OrvaneProduct.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>

namespace orvane {

class AppConfiguration;

// A source's lifecycle in one edition.
enum class SourceLifecycle { inactive, inDevelopment, shipped };

// "inactive", "in_development", "shipped".
QString rawValue(SourceLifecycle lifecycle);

// The system colour a source is drawn in; views resolve it to a colour of the current appearance.
enum class SourceTint { green, blue, red };

// One data source the application knows. Identity is the key.
struct SourceDescriptor {
    enum class ConnectKind { fullDiskAccess, oauth, automatic, detectOnly, automation, browserExtension };

    QString key;
    QString displayName;
    QString icon; // system symbol name
    SourceTint tint = SourceTint::blue;
    ConnectKind connectKind = ConnectKind::automatic;
    // The saved on/off choice this source follows; absent when the choice lives elsewhere.
    std::optional<QString> switchKey;
    // An edition missing from the map counts as inactive.
    std::map<OrvaneProduct, SourceLifecycle> products;

    const QString& id() const { return key; }
    bool operator==(const SourceDescriptor&) const = default;

    // The lifecycle in `product`: every source ships in `all`; a missing edition is inactive.
    SourceLifecycle lifecycleIn(OrvaneProduct product) const;

    // The nine sources, in the order every list of sources follows. Built once; safe from any thread.
    static const QList<SourceDescriptor>& catalog();
    // The distinct switch keys in catalog order: the keys the saved source settings hold.
    static const QStringList& switchKeys();
    // Whether the source is offered in `product`; no key, or a key the catalog does not know, is shown.
    static bool isShown(const std::optional<QString>& key, OrvaneProduct product);
    // The source's lifecycle in the current edition (what its badge shows); unknown keys ship.
    static SourceLifecycle lifecycle(const QString& key);
    static SourceLifecycle lifecycle(const QString& key, OrvaneProduct product);
    // The browser extension's installation instructions on the public code host.
    static const QUrl& extensionReadmeURL();
    static QUrl extensionReadmeURL(const AppConfiguration& configuration);
};

} // namespace orvane
