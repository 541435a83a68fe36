#pragma once

#include <chrono>
#include <functional>

namespace orvane {

// Work to end while the application object is still whole: a worker thread still running while it is destroyed
// can hand an event to a half-destroyed application. Runs once, newest first, when `applicationEnding` is called.
void runBeforeApplicationEnds(std::function<void()> work);
// The same for work that waits on another thread: it gives up at `deadline` and answers whether that thread is done.
void waitBeforeApplicationEnds(std::function<bool(std::chrono::steady_clock::time_point deadline)> work);

// Every main calls it just before its application object goes (a scope guard declared right after it).
void applicationEnding();
// The same, waiting until `deadline` at most: false when some work still runs then, so the application object must
// not be destroyed under it.
bool applicationEndingBy(std::chrono::steady_clock::time_point deadline);

} // namespace orvane
