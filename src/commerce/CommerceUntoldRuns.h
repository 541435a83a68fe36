#pragma once

#include "mandate/PurchaseTerms.h"

#include "foundation/json/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// A run approved from this computer whose end the server has not heard was told to the user: what the computer needs
// to follow it to that end.
struct CommerceUntoldRun {
    QString runID;
    std::optional<QString> suggestionID;
    PurchaseTerms terms; // as approved: the grand total is the most the user approved
    qint64 approvedAtMs = 0;

    static json::Decoded<CommerceUntoldRun> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceUntoldRun&) const = default;
};

// Reply to asking for this computer's untold runs; one bad run fails the whole reply.
struct CommerceUntoldRuns {
    QList<CommerceUntoldRun> runs;

    static json::Decoded<CommerceUntoldRuns> decode(const QJsonValue& value);
};

// Reply to saying a run was told. Decoded only.
struct CommerceRunTold {
    bool told = false;

    static json::Decoded<CommerceRunTold> decode(const QJsonValue& value);
};

} // namespace orvane
