#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

namespace orvane {

// The account's saved choice of sources, as the cloud API keeps it. Keys of `sources` beyond the catalog's switch
// keys stay as received; the app never sends `recorded`.
struct SourceSettings {
    bool recorded = false;       // the account has saved a choice at all
    QMap<QString, bool> sources; // on or off per switch key

    bool operator==(const SourceSettings&) const = default;

    static json::Decoded<SourceSettings> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
