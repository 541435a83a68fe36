/*
 * Fades a wrapped widget in and lifts it into place once. The first showEvent() records the time
 * and schedules tick(), which reschedules itself until the look is exactly {1, 0}. Each step goes
 * through refresh(), which gets the look for the elapsed time from entranceLook() and passes it to
 * the graphics effect that paints the content.
 */
#include "buyer/BuyerEntrance.h"

#include "platform/Accessibility.h"
#include "uikit/OVPaint.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {
constexpr qreal kRise = 8;
constexpr std::chrono::milliseconds kDuration{500};
constexpr std::chrono::milliseconds kFrame{16};
} // namespace

EntranceLook entranceLook(std::chrono::milliseconds elapsed, std::chrono::milliseconds delay, bool reduceMotion)
{
    // Returns exactly {1, 0}, since the callers compare against that to know the entrance is over.
    if (reduceMotion || elapsed >= delay + kDuration)
        return {1, 0};
    if (elapsed <= delay)
        return {0, kRise};
    // With a delay of 200 ms, 450 ms elapsed gives (450 - 200) / 500 = 0.5 as the curve's input;
    // an output of 0.75 leaves an offset of 2.
    const qreal progress = easeOutCurve().valueForProgress(qreal((elapsed - delay).count()) / qreal(kDuration.count()));
    return {progress, kRise * (1 - progress)};
}

// Draws the whole entrance (content included) at its opacity and offset; may draw below the widget
// while rising, as the rise does not change the layout.
class BuyerRiseEffect final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setLook(const EntranceLook& look)
    {
        m_look = look;
        update();
    }

protected:
    // Reaches as far down as the largest offset, or the lower edge would be cut off while rising.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(0, 0, 0, kRise); }

    void draw(QPainter* painter) override
    {
        QPoint origin;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
        painter->save();
        painter->setOpacity(painter->opacity() * m_look.opacity);
        painter->drawPixmap(QPointF(origin) + QPointF(0, m_look.offset), pixmap);
        painter->restore();
    }

private:
    EntranceLook m_look{0, kRise};
};

BuyerEntrance::Timing BuyerEntrance::Timing::live()
{
    return {Scheduler::live(), Clock::live()};
}

BuyerEntrance::BuyerEntrance(QWidget* content, double delaySeconds, Timing timing, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_delay(seconds(std::max(0.0, delaySeconds)))
    , m_timing(std::move(timing))
    , m_effect(new BuyerRiseEffect())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    setSizePolicy(content->sizePolicy());
    setGraphicsEffect(m_effect);
    // Turning reduced motion on during the rise puts the content in place at once.
    connect(Accessibility::current().get(), &Accessibility::reduceMotionChanged, this, &BuyerEntrance::refresh);
    refresh();
}

void BuyerEntrance::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shownAt)
        return;
    // Set before refresh() and the first tick(), which reads it unchecked; later shows return
    // above and do not restart the entrance.
    m_shownAt = m_timing.clock->uptime();
    refresh();
    if (m_look == EntranceLook{1, 0})
        return;
    // Nothing moves before the delay; frames only while rising.
    m_frames = m_timing.scheduler->after(m_delay, this, [this] { tick(); });
}

void BuyerEntrance::tick()
{
    refresh();
    if (m_look == EntranceLook{1, 0})
        return;
    // The last frame lands on the end of the rise.
    const auto left = m_delay + kDuration - (m_timing.clock->uptime() - *m_shownAt);
    // With 5 ms left the next frame comes after 5 ms, not 16; the lower bound of 1 ms rules out a
    // zero or negative wait.
    m_frames = m_timing.scheduler->after(std::clamp(left, std::chrono::milliseconds(1), kFrame), this,
                                         [this] { tick(); });
}

void BuyerEntrance::refresh()
{
    const auto elapsed = m_shownAt ? m_timing.clock->uptime() - *m_shownAt : std::chrono::milliseconds(0);
    m_look = entranceLook(elapsed, m_delay, Accessibility::current()->reduceMotion());
    const bool settled = m_look == EntranceLook{1, 0};
    if (settled)
        m_frames.cancel();
    m_effect->setLook(m_look);
    // In place, the content draws straight to the window, not through the effect's pixmap.
    m_effect->setEnabled(!settled);
}

} // namespace orvane
