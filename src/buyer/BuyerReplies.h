#pragma once

#include "buyer/CommerceIntentPicks.h"
#include "foundation/json/Json.h"

#include <QJsonObject>

namespace orvane {

// A buyer-window reply that the checkout endpoints hand on unchanged: the reply object as it came. The buyer
// window's models read it.
template <class Tag>
struct OpaqueBuyerReply {
    QJsonObject object;

    // Any object; anything else fails the reply.
    static json::Decoded<OpaqueBuyerReply> decode(const QJsonValue& value)
    {
        if (!value.isObject())
            return std::unexpected(json::mismatch(value, "object"));
        return OpaqueBuyerReply{value.toObject()};
    }

    bool operator==(const OpaqueBuyerReply&) const = default;
};

using BuyerRefineResponse = OpaqueBuyerReply<struct BuyerRefineResponseTag>;
using BuyerPickDetail = OpaqueBuyerReply<struct BuyerPickDetailTag>;
using BuyerPriceHistory = OpaqueBuyerReply<struct BuyerPriceHistoryTag>;

} // namespace orvane
