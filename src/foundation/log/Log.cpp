/*
 * Stamps log lines and writes them to a file, the terminal or a replaceable sink. Once
 * installAppLog has run, Qt's messages pass through a handler that routes them by level. Lines
 * given to systemLog go to the sink if one is set, otherwise to the installed file, or to stderr
 * while there is none. Both paths escape the text first, and one mutex guards the sink, the file
 * pointer and the writes.
 */
#include "foundation/log/Log.h"

#include "foundation/files/AtomicFile.h"
#include "foundation/log/LogLine.h"
#include "foundation/text/UnicodeText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

// A function-local static is built on first use, so logging from another static's constructor
// finds it ready.
std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

SystemLogSink& currentSink()
{
    static SystemLogSink sink;
    return sink;
}

// The app's log file once installed; guarded by the sink mutex.
std::FILE*& appLogFile()
{
    static std::FILE* file = nullptr;
    return file;
}

constexpr qint64 kAppLogRotateBytes = 8 * 1024 * 1024;

bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isDirectionControl(c);
}

// "2026-12-12 17:05:14.123 Orvane[1234] line\n"; `line` escaped already.
QByteArray stampedLine(const QString& line)
{
    const QString app = QCoreApplication::instance() ? QCoreApplication::applicationName() : QStringLiteral("Orvane");
    return (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u' ' + app + u'['
            + QString::number(::getpid()) + QStringLiteral("] ") + line + u'\n')
        .toUtf8();
}

void writeTo(std::FILE* stream, const QByteArray& out)
{
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stream);
    // Flushed line by line, because std::abort need not write out what stdio still buffers.
    std::fflush(stream);
}

const char* levelName(AppLogLevel level)
{
    switch (level) {
    case AppLogLevel::debug:
        return "debug";
    case AppLogLevel::info:
        return "info";
    case AppLogLevel::warning:
        return "warning";
    case AppLogLevel::error:
        return "error";
    }
    return "info";
}

void appLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const AppLogLevel level = appLogLevel(type);
    const AppLogRoute route = appLogRoute(level);
    if (route.toFile || route.toTerminal) {
        const QString category = context.category ? QString::fromLatin1(context.category) : QStringLiteral("default");
        // Built before the lock is taken, so other threads wait only for the writes.
        const QByteArray out = stampedLine(category + u' ' + QLatin1String(levelName(level)) + QStringLiteral(": ")
                                           + escapedForLog(message));
        std::lock_guard lock(sinkMutex());
        if (route.toFile && appLogFile())
            writeTo(appLogFile(), out);
        if (route.toTerminal)
            writeTo(stderr, out);
    }
    // Fatal messages have the error level's route, so the line is already written when the process
    // aborts.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

AppLogLevel appLogLevel(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return AppLogLevel::debug;
    case QtInfoMsg:
        return AppLogLevel::info;
    case QtWarningMsg:
        return AppLogLevel::warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return AppLogLevel::error;
    }
    return AppLogLevel::info;
}

AppLogRoute appLogRoute(AppLogLevel level)
{
    switch (level) {
    case AppLogLevel::debug:
        return {false, false};
    case AppLogLevel::info:
        return {true, false};
    case AppLogLevel::warning:
    case AppLogLevel::error:
        return {true, true};
    }
    return {true, false};
}

bool installAppLog(const QString& filePath)
{
    const QFileInfo info(filePath);
    if (!ensurePrivateFolder(info.absolutePath()))
        return false;
    // Size is checked only here, at install, and a file of exactly 8 MiB is still kept.
    if (info.exists() && info.size() > kAppLogRotateBytes) {
        // QFile::rename does not overwrite, so the older backup has to go first; one earlier log
        // is kept.
        QFile::remove(filePath + QStringLiteral(".1"));
        QFile::rename(filePath, filePath + QStringLiteral(".1"));
    }
    // O_APPEND puts each write at the file's current end, and O_CLOEXEC keeps the descriptor out
    // of programs the process executes. The 0600 mode counts only when the file is created.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::FILE* file = ::fdopen(fd, "a");
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    if (!file) {
        ::close(fd);
        return false;
    }
    {
        // A repeated install swaps files under the lock, so no thread is writing to the old one as
        // it closes.
        std::lock_guard lock(sinkMutex());
        if (appLogFile())
            std::fclose(appLogFile());
        appLogFile() = file;
    }
    // Comes last, so a failed install leaves the previous handler and log file in place.
    qInstallMessageHandler(appLogHandler);
    return true;
}

QString escapedForLog(const QString& text)
{
    const auto first = std::ranges::find_if(text, [](QChar c) { return needsEscape(c.unicode()); });
    if (first == text.end())
        return text;
    QString out = text.first(first - text.begin());
    out.reserve(text.size() + 16);
    for (auto it = first; it != text.end(); ++it) {
        const char16_t c = it->unicode();
        if (!needsEscape(c)) {
            out += *it;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else {
            out += QLatin1String("\\u") + QString::number(c, 16).toUpper().rightJustified(4, u'0');
        }
    }
    return out;
}

void systemLog(const QString& given)
{
    // Tests see the line as the log would write it.
    const QString line = escapedForLog(given);
    SystemLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        // Copied out and called after the lock is released: the mutex is not recursive, so a sink
        // that logs would otherwise deadlock.
        sink = currentSink();
    }
    if (sink) {
        sink(line);
        return;
    }
    // One write per line so threads do not interleave. With the app's log installed these lines are
    // its info lines: the file, not the terminal.
    const QByteArray out = stampedLine(line);
    std::lock_guard lock(sinkMutex());
    // The file is looked up under the same lock as the write, so installAppLog cannot close it in
    // between.
    writeTo(appLogFile() ? appLogFile() : stderr, out);
}

SystemLogSink setSystemLogSink(SystemLogSink sink)
{
    std::lock_guard lock(sinkMutex());
    SystemLogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    // Handing back the old sink lets a caller restore it later.
    return previous;
}

} // namespace orvane
