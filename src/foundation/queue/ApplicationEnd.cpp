/*
 * Keeps a process-wide list of work for the application's end and runs it newest first. Work
 * without a deadline is wrapped to answer true.
 */
#include "foundation/queue/ApplicationEnd.h"

#include <mutex>
#include <utility>
#include <vector>

namespace orvane {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

std::mutex& endingMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::function<bool(Deadline)>>& endingWork()
{
    static std::vector<std::function<bool(Deadline)>> work;
    return work;
}

} // namespace

void runBeforeApplicationEnds(std::function<void()> work)
{
    waitBeforeApplicationEnds([work = std::move(work)](Deadline) {
        work();
        return true;
    });
}

void waitBeforeApplicationEnds(std::function<bool(Deadline)> work)
{
    const std::scoped_lock lock(endingMutex());
    endingWork().push_back(std::move(work));
}

void applicationEnding()
{
    applicationEndingBy(Deadline::max());
}

bool applicationEndingBy(Deadline deadline)
{
    std::vector<std::function<bool(Deadline)>> work;
    {
        const std::scoped_lock lock(endingMutex());
        // Swapped out so the work runs without the lock and may register more, which waits for the
        // next call. A repeated call finds an empty list and answers true.
        work.swap(endingWork());
    }
    bool ended = true;
    // The call stands left of `&&`, so work still runs after an earlier one answered false.
    for (auto it = work.rbegin(); it != work.rend(); ++it)
        ended = (*it)(deadline) && ended;
    return ended;
}

} // namespace orvane
