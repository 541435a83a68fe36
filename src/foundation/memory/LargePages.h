#pragma once

#include <cstddef>

namespace orvane {

// On a virtual machine each page written for the first time takes a fault of its own, and those faults are most of
// the time a fill of tens of megabytes takes (about 14 µs for every 4 KiB on the machines this was measured on).

// Asks for the whole large pages (2 MiB) inside [begin, begin + bytes) to be backed by large pages where the system
// has them: a fault for every 2 MiB written instead of every 4 KiB. Nothing is committed before it is written.
void adviseLargePages(void* begin, std::size_t bytes);

// The same, and every page of the block mapped at once, in one call instead of a fault for each: for a block about to
// be filled whole (what is prepared is committed, written or not).
void prepareForFilling(void* begin, std::size_t bytes);

} // namespace orvane
