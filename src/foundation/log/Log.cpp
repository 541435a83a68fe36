#include "foundation/log/Log.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace orvane {

namespace {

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

} // namespace

void systemLog(const QString& line)
{
    SystemLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(line);
        return;
    }
    // "2026-12-12 17:05:14.123 Orvane[1234] line", one write per line so threads do not interleave.
    const QString app = QCoreApplication::instance() ? QCoreApplication::applicationName() : QStringLiteral("Orvane");
    const QByteArray out = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u' '
                            + app + u'[' + QString::number(::getpid()) + QStringLiteral("] ") + line + u'\n')
                               .toUtf8();
    std::lock_guard lock(sinkMutex());
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
    std::fflush(stderr);
}

SystemLogSink setSystemLogSink(SystemLogSink sink)
{
    std::lock_guard lock(sinkMutex());
    SystemLogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace orvane
