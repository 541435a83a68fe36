#pragma once

#include "foundation/time/Scheduler.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace orvane {

// A card's transient outcome line: a text and whether it reports an error. The line clears 3.0 s after
// its own appearance; a newer line cancels the older one's clear, so it always stays its full time.
// The error flag keeps its value after the clear. GUI thread only.
class SettingsStatus : public QObject {
    Q_OBJECT
public:
    static constexpr double kShownSeconds = 3.0;

    explicit SettingsStatus(std::shared_ptr<Scheduler> scheduler = Scheduler::live(), QObject* parent = nullptr);

    const std::optional<QString>& text() const { return m_text; }
    bool isError() const { return m_isError; }

    void show(const QString& text, bool isError);
    // Drops the line at once, with its pending clear; the error flag stays.
    void clear();

signals:
    void changed();

private:
    std::shared_ptr<Scheduler> m_scheduler;
    std::optional<QString> m_text;
    bool m_isError = false;
    TimerHandle m_clear;
};

} // namespace orvane
