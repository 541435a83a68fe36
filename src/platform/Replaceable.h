#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace orvane {

// The process-wide instance of a platform interface: the live one until another is installed
// (tests install fakes), and again once null is installed.
template <class T>
class Replaceable {
public:
    using LiveInstance = std::shared_ptr<T> (*)();

    explicit Replaceable(LiveInstance live)
        : m_live(live)
    {
    }

    std::shared_ptr<T> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_installed ? m_installed : m_live();
    }

    // Installs `next`; returns the instance in use until now.
    std::shared_ptr<T> replace(std::shared_ptr<T> next)
    {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<T> previous = m_installed ? m_installed : m_live();
        m_installed = std::move(next);
        return previous;
    }

private:
    const LiveInstance m_live;
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_installed;
};

} // namespace orvane
