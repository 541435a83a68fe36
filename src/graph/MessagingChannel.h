#pragma once

#include <QString>

namespace orvane {

// The channels whose lifetime counts stand in for the messaging counts when a
// row has not both of them. Exact text: "Gmail" or " gmail" is not one of them.
inline bool isMessagingChannel(const QString& channel)
{
    return channel == u"imessage" || channel == u"whatsapp" || channel == u"gmail" || channel == u"slack_dm";
}

} // namespace orvane
