#pragma once

#include <QString>

namespace orvane {

// What the native host hands the browser extension to press the buy button: a fresh random token
// bound to one mandate's run, nonce and expiry.
struct PressPermit {
    QString token; // standard base64 of 32 secure random bytes (44 characters)
    QString runID; // the mandate's run_id
    QString nonce; // the mandate's nonce
    qint64 expiresAt = 0;

    friend bool operator==(const PressPermit&, const PressPermit&) = default;
};

} // namespace orvane
