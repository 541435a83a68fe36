#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// A product that one of the user's connections bought. Lenient: once it is an object it always decodes, and one bad
// key leaves only the three texts, empty, with everything else absent.
struct CommerceNetworkNudge {
    QString candidateId;
    QString peerDisplayName;
    QString productName;
    std::optional<QString> brand;
    std::optional<QString> category;
    std::optional<double> price; // in `currency`
    std::optional<QString> currency;
    std::optional<QString> merchantDomain;
    std::optional<QString> purchasedAgo; // display text
    std::optional<QString> sentimentLabel;
    std::optional<QString> reason;
    std::optional<QString> evidenceKind;
    std::optional<QString> searchUrl;
    std::optional<QString> productUrl;

    // Nudges that fell back all share the identity "".
    const QString& id() const { return candidateId; }

    static json::Decoded<CommerceNetworkNudge> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
