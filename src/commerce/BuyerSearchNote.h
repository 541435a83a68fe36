#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// A progress note of a search, said as one agent line in the buyer chat.
struct BuyerSearchNote {
    // A `kind` that keeps an empty search from falling back to the no-picks hand-off; compared exactly.
    static constexpr QLatin1StringView kKindBan{"ban"};

    QString id;   // each note is said at most once while the window stays open
    QString text; // an empty text is never shown
    std::optional<QStringList> steps;
    std::optional<qint64> added; // carried and compared, never read
    std::optional<QString> kind;

    static json::Decoded<BuyerSearchNote> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerSearchNote&) const = default;
};

} // namespace orvane
