/*
 * Sends Qt messages and system-log lines to a process-wide list of live captures through three
 * hooks: message handler, category filter and system-log sink. The first capture installs the
 * hooks and keeps what they replaced; the last one to go puts that back, and the others only have
 * the category filter run again. The shared lock is taken before a capture's own, while readers
 * take only the latter and work on a copy.
 */
#include "CapturingLog.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// The live captures, outermost first, and what the outermost one replaced. A thread that logs holds
// the lock while it appends, so a capture is never freed under it.
struct Captures {
    std::mutex mutex;
    std::vector<CapturingLog*> live;
    QtMessageHandler previousHandler = nullptr;
    QLoggingCategory::CategoryFilter previousFilter = nullptr;
    SystemLogSink previousSink;
};

Captures& captures()
{
    static Captures c;
    return c;
}

} // namespace

CapturingLog::CapturingLog(const QStringList& categories)
    : m_categories(categories)
{
    Captures& c = captures();
    bool first = false;
    {
        // The capture joins the list before the hooks go in, because installFilter() runs filter()
        // over the existing categories at once and has to find it there.
        std::lock_guard lock(c.mutex);
        first = c.live.empty();
        c.live.push_back(this);
    }
    if (first) {
        const QtMessageHandler handler = qInstallMessageHandler(&CapturingLog::handler);
        SystemLogSink sink = setSystemLogSink(&CapturingLog::systemLine);
        {
            std::lock_guard lock(c.mutex);
            c.previousHandler = handler;
            c.previousSink = std::move(sink);
        }
        // Called with the shared lock released: filter() takes it on this same thread, and a
        // std::mutex can't be locked twice, so holding it here would deadlock.
        const QLoggingCategory::CategoryFilter filter = QLoggingCategory::installFilter(&CapturingLog::filter);
        std::lock_guard lock(c.mutex);
        c.previousFilter = filter;
    } else {
        // Runs the filter again over every category, for this capture's own.
        QLoggingCategory::installFilter(&CapturingLog::filter);
    }
}

CapturingLog::~CapturingLog()
{
    Captures& c = captures();
    bool last = false;
    {
        std::lock_guard lock(c.mutex);
        // Once this block ends no logging thread can reach this capture, since handler() and
        // systemLine() append only under the same lock.
        std::erase(c.live, this);
        last = c.live.empty();
    }
    if (last) {
        QtMessageHandler handler = nullptr;
        QLoggingCategory::CategoryFilter filter = nullptr;
        SystemLogSink sink;
        {
            std::lock_guard lock(c.mutex);
            handler = std::exchange(c.previousHandler, nullptr);
            filter = std::exchange(c.previousFilter, nullptr);
            sink = std::move(c.previousSink);
        }
        setSystemLogSink(std::move(sink));
        QLoggingCategory::installFilter(filter);
        qInstallMessageHandler(handler);
    } else {
        // Lets the previous filter set the levels again for categories that only this capture
        // wanted.
        QLoggingCategory::installFilter(&CapturingLog::filter);
    }
}

// Names must match whole and case counts: a capture of "net" doesn't take "net.http".
bool CapturingLog::wants(const QString& category) const
{
    return m_categories.isEmpty() || m_categories.contains(category);
}

void CapturingLog::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Captures& c = captures();
    const QString category = QString::fromUtf8(context.category ? context.category : "default");
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard lock(c.mutex);
        bool captured = false;
        // With an outer capture of everything and an inner one of "net", a "net" message is stored
        // in both and a "ui" message in the outer alone.
        for (CapturingLog* log : c.live) {
            if (log->wants(category)) {
                log->append(Line{type, category, message});
                captured = true;
            }
        }
        if (captured)
            return;
        previous = c.previousHandler;
    }
    // Null while the first capture has yet to store it or the last has already taken it back; Qt's
    // own output serves then.
    if (previous)
        previous(type, context, message);
    else
        qt_message_output(type, context, message);
}

void CapturingLog::systemLine(const QString& line)
{
    Captures& c = captures();
    {
        std::lock_guard lock(c.mutex);
        // Categories aren't asked here: a capture limited to "net" gets these lines too.
        for (CapturingLog* log : c.live)
            log->append(Line{QtInfoMsg, kSystemCategory, line});
        if (!c.live.empty())
            return;
    }
    // The last capture ended while this line was on its way.
    std::fputs(qPrintable(line + u'\n'), stderr);
}

void CapturingLog::filter(QLoggingCategory* category)
{
    Captures& c = captures();
    // Called by Qt for each category while it installs a filter or makes a category.
    QLoggingCategory::CategoryFilter previous = nullptr;
    bool wanted = false;
    {
        std::lock_guard lock(c.mutex);
        previous = c.previousFilter;
        const QString name = QString::fromUtf8(category->categoryName());
        wanted = std::any_of(c.live.begin(), c.live.end(), [&](const CapturingLog* log) { return log->wants(name); });
    }
    // Goes first, so that the levels switched on below stand over what it sets.
    if (previous)
        previous(category);
    // The captured categories log at every level, whatever the logging rules say.
    if (wanted) {
        category->setEnabled(QtDebugMsg, true);
        category->setEnabled(QtInfoMsg, true);
        category->setEnabled(QtWarningMsg, true);
        category->setEnabled(QtCriticalMsg, true);
    }
}

void CapturingLog::append(Line line)
{
    std::lock_guard lock(m_mutex);
    m_lines.append(std::move(line));
}

QList<CapturingLog::Line> CapturingLog::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

QStringList CapturingLog::messages() const
{
    QStringList out;
    for (const Line& l : lines())
        out.append(l.message);
    return out;
}

QStringList CapturingLog::systemLines() const
{
    QStringList out;
    for (const Line& l : lines()) {
        if (l.category == kSystemCategory)
            out.append(l.message);
    }
    return out;
}

// Case counts, and the text has to lie within one message.
bool CapturingLog::contains(const QString& text) const
{
    for (const Line& l : lines()) {
        if (l.message.contains(text))
            return true;
    }
    return false;
}

// Empties this capture only; it stays live, and the captures around it keep their lines.
void CapturingLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

} // namespace orvane
