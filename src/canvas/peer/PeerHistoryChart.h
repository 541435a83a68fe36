#pragma once

#include "graph/PeerMonthlyResponse.h"
#include "uikit/OVPalette.h"

#include <QLocale>
#include <QString>
#include <QWidget>

#include <optional>

namespace orvane {

// The monthly chart's geometry.
inline constexpr qreal kHistoryChartHeight = 48;
inline constexpr qreal kHistoryBarWidth = 20;
inline constexpr qreal kHistoryBarSpacing = 6;
inline constexpr qreal kHistoryMinBarHeight = 5;
inline constexpr qreal kHistoryBarRadius = 2;

// Who sent a month's messages: the user, the person, or nobody in particular (shared spaces).
const OVColor& historyYouColor();
const OVColor& historyThemColor();
const OVColor& historyBothColor();

// "38% from you"; empty when no message has a direction.
QString historyShareText(const QList<PeerMonthlyPoint>& points);

// The count that fills a track: the largest month, never below 1.
qint64 historyMaxCount(const QList<PeerMonthlyPoint>& points);

// A bar's height: square-root scale, so a quarter of the maximum fills half the track, and never under 5 px.
qreal monthBarHeight(qint64 count, qint64 maxCount);

// The three segments of a bar, each as tall as its share of the bar, from the top.
struct BarSegments {
    qreal both = 0;
    qreal them = 0;
    qreal you = 0;
};
BarSegments barSegments(const PeerMonthlyPoint& point, qreal height, qint64 count);

// What one bar draws: an empty track (height 0) or a bar over it, and what it says.
struct MonthBarLook {
    qreal height = 0;
    BarSegments segments;
    QString accessibleName;
    QString toolTip; // empty for an empty track
};
MonthBarLook monthBarLook(const std::optional<PeerMonthlyPoint>& point, qint64 maxCount, const QLocale& counts);

// The label under bar `index` of `count`: the month's short name under the last bar and every third one before it.
QString monthLabel(qsizetype index, const PeerMonthlyCell& cell, qsizetype count);

// The user's locale, taken once, that writes every count of the hover texts.
const QLocale& historyCountFormatter();

// "Mar 2025: 1,204 interactions · 600 from you · 4 shared · 9+ active days".
QString monthHelpText(const PeerMonthlyPoint& point, const QLocale& counts = historyCountFormatter());

// Whether the legend lists "Both": some month, drawn or not, has shared messages.
bool historyLegendShowsBoth(const QList<PeerMonthlyPoint>& points);

// What the history card shows under its header.
enum class HistoryBody { loading, chart, failed, empty };
HistoryBody historyBody(const std::optional<PeerMonthlyResponse>& history, bool loadingHistory, bool historyFailed);

// One month: its track and, when it has messages, the stacked bar; the hover text as tool tip and accessible name.
class MonthBar : public QWidget {
    Q_OBJECT
public:
    MonthBar(const std::optional<PeerMonthlyPoint>& point, qint64 maxCount, QWidget* parent = nullptr);

    const MonthBarLook& look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MonthBarLook m_look;
};

} // namespace orvane
