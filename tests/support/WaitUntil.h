#pragma once

#include <chrono>
#include <functional>

namespace orvane {

// Runs the event loop until `predicate` holds or `timeout` passes; returns the predicate's last answer.
// For real asynchronous work (sockets, processes, threads); timers in tests use FakeScheduler.
bool waitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

} // namespace orvane
