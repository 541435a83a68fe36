#pragma once

namespace orvane {

// Gives the memory freed so far back to the system. The allocator keeps what is freed in the arena of the thread that
// allocated it, for that thread's next allocations: after a large reply is decoded on a worker and let go, the process
// would otherwise stay as large as the reply made it. Runs a quarter of a second later (once the turns that hand the
// reply's parts on have let them go), on a worker of the global pool, once for all the calls made before it starts (a
// call while it runs gives back what was freed since). Any thread.
void giveFreedMemoryBack();

} // namespace orvane
