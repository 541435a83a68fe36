#pragma once

#include <functional>

namespace orvane {

// Work to end while the application object is still whole: a worker thread still running while it is destroyed
// can hand an event to a half-destroyed application. Runs once, newest first, when `applicationEnding` is called.
void runBeforeApplicationEnds(std::function<void()> work);

// Every main calls it just before its application object goes (a scope guard declared right after it).
void applicationEnding();

} // namespace orvane
