#include "WaitUntil.h"

#include <QDeadlineTimer>
#include <QTest>

namespace orvane {

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        if (predicate())
            return true;
        if (deadline.hasExpired())
            return false;
        // Waits for events (not a plain sleep) in small slices, so the predicate is checked often.
        QTest::qWait(5);
    }
}

} // namespace orvane
