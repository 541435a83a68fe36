/*
 * Launches a program with posix_spawn and tracks it until it exits. `start` spawns the child and
 * hands it to a detached waiter thread, which records the exit status, wakes `waitForExit` callers
 * and then runs the exit handler. One mutex ties the pid to the running flag, so signals go out
 * only while the pid still belongs to the child. Streams, directory and environment have to be set
 * before `start`, which reads them once. The capturing helpers at the end build on this with a
 * pipe read to its end.
 */
#include "platform/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane {

namespace {

// NUL-terminated byte strings and the pointer array execve wants, kept alive together.
class CStringArray {
public:
    explicit CStringArray(const QList<QByteArray>& items)
        : m_items(items)
    {
        m_pointers.reserve(m_items.size() + 1);
        // The non-const `data()` detaches each string from the caller's copy, so the pointers
        // refer to writable bytes that this object owns.
        for (QByteArray& item : m_items)
            m_pointers.push_back(item.data());
        m_pointers.push_back(nullptr);
    }
    char** data() { return m_pointers.data(); }

private:
    QList<QByteArray> m_items;
    std::vector<char*> m_pointers;
};

// Returns 0 or an error number, as the posix_spawn calls do; `errno` is not used. An inherited
// stream needs no action.
int addStream(posix_spawn_file_actions_t* actions, const ChildProcess::Stream& stream, int target)
{
    switch (stream.kind) {
    case ChildProcess::Stream::Kind::inherit:
        return 0;
    case ChildProcess::Stream::Kind::null:
        return ::posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                                  target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    case ChildProcess::Stream::Kind::fd:
        // dup2 clears close-on-exec on the target; the source itself closes on exec.
        return ::posix_spawn_file_actions_adddup2(actions, stream.fd, target);
    }
    return 0;
}

} // namespace

QString ProcessError::description() const
{
    return step + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

std::expected<PipeEnds, ProcessError> makePipe()
{
    int fds[2] = {-1, -1};
    // Both ends close on exec, so other programs started meanwhile don't hold them open. The
    // child's own copy comes from the dup2 in `addStream`.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(ProcessError{errno, QStringLiteral("pipe")});
    return PipeEnds{fds[0], fds[1]};
}

std::shared_ptr<ChildProcess> ChildProcess::create(QString program, QStringList arguments)
{
    return std::make_shared<ChildProcess>(Tag{}, std::move(program), std::move(arguments));
}

ChildProcess::ChildProcess(Tag, QString program, QStringList arguments)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
{
}

ChildProcess::~ChildProcess() = default;

void ChildProcess::setWorkingDirectory(const QString& path)
{
    m_workingDirectory = path;
}

void ChildProcess::setEnvironment(const QProcessEnvironment& environment)
{
    m_environment = environment;
}

void ChildProcess::setStandardInput(Stream stream)
{
    m_stdin = stream;
}

void ChildProcess::setStandardOutput(Stream stream)
{
    m_stdout = stream;
}

void ChildProcess::setStandardError(Stream stream)
{
    m_stderr = stream;
}

void ChildProcess::setExitHandler(ExitHandler handler)
{
    std::lock_guard lock(m_mutex);
    // A handler set after the exit is dropped without being called; set it before `start` to be
    // sure of the call.
    if (!m_hasExited)
        m_handler = std::move(handler);
}

void ChildProcess::clearExitHandler()
{
    std::lock_guard lock(m_mutex);
    // Doesn't stop a handler that `waitLoop` has already taken; that one may still run after this
    // returns.
    m_handler = nullptr;
}

std::expected<void, ProcessError> ChildProcess::start()
{
    std::unique_lock lock(m_mutex);
    // One launch per object. A spawn that failed leaves `m_started` false, so `start` may be tried
    // again.
    if (m_started)
        return std::unexpected(ProcessError{EALREADY, QStringLiteral("spawn")});

    // Serves as both the file to run and argv[0]. posix_spawn does not search PATH, so the program
    // has to be given as a path.
    const QByteArray path = QFile::encodeName(m_program);
    QList<QByteArray> argv{path};
    for (const QString& argument : m_arguments)
        argv.append(argument.toUtf8());
    CStringArray cArgv(argv);

    // Without an environment of its own the child gets this process's; one that was set replaces
    // it entirely and is not merged.
    std::optional<CStringArray> cEnv;
    if (m_environment) {
        QList<QByteArray> env;
        for (const QString& entry : m_environment->toStringList())
            env.append(entry.toUtf8());
        cEnv.emplace(env);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);

    // Actions run in the child in the order added. The streams come before the closing of
    // everything above 2: a pipe at descriptor 7 is first copied to 1, then 7 is closed. The other
    // way round dup2 would find its source gone.
    int rc = addStream(&actions, m_stdin, STDIN_FILENO);
    if (rc == 0)
        rc = addStream(&actions, m_stdout, STDOUT_FILENO);
    if (rc == 0)
        rc = addStream(&actions, m_stderr, STDERR_FILENO);
    if (rc == 0 && !m_workingDirectory.isEmpty())
        rc = ::posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(m_workingDirectory).constData());
    // Descriptors opened without close-on-exec (by us or a library) must not reach the child: a
    // leaked pipe end would keep a log pump from ever seeing end of file.
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The child starts with no blocked signals and default dispositions, whatever this process set.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set are ignored unless these flags are given.
    if (rc == 0)
        rc = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    if (rc == 0)
        rc = ::posix_spawn(&pid, path.constData(), &actions, &attributes, cArgv.data(), cEnv ? cEnv->data() : environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return std::unexpected(ProcessError{rc, QStringLiteral("spawn")});

    m_pid = pid;
    m_started = true;
    m_running = true;
    lock.unlock();

    try {
        // The thread's shared pointer keeps this object alive until the waiter is done, even if
        // every caller has let go. This needs an object owned by a shared_ptr, as `create` makes.
        std::thread([self = shared_from_this()] { self->waitLoop(); }).detach();
    } catch (const std::system_error& error) {
        // Without a waiter nobody would reap the child or report its exit: undo the launch.
        ::kill(pid, SIGKILL);
        int status = 0;
        // Reaps the killed child so that no zombie remains; a signal may interrupt the wait, hence
        // the loop.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        lock.lock();
        m_running = false;
        m_hasExited = true;
        m_status = SIGKILL;
        m_reason = TerminationReason::uncaughtSignal;
        // The caller learns of the failure from the returned error, so the handler is not called.
        // Threads already in `waitForExit` are still woken.
        m_handler = nullptr;
        m_exited.notify_all();
        return std::unexpected(ProcessError{error.code().value(), QStringLiteral("thread")});
    }
    return {};
}

void ChildProcess::waitLoop()
{
    // Observe the exit without reaping: until the zombie is reaped below (under the lock), the pid
    // cannot be reused, so sendSignal() never reaches another process.
    siginfo_t info{};
    int rc = 0;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
    } while (rc < 0 && errno == EINTR);

    // Stays -1 when the wait itself fails, so that this isn't taken for a normal exit with 0.
    int status = -1;
    TerminationReason reason = TerminationReason::exit;
    if (rc == 0) {
        // Holds the exit code or the signal number, and the reason tells which: `exit(3)` gives 3
        // with `exit`, a SIGTERM gives 15 with `uncaughtSignal`.
        status = info.si_status;
        reason = info.si_code == CLD_EXITED ? TerminationReason::exit : TerminationReason::uncaughtSignal;
    }

    ExitHandler handler;
    {
        std::lock_guard lock(m_mutex);
        int ignored = 0;
        // Reaping and clearing `m_running` share one locked section, so `sendSignal` sees either a
        // pid still held by the child or a stopped process.
        while (::waitpid(m_pid, &ignored, 0) < 0 && errno == EINTR) {}
        m_running = false;
        m_hasExited = true;
        m_status = status;
        m_reason = reason;
        handler = std::move(m_handler);
        m_handler = nullptr;
    }
    m_exited.notify_all();
    // Called on the waiter thread without the lock, so it may use this object's methods. Waiters
    // are woken first and may return before the handler has finished.
    if (handler)
        handler(*this);
}

pid_t ChildProcess::pid() const
{
    std::lock_guard lock(m_mutex);
    return m_pid;
}

bool ChildProcess::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

int ChildProcess::terminationStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

TerminationReason ChildProcess::terminationReason() const
{
    std::lock_guard lock(m_mutex);
    return m_reason;
}

bool ChildProcess::sendSignal(int signal)
{
    // Held across the check and the kill; otherwise the child could be reaped between them and its
    // pid reused.
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return false;
    return ::kill(m_pid, signal) == 0;
}

bool ChildProcess::terminate()
{
    return sendSignal(SIGTERM);
}

bool ChildProcess::waitForExit()
{
    std::unique_lock lock(m_mutex);
    if (!m_started)
        return false;
    // The predicate also covers an exit that came before this call, when no further notification
    // would arrive.
    m_exited.wait(lock, [this] { return m_hasExited; });
    return true;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    // Fixing the deadline once keeps early wake-ups from extending the wait, and the steady clock
    // ignores changes to the system time.
    return waitForExitUntil(std::chrono::steady_clock::now() + timeout);
}

bool ChildProcess::waitForExitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    if (!m_started)
        return false;
    // False means that the deadline passed or, above, that nothing was started; the child is left
    // running.
    return m_exited.wait_until(lock, deadline, [this] { return m_hasExited; });
}

namespace {

// One child with standard input from /dev/null and one of its output streams read to its end.
std::expected<CapturedOutput, ProcessError> runCapturing(const QString& program, const QStringList& arguments,
                                                         bool readError, ChildProcess::Stream otherStream)
{
    auto pipe = makePipe();
    if (!pipe)
        return std::unexpected(pipe.error());
    auto child = ChildProcess::create(program, arguments);
    child->setStandardInput(ChildProcess::Stream::null());
    const auto captured = ChildProcess::Stream::descriptor(pipe->writeFd);
    child->setStandardOutput(readError ? otherStream : captured);
    child->setStandardError(readError ? captured : otherStream);
    // This process closes its write end right after the launch, successful or not. While it stayed
    // open, the read loop below would never see end of file.
    const auto started = child->start();
    ::close(pipe->writeFd);
    if (!started) {
        ::close(pipe->readFd);
        return std::unexpected(started.error());
    }
    CapturedOutput result;
    char buffer[65536];
    for (;;) {
        // Reads before waiting: a child that fills the pipe blocks until someone reads, so waiting
        // first could hang both. The loop ends at end of file or on an error other than EINTR,
        // keeping what was read.
        const ssize_t n = ::read(pipe->readFd, buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(pipe->readFd);
    // End of file can come before the exit, as a child may close its stream early; the status is
    // valid only after this.
    child->waitForExit();
    result.status = child->terminationStatus();
    return result;
}

} // namespace

std::expected<CapturedOutput, ProcessError> runCapturingOutput(const QString& program, const QStringList& arguments,
                                                               ChildProcess::Stream standardError)
{
    return runCapturing(program, arguments, false, standardError);
}

std::expected<CapturedOutput, ProcessError> runCapturingError(const QString& program, const QStringList& arguments,
                                                              ChildProcess::Stream standardOutput)
{
    return runCapturing(program, arguments, true, standardOutput);
}

} // namespace orvane
