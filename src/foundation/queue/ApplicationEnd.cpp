#include "foundation/queue/ApplicationEnd.h"

#include <mutex>
#include <utility>
#include <vector>

namespace orvane {

namespace {

std::mutex& endingMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::function<void()>>& endingWork()
{
    static std::vector<std::function<void()>> work;
    return work;
}

} // namespace

void runBeforeApplicationEnds(std::function<void()> work)
{
    const std::scoped_lock lock(endingMutex());
    endingWork().push_back(std::move(work));
}

void applicationEnding()
{
    std::vector<std::function<void()>> work;
    {
        const std::scoped_lock lock(endingMutex());
        work.swap(endingWork());
    }
    for (auto it = work.rbegin(); it != work.rend(); ++it)
        (*it)();
}

} // namespace orvane
