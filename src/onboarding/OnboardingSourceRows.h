#pragma once

#include "sources/SourceDescriptor.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// The setup wizard's source rows and the key tables that go with them. Every table is built once
// and is safe to read from any thread.
namespace OnboardingSourceRows {

// One row of the app-choice step. Identity is the key.
struct Row {
    QString key;
    QString name;
    QString detail;
    SourceDescriptor::ConnectKind kind = SourceDescriptor::ConnectKind::automatic;
    SourceLifecycle lifecycle = SourceLifecycle::shipped; // in the edition the row was built for
    QString icon;
    SourceTint tint = SourceTint::blue;
    std::optional<QString> appBundleID;

    Row() = default;
    Row(const SourceDescriptor& entry, OrvaneProduct product);

    const QString& id() const { return key; }
    bool needsDiskAccess() const;
    bool operator==(const Row&) const = default;
};

// The rows the wizard offers in `product`, in catalog order; Gmail only when `includeGmail`.
QList<Row> rows(OrvaneProduct product, bool includeGmail);

// The entry's own explanation, else the one for its connect kind.
QString detail(const SourceDescriptor& entry);

// Row titles that differ from the catalog's display name.
const QHash<QString, QString>& rowNames();
// Explanations by source key.
const QHash<QString, QString>& details();
// The Mac app that stands for a source, by source key.
const QHash<QString, QString>& appBundleIDs();
// A row that controls several switches: row key to the switch keys it controls, in order.
const QMap<QString, QStringList>& switchGroups();
// Keys that a switch group controls besides its own; they never get a row.
const QSet<QString>& groupMembers();
// The sources that need Full Disk Access (WhatsApp's stores too), in catalog order.
const QStringList& diskAccessKeys();

} // namespace OnboardingSourceRows

// The switch keys whose sources need Full Disk Access, in catalog order (the wizard's disk-access keys).
inline const QStringList& fullDiskAccessSwitchKeys()
{
    return OnboardingSourceRows::diskAccessKeys();
}

} // namespace orvane
