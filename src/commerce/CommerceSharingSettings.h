#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvane {

// One sector of purchases the user can exclude from sharing; identified by `key`. Keys and labels are the server's.
struct CommerceSharingSectorInfo {
    QString key;
    QString label;
    bool sensitive = false;

    const QString& id() const { return key; }

    static json::Decoded<CommerceSharingSectorInfo> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// Whether the user's purchases are shared with connections, and which sectors are kept out.
struct CommerceSharingSettings {
    bool optedIn = false;
    QStringList excludedSectors; // sector keys, in no particular order
    QList<CommerceSharingSectorInfo> availableSectors;

    static json::Decoded<CommerceSharingSettings> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
