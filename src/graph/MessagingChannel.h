#pragma once

#include <QLatin1StringView>
#include <QStringView>

namespace orvane {

// The channels whose lifetime counts stand in for the messaging counts when a
// row has not both of them. Exact text: "Gmail" or " gmail" is not one of them.
inline bool isMessagingChannel(QStringView channel)
{
    // Latin-1 literals carry their length: most channels are told apart by it alone.
    return channel == QLatin1StringView("imessage") || channel == QLatin1StringView("whatsapp")
           || channel == QLatin1StringView("gmail") || channel == QLatin1StringView("slack_dm");
}

} // namespace orvane
