#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// One store's link for part of a basket, covering the checkout runs of the items bought there.
struct CommerceBasketLink {
    QString merchantDomain;
    QString merchantName;           // may be empty; `merchantDomain` then names the store
    QString linkType;               // carried, not acted upon
    bool merged = false;            // likewise
    QStringList runIds;             // one per basket item
    std::optional<QString> openUrl; // the store's cart or checkout; when absent, `blockers` say why
    std::optional<QString> goLink;  // for the user's phone, when asked for
    QStringList blockers;           // the key must be there, though usually empty
    std::optional<QString> affiliateDisclosure;

    static json::Decoded<CommerceBasketLink> decode(const QJsonValue& value);
    QJsonObject encode() const;

    // Lists compare element by element, in order.
    bool operator==(const CommerceBasketLink&) const = default;
};

// Reply to asking for a basket's links; one bad link fails the whole reply.
struct CommerceBasketLinksResponse {
    QList<CommerceBasketLink> links;

    static json::Decoded<CommerceBasketLinksResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// Reply to a ready-to-pay push for one run. Decoded only.
struct CommerceReadyToPayPush {
    qint64 sent = 0; // devices reached; 0 is an answer, not a failure

    static json::Decoded<CommerceReadyToPayPush> decode(const QJsonValue& value);
};

} // namespace orvane
