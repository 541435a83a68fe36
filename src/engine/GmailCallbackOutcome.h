#pragma once

#include "session/RequestOutcome.h"

#include <QJsonObject>

namespace orvane {

// How the Gmail code exchange ended.
enum class GmailCallbackOutcome {
    connected,   // the server answered and confirmed the connection
    refused,     // the server answered but did not confirm, or rejected the request
    unconfirmed, // no usable answer arrived; the connection may or may not exist
};

// The outcome of POST /auth/gmail/callback: confirmed only by "connected": true; no answer (offline, a
// time-out, a server failure) leaves it unconfirmed; every other failure is a refusal.
GmailCallbackOutcome gmailCallbackOutcome(const RequestOutcome<QJsonObject>& result);

} // namespace orvane
