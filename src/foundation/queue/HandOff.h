#pragma once

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace orvane {

#if defined(__SANITIZE_THREAD__)

// Work on its way from one thread to another through Qt: a queued call, the thread pool. Qt's own locks order the
// posting thread before the run, but the system's Qt is not built with the thread sanitizer, which then sees
// everything the work carries as written on one thread and read on another with nothing between. Each copy
// marks its own address as it is made (Qt runs the last one) and as its run ends, and the run and the end read
// that mark first, so the sanitizer sees the order Qt gives and still checks everything else.
template <class Work>
class HandedOff {
public:
    explicit HandedOff(Work work)
        : m_work(std::move(work))
    {
        __tsan_release(this);
    }
    HandedOff(const HandedOff& other)
        : m_work(arrived(other).m_work)
    {
        __tsan_release(this);
    }
    HandedOff(HandedOff&& other) noexcept(std::is_nothrow_move_constructible_v<Work>)
        : m_work(std::move(arrived(other).m_work))
    {
        __tsan_release(this);
    }
    HandedOff& operator=(const HandedOff&) = delete;
    HandedOff& operator=(HandedOff&&) = delete;
    ~HandedOff() { __tsan_acquire(this); }

    // The copy Qt ran may be freed on another thread (a queued call's poster can drop the last reference after the
    // run): the run's end is marked too, and the end reads it.
    decltype(auto) operator()()
    {
        struct MarkRunEnd {
            HandedOff* self;
            ~MarkRunEnd() { __tsan_release(self); }
        } end{this};
        return arrived(*this).m_work();
    }

private:
    template <class Self>
    static Self& arrived(Self& self)
    {
        __tsan_acquire(const_cast<HandedOff*>(&self));
        return self;
    }

    Work m_work;
};

template <class Work>
HandedOff<std::decay_t<Work>> handedOff(Work&& work)
{
    return HandedOff<std::decay_t<Work>>(std::forward<Work>(work));
}

#else

// Work on its way from one thread to another through Qt (see the sanitizer build above); here just the work.
template <class Work>
constexpr Work&& handedOff(Work&& work) noexcept
{
    return std::forward<Work>(work);
}

#endif

} // namespace orvane
