/*
 * Carries SIGTERM from signal context into the Qt event loop: the handler writes one byte to a
 * process-wide pipe, and a notifier on its read end empties it and emits the signal.
 */
#include "TerminationWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

int g_pipe[2] = {-1, -1};

void onTerminate(int)
{
    // write may set errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationWatcher::TerminationWatcher(QObject* parent)
    : QObject(parent)
{
}

TerminationWatcher::~TerminationWatcher()
{
    if (m_notifier)
        ::signal(SIGTERM, SIG_DFL);
}

bool TerminationWatcher::watch()
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationWatcher::drain);

    struct sigaction sa = {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

void TerminationWatcher::ignoreTermination()
{
    ::signal(SIGTERM, SIG_IGN);
}

void TerminationWatcher::drain()
{
    char buf[64];
    // The non-blocking read fails once the pipe is empty, which ends the loop; several signals can
    // merge into one emission.
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {}
    emit terminationRequested();
}

} // namespace orvane
