#include "CapturingLog.h"

#include <QLoggingCategory>

#include <atomic>

namespace orvane {

namespace {

std::atomic<CapturingLog*> g_current{nullptr};

} // namespace

CapturingLog::CapturingLog(const QStringList& categories)
    : m_categories(categories)
{
    Q_ASSERT(!g_current.load());
    g_current = this;
    m_previousHandler = qInstallMessageHandler(&CapturingLog::handler);
    m_previousFilter = QLoggingCategory::installFilter(&CapturingLog::filter);
    m_previousSink = setSystemLogSink([this](const QString& line) {
        append(Line{QtInfoMsg, kSystemCategory, line});
    });
}

CapturingLog::~CapturingLog()
{
    setSystemLogSink(std::move(m_previousSink));
    QLoggingCategory::installFilter(m_previousFilter);
    qInstallMessageHandler(m_previousHandler);
    g_current = nullptr;
}

bool CapturingLog::wants(const QString& category) const
{
    return m_categories.isEmpty() || m_categories.contains(category);
}

void CapturingLog::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    CapturingLog* self = g_current.load();
    const QString category = QString::fromUtf8(context.category ? context.category : "default");
    if (self && self->wants(category)) {
        self->append(Line{type, category, message});
        return;
    }
    if (self && self->m_previousHandler)
        self->m_previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

void CapturingLog::filter(QLoggingCategory* category)
{
    CapturingLog* self = g_current.load();
    if (self && self->m_previousFilter)
        self->m_previousFilter(category);
    // The captured categories log at every level, whatever the logging rules say.
    if (self && self->wants(QString::fromUtf8(category->categoryName()))) {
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

bool CapturingLog::contains(const QString& text) const
{
    for (const Line& l : lines()) {
        if (l.message.contains(text))
            return true;
    }
    return false;
}

void CapturingLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

} // namespace orvane
