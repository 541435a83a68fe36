#pragma once

#include "foundation/log/Log.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace orvane {

// While alive, captures Qt log messages of the chosen categories (all levels, debug included) and
// every system-log line. Other messages go on to the handler that was there before the first capture.
// Captures nest: a line goes to every live capture that wants it, the inner and the outer ones.
// Safe while other threads log.
class CapturingLog {
public:
    struct Line {
        QtMsgType level = QtDebugMsg;
        QString category; // kSystemCategory for system-log lines
        QString message;
    };
    static inline const QString kSystemCategory = QStringLiteral("system");

    // Empty `categories`: capture every category.
    explicit CapturingLog(const QStringList& categories = {});
    ~CapturingLog();
    CapturingLog(const CapturingLog&) = delete;
    CapturingLog& operator=(const CapturingLog&) = delete;

    QList<Line> lines() const;
    QStringList messages() const;
    QStringList systemLines() const;
    // Whether any captured message contains `text`.
    bool contains(const QString& text) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static void filter(QLoggingCategory* category);
    static void systemLine(const QString& line);
    bool wants(const QString& category) const;
    void append(Line line);

    QStringList m_categories;
    mutable std::mutex m_mutex;
    QList<Line> m_lines;
};

} // namespace orvane
