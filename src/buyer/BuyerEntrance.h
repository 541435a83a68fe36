#pragma once

#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"

#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace orvane {

class BuyerRiseEffect;

// How far into its entrance a view is: its opacity and how far below its place it is drawn.
struct EntranceLook {
    qreal opacity = 1;
    qreal offset = 0;

    bool operator==(const EntranceLook&) const = default;
};

// Hidden and 8 below its place until `delay` has passed since the view first showed, then 0.5 s of
// ease-out into place. With reduced motion it is in place from the start.
EntranceLook entranceLook(std::chrono::milliseconds elapsed, std::chrono::milliseconds delay, bool reduceMotion);

// Wraps content that fades in and rises into place once, from the first time it shows. A new wrapper
// enters again; the wrapper keeps the content's size.
class BuyerEntrance : public QWidget {
    Q_OBJECT
public:
    struct Timing {
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<Clock> clock;
        static Timing live();
    };

    BuyerEntrance(QWidget* content, double delaySeconds, Timing timing = Timing::live(), QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    EntranceLook currentLook() const { return m_look; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void tick();

    QWidget* m_content;
    std::chrono::milliseconds m_delay;
    Timing m_timing;
    std::optional<std::chrono::milliseconds> m_shownAt;
    TimerHandle m_frames;
    EntranceLook m_look{0, 0};
    BuyerRiseEffect* m_effect; // owned by the widget
};

} // namespace orvane
