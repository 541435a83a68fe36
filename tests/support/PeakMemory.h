#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/allocator_interface.h>
#endif

// This process's memory from /proc/self/status, for the benches that report peak growth and the tests that bound it.
namespace orvane::testing {

// A "VmHWM:" or "VmRSS:" value in KiB; -1 when unreadable.
inline qint64 statusValue(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Whether resident memory is the program's own: a sanitizer's shadow memory and quarantine make it several times more.
inline constexpr bool kResidentIsTheProgramsOwn =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#else
    true;
#endif

// Bytes the program's allocations hold now, whatever the allocator keeps of what was freed (its arenas, a sanitizer's
// quarantine): what the program itself keeps, comparable under a sanitizer too.
inline qint64 heapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

// Starts a new peak at the current size.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace orvane::testing

namespace orvane::bench {
using testing::resetPeak;
using testing::statusValue;
} // namespace orvane::bench
