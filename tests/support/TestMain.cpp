#include <gtest/gtest.h>

#include "foundation/queue/ApplicationEnd.h"

#include <QApplication>
#include <QScopeGuard>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__SANITIZE_THREAD__)
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#endif

namespace {

std::atomic<pid_t> g_testRunner{0};
std::atomic<bool> g_insideTest{false};

// The test under way, for a crash report written from a signal handler on any thread (no allocation or lock
// there): gtest keeps each test's names for the whole run, so one atomic pointer says all. None before the first
// test starts; after each one ends, `g_afterTests` says so.
std::atomic<const ::testing::TestInfo*> g_currentTest{nullptr};
std::atomic<bool> g_afterTests{false};
// Where the crash report goes besides stderr: ORVANE_CRASH_DIR/<pid>.txt; `x test` prints those after the run,
// where a CI log's tail shows them.
char g_crashPath[1024] = "";

// A test that ends the process with exit(0) would otherwise count as passed.
class PrematureExitGuard : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        g_currentTest = &info;
        g_insideTest = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        g_insideTest = false;
        g_afterTests = true;
        g_currentTest = nullptr;
    }
};

void writeAll(int fd, const char* text)
{
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void writeReport(int fd, int signal, void* const* frames, int count)
{
    char number[16];
    std::snprintf(number, sizeof number, "%d", signal);
    writeAll(fd, "\n*** signal ");
    writeAll(fd, number);
    writeAll(fd, " (");
    writeAll(fd, sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
    writeAll(fd, ") in ");
    if (const ::testing::TestInfo* test = g_currentTest) {
        writeAll(fd, test->test_suite_name());
        writeAll(fd, ".");
        writeAll(fd, test->name());
    } else {
        writeAll(fd, g_afterTests ? "(after the test, at exit)" : "(outside any test)");
    }
    writeAll(fd, "; backtrace:\n");
    backtrace_symbols_fd(frames, count, fd);
}

// The parent of process `pid`, read from /proc/<pid>/stat; 0 when it cannot be read. No allocation: it runs from
// a signal handler.
pid_t parentOf(int proc, const char* pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/stat", pid);
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char stat[512];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    stat[n] = '\0';
    // "pid (command) state ppid ...": the command may hold spaces and parentheses, so read after the last ')'.
    const char* afterCommand = std::strrchr(stat, ')');
    char state = 0;
    int parent = 0;
    if (!afterCommand || std::sscanf(afterCommand + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

// Kills every process this test program started, and theirs. A stand-in engine or app still running after the
// program died keeps ctest's output pipe open, and ctest would wait out the test's whole time-out for it.
// No allocation or lock: it runs from a signal handler and from a sanitizer's report.
void endStartedProcesses()
{
    if (::getpid() != g_testRunner)
        return;
    constexpr int maxProcesses = 16384;
    static pid_t pids[maxProcesses];
    static pid_t parents[maxProcesses];
    static bool ours[maxProcesses];
    int count = 0;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return;
    alignas(dirent64) static char entries[32768];
    for (ssize_t n; count < maxProcesses && (n = ::getdents64(proc, entries, sizeof entries)) > 0;) {
        for (ssize_t offset = 0; offset < n && count < maxProcesses;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
            offset += entry->d_reclen;
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            pids[count] = static_cast<pid_t>(pid);
            parents[count] = parentOf(proc, entry->d_name);
            ours[count] = false;
            ++count;
        }
    }
    ::close(proc);
    // Children first, then their children, until no new one is found.
    for (bool found = true; found;) {
        found = false;
        for (int i = 0; i < count; ++i) {
            if (ours[i] || parents[i] == 0)
                continue;
            bool parentIsOurs = parents[i] == g_testRunner;
            for (int j = 0; j < count && !parentIsOurs; ++j)
                parentIsOurs = ours[j] && pids[j] == parents[i];
            if (parentIsOurs)
                found = ours[i] = true;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (ours[i])
            ::kill(pids[i], SIGKILL);
    }
}

// A crash in a test is a crash a user can meet: say where, then die of the same signal.
void onFatalSignal(int signal)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    // Forked death-test children inherit the handler; their deaths are expected.
    if (::getpid() == g_testRunner) {
        writeReport(STDERR_FILENO, signal, frames, count);
        if (g_crashPath[0] != '\0') {
            const int fd = ::open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                writeReport(fd, signal, frames, count);
                ::close(fd);
            }
        }
        endStartedProcesses();
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installCrashReports()
{
    if (const char* dir = std::getenv("ORVANE_CRASH_DIR"); dir && *dir)
        std::snprintf(g_crashPath, sizeof g_crashPath, "%s/%d.txt", dir, static_cast<int>(::getpid()));
    // backtrace() loads its unwinder on first use, which may allocate: do it now, not in the handler.
    void* warm[1];
    backtrace(warm, 1);
    static char altStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signal, &action, nullptr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A report with halt_on_error ends the program without a signal.
    __sanitizer_set_death_callback(endStartedProcesses);
#endif
}

void failIfExitedInsideTest()
{
    // Forked children exit on their own terms.
    if (g_insideTest && ::getpid() == g_testRunner) {
        std::fputs("the process exited in the middle of a test\n", stderr);
        endStartedProcesses();
        std::_Exit(1);
    }
}

} // namespace

#if defined(__SANITIZE_THREAD__)
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): until its exec the child runs Qt's set-up in this
// process's memory, on the calling thread's sanitizer state, through the sanitizer's interceptors, and that state
// stays behind spoilt: afterwards the thread sanitizer no longer sees that thread's locks, and reports every
// mutex-guarded access the thread makes as a race (SerialQueue::post against its worker, ChildProcess's exit
// handler, ...). Such a start becomes a fork (the sanitizer readies the child for it), with vfork's promises
// kept: the caller resumes once the child has run its exec or ended, and a pidfd comes back when asked for.
// Every other clone goes through unchanged.
extern "C" int clone(int (*run)(void*), void* stack, int flags, void* argument, ...) noexcept
{
    va_list rest;
    va_start(rest, argument);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    constexpr int vforkLike = CLONE_VM | CLONE_VFORK;
    constexpr int exitSignalMask = 0xff;
    if ((flags & vforkLike) != vforkLike || (flags & ~(vforkLike | CLONE_PIDFD | exitSignalMask)) != 0
        || (flags & exitSignalMask) != SIGCHLD) {
        using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
        static const auto next = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
        return next(run, stack, flags, argument, parentTid, tls, childTid);
    }
    // Closed on the child's exec or exit: the read below returns then.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(started[0]);
        ::_exit(run(argument));
    }
    const int forkError = errno;
    ::close(started[1]);
    if (pid > 0) {
        char byte = 0;
        while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {}
        if (flags & CLONE_PIDFD)
            *parentTid = static_cast<pid_t>(::syscall(SYS_pidfd_open, pid, 0));
    }
    ::close(started[0]);
    errno = forkError;
    return pid;
}
#endif

// Every test program runs with a QApplication, offscreen, in UTC and the C locale. Code that reaches for the
// shared engine client gets the local engine's loopback address, not the cloud host: nothing a test does asks
// DNS or leaves the machine.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("ORVANE_LOCAL"))
        qputenv("ORVANE_LOCAL", "1");
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", "UTC");
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        deathTestChild = deathTestChild || std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test");
    ::testing::InitGoogleTest(&argc, argv);
    if (!deathTestChild) {
        g_testRunner = ::getpid();
        std::atexit(failIfExitedInsideTest);
        ::testing::UnitTest::GetInstance()->listeners().Append(new PrematureExitGuard);
        installCrashReports();
    }
    QApplication app(argc, argv);
    const auto ending = qScopeGuard(orvane::applicationEnding);
    return RUN_ALL_TESTS();
}
