#pragma once

// Stands in for a section's calls: records each call with its arguments and holds its completion
// until the test releases it, in any order, from the GUI thread or from a worker thread.
//
//   HeldCalls<std::optional<VersionInfo>> fetches;
//   deps.fetchVersion = fetches.hook();
//   ...
//   fetches.release(0, std::nullopt);

#include <QThread>

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace orvane::testing {

template <class Result, class... Args>
class HeldCalls {
public:
    using Completion = std::function<void(Result)>;

    // The function the code under test calls: (arguments…, completion).
    std::function<void(Args..., Completion)> hook()
    {
        return [this](Args... args, Completion completion) {
            std::lock_guard lock(m_mutex);
            m_calls.push_back({std::make_tuple(std::move(args)...), std::move(completion), false});
        };
    }

    int count() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_calls.size());
    }

    int pending() const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const Call& call : m_calls)
            n += call.released ? 0 : 1;
        return n;
    }

    std::tuple<Args...> arguments(int index) const
    {
        std::lock_guard lock(m_mutex);
        return m_calls.at(std::size_t(index)).arguments;
    }

    // Runs call `index`'s completion with `result` on this thread. A call is released once.
    void release(int index, Result result) { take(index)(std::move(result)); }

    // Runs call `index`'s completion on a new worker thread and waits for that thread to end.
    void releaseFromWorker(int index, Result result)
    {
        Completion completion = take(index);
        QThread* worker = QThread::create([&completion, &result] { completion(std::move(result)); });
        worker->start();
        worker->wait();
        delete worker;
    }

private:
    struct Call {
        std::tuple<Args...> arguments;
        Completion completion;
        bool released = false;
    };

    Completion take(int index)
    {
        std::lock_guard lock(m_mutex);
        Call& call = m_calls.at(std::size_t(index));
        if (call.released)
            throw std::logic_error("call released twice");
        call.released = true;
        return std::move(call.completion);
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

} // namespace orvane::testing
