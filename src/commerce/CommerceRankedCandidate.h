#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// One candidate product in the ranked list of a search (prepare and refine replies); a pick made from it carries
// `id` as its `candidate_id`.
struct CommerceRankedCandidate {
    QString id;
    std::optional<QString> label; // product title
    std::optional<QString> brand;
    std::optional<double> price; // in `currency`
    std::optional<QString> currency;
    std::optional<qint64> rank;
    std::optional<QString> why; // the server's reason, carried but never read

    static json::Decoded<CommerceRankedCandidate> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceRankedCandidate&) const = default;
};

} // namespace orvane
