#pragma once

#include <chrono>

namespace orvane {

// Runs the event loop until everything queued on the keychain thread so far has run and its answer has reached the
// GUI thread; false when that took longer than `timeout`. Answers that queue more keychain work need another drain.
bool drainKeychainQueue(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

} // namespace orvane
