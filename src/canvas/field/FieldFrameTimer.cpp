#include "canvas/field/FieldFrameTimer.h"

#include <QTimer>

namespace orvane {

namespace {

class LiveFrameTimer final : public FieldFrameTimer {
public:
    explicit LiveFrameTimer(std::function<void()> tick)
    {
        // A coarse timer may fire up to 5 % late, which shows as uneven drift.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1000 / 60);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
    }

    void start() override
    {
        if (!m_timer.isActive())
            m_timer.start();
    }
    void stop() override { m_timer.stop(); }
    bool isRunning() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<FieldFrameTimer> FieldFrameTimer::live(std::function<void()> tick)
{
    return std::make_unique<LiveFrameTimer>(std::move(tick));
}

} // namespace orvane
