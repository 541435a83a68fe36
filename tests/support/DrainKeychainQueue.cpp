#include "DrainKeychainQueue.h"

#include "WaitUntil.h"

#include "platform/core/KeychainQueue.h"

#include <memory>

namespace orvane {

bool drainKeychainQueue(std::chrono::milliseconds timeout)
{
    // The queue runs in order and its answers reach the GUI thread in order: this one comes last.
    auto done = std::make_shared<bool>(false);
    KeychainQueue::shared().call(
        nullptr, QString(), [] {}, [done] { *done = true; });
    return waitUntil([done] { return *done; }, timeout);
}

} // namespace orvane
