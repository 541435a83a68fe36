#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace orvane {

// How a child ended: its exit code, or the number of the signal that killed it.
enum class TerminationReason { exit, uncaughtSignal };

struct ProcessError {
    int code = 0; // errno
    QString step; // "pipe", "spawn", "thread"
    QString description() const;
};

// Both ends of one pipe, each close-on-exec: a child sees an end only where it is dup'ed onto one
// of its standard streams. The caller owns both descriptors.
struct PipeEnds {
    int readFd = -1;
    int writeFd = -1;
};
std::expected<PipeEnds, ProcessError> makePipe();

// One child process, started with posix_spawn: exact argv, working directory and environment;
// standard streams as configured; every other descriptor of this process closed in the child.
// A waiter thread per child reaps exactly that pid (never waitpid(-1)), then runs the exit
// handler once, on that thread. Signals are sent only while the child is not yet reaped, so a
// pid the kernel has handed to another process is never signalled through this object.
class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
    struct Tag {};

public:
    // Where a standard stream of the child goes.
    struct Stream {
        enum class Kind { inherit, null, fd };
        Kind kind = Kind::inherit;
        int fd = -1;

        static Stream inherit() { return {}; }
        static Stream null() { return {Kind::null, -1}; }
        static Stream descriptor(int fd) { return {Kind::fd, fd}; }
    };

    using ExitHandler = std::function<void(ChildProcess& child)>;

    // `program` is a path (no PATH search); argv[0] is `program`, then `arguments`.
    static std::shared_ptr<ChildProcess> create(QString program, QStringList arguments = {});
    ChildProcess(Tag, QString program, QStringList arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Configuration, before start(). Without an environment the child gets this process's own.
    void setWorkingDirectory(const QString& path);
    void setEnvironment(const QProcessEnvironment& environment);
    void setStandardInput(Stream stream);
    void setStandardOutput(Stream stream);
    void setStandardError(Stream stream);

    // Runs once, off the GUI thread, after the child has been reaped. Cleared handlers never run.
    void setExitHandler(ExitHandler handler);
    void clearExitHandler();

    std::expected<void, ProcessError> start();

    QString program() const { return m_program; }
    QStringList arguments() const { return m_arguments; }
    pid_t pid() const;             // 0 before start
    bool isRunning() const;        // started and not yet reaped
    int terminationStatus() const; // exit code, or the signal number
    TerminationReason terminationReason() const;

    // False when the child is not running or the signal could not be sent.
    bool sendSignal(int signal);
    bool terminate(); // SIGTERM

    // Blocks until the child has exited; false when it was never started.
    bool waitForExit();
    // True once the child has exited; false when the timeout passed first.
    bool waitForExit(std::chrono::milliseconds timeout);
    bool waitForExitUntil(std::chrono::steady_clock::time_point deadline);

private:
    void waitLoop();

    const QString m_program;
    const QStringList m_arguments;
    QString m_workingDirectory;
    std::optional<QProcessEnvironment> m_environment;
    Stream m_stdin;
    Stream m_stdout;
    Stream m_stderr;

    mutable std::mutex m_mutex;
    std::condition_variable m_exited;
    ExitHandler m_handler;
    pid_t m_pid = 0;
    bool m_started = false;
    bool m_running = false;
    bool m_hasExited = false;
    int m_status = 0;
    TerminationReason m_reason = TerminationReason::exit;
};

// What a child run to its end wrote to the stream that was read, and its termination status.
struct CapturedOutput {
    QByteArray output;
    int status = 0;
};

// Runs `program` with standard input from /dev/null and standard output read to its end, then
// waits for it to exit. Blocks the calling thread.
std::expected<CapturedOutput, ProcessError> runCapturingOutput(const QString& program, const QStringList& arguments,
                                                               ChildProcess::Stream standardError);
// The same with the streams swapped: standard error read to its end (into `output`), standard output as given.
std::expected<CapturedOutput, ProcessError> runCapturingError(const QString& program, const QStringList& arguments,
                                                              ChildProcess::Stream standardOutput);

} // namespace orvane
