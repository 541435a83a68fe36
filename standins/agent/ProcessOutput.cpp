/*
 * Writes straight to file descriptors, ends the process by a signal and plays timed output.
 * Nothing is buffered in the process, so output already written survives an abrupt end. The script
 * runner writes consecutive steps in one go, hands each pause to a timer that resumes at the
 * following step, and calls its callback after the last one.
 */
#include "ProcessOutput.h"

#include "foundation/json/Json.h"

#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace orvane {

bool writeAllTo(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take only part: of 10 bytes it may accept 4, and the loop goes on with the
        // other 6. An interrupted call is repeated, and empty input succeeds without a call.
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

void writeStdout(const QByteArray& bytes)
{
    writeAllTo(STDOUT_FILENO, bytes);
}

void writeStderr(const QByteArray& bytes)
{
    writeAllTo(STDERR_FILENO, bytes);
}

void printJsonLine(const QJsonObject& object)
{
    // The newline is joined on first, so the line normally goes out in a single write.
    writeStdout(json::compactBytes(object) + '\n');
}

void endBySignal(int signal)
{
    // A scripted crash must not leave core files in the test's working folder.
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::signal(signal, SIG_DFL);
    // A blocked signal would only stay pending after raise, and the process would then end through
    // _Exit instead.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // Only reached for a signal whose default action is to continue.
    std::_Exit(128 + signal);
}

OutputScriptRunner::OutputScriptRunner(QList<OutputStep> steps, QObject* parent)
    : QObject(parent)
    , m_steps(std::move(steps))
{
}

void OutputScriptRunner::start(std::function<void()> done)
{
    m_done = std::move(done);
    m_index = 0;
    next();
}

void OutputScriptRunner::next()
{
    while (m_index < m_steps.size()) {
        const OutputStep& step = m_steps.at(m_index++);
        // Only a step without bytes is a pause; one that has bytes is written at once and its
        // sleepSeconds is ignored. 0.25 gives 250 ms.
        if (step.bytes.isEmpty() && step.sleepSeconds > 0) {
            QTimer::singleShot(std::chrono::milliseconds(qint64(step.sleepSeconds * 1000)), this,
                               &OutputScriptRunner::next);
            return;
        }
        writeAllTo(step.stream == OutputStep::Stream::Stderr ? STDERR_FILENO : STDOUT_FILENO, step.bytes);
    }
    if (m_done) {
        // Moved out before the call, so it runs once and may itself call start() again. Without
        // pauses it runs before start() returns.
        auto done = std::move(m_done);
        m_done = nullptr;
        done();
    }
}

} // namespace orvane
