#pragma once

// Runs a few turns of the event loop and the deletions they left: queued replies applied, views refreshed.

#include <QCoreApplication>
#include <QEvent>

namespace orvane::testing {

inline void settleEvents(int turns = 4)
{
    for (int turn = 0; turn < turns; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace orvane::testing
