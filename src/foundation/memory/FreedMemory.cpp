#include "foundation/memory/FreedMemory.h"

#include "foundation/queue/HandOff.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <malloc.h>

namespace orvane {

namespace {

// Long enough for the turns that hand a reply's parts on (a queued delivery, a model's own hand-offs) to have run, so
// what they let go is given back too.
constexpr std::chrono::milliseconds kGiveBackAfter{250};

std::atomic<bool> g_pending{false};

void trimOnWorker()
{
    QThreadPool::globalInstance()->start(handedOff([] {
        // Cleared first: what is freed while the trim runs is given back by the next call.
        g_pending = false;
        // Walks every arena; milliseconds on a heap of a few hundred megabytes, so never on the GUI thread.
        ::malloc_trim(0);
    }));
}

} // namespace

void giveFreedMemoryBack()
{
    if (g_pending.exchange(true))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        trimOnWorker();
        return;
    }
    // Called from workers as well: the queued call is handed off, as the pool's work is.
    QMetaObject::invokeMethod(
        app, handedOff([] { QTimer::singleShot(kGiveBackAfter, QCoreApplication::instance(), trimOnWorker); }),
        Qt::QueuedConnection);
}

} // namespace orvane
