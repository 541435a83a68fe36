// The detail sheet's history card: a bar per month, square-root scaled and split by who wrote.
#include "canvas/peer/PeerHistoryChart.h"

#include "canvas/peer/FilledShape.h"
#include "canvas/peer/PeerDetailView.h"
#include "foundation/time/AppTimeZone.h"
#include "uikit/BareLayout.h"
#include "uikit/LiteralToolTip.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSpinner.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr int kLabelsEvery = 3;
constexpr int kSwatchSize = 8;
constexpr qreal kSwatchRadius = 1;

// Falls back to plain digits when the locale yields no text, so a count is never blank.
QString countText(qint64 n, const QLocale& counts)
{
    const QString text = counts.toString(n);
    return text.isEmpty() ? QString::number(n) : text;
}

} // namespace

// The three colours are function-local statics: each is built on first use and then lives on,
// which lets paintEvent keep pointers to them while it loops.
const OVColor& historyYouColor()
{
    static const OVColor color = inkOverlay(0.85, 0.8);
    return color;
}

const OVColor& historyThemColor()
{
    static const OVColor color = inkOverlay(0.3, 0.3);
    return color;
}

const OVColor& historyBothColor()
{
    static const OVColor color = inkOverlay(0.55, 0.55);
    return color;
}

// Compares outbound with inbound only; undirected counts belong to neither side and are left out.
// With 3 outbound and 5 inbound, 3 / 8 is 37.5, which rounds to "38% from you". Without any
// directed message the text is empty, which also avoids dividing by zero, and historyHeader then
// adds no label.
QString historyShareText(const QList<PeerMonthlyPoint>& points)
{
    qint64 you = 0;
    qint64 them = 0;
    for (const PeerMonthlyPoint& point : points) {
        you += point.outbound_count;
        them += point.inbound_count;
    }
    if (you + them < 1)
        return {};
    // Halves away from zero, as std::llround does.
    const qint64 percent = std::llround(double(you) / double(you + them) * 100.0);
    return QString::number(percent) + QStringLiteral("% from you");
}

// Never returns less than 1, even for an empty list, so the result can serve as a divisor.
qint64 historyMaxCount(const QList<PeerMonthlyPoint>& points)
{
    qint64 largest = 0;
    for (const PeerMonthlyPoint& point : points)
        largest = std::max(largest, point.msg_count);
    return largest < 2 ? 1 : largest;
}

// The square root keeps quiet months visible beside a busy one: with a maximum of 100, a month of
// 25 gets half the chart's height and a month of 4 a fifth. Anything at or below the minimum
// height is raised to it. A count of 0 would be raised as well, so monthBarLook sorts out empty
// months before calling this.
qreal monthBarHeight(qint64 count, qint64 maxCount)
{
    const qreal height = std::sqrt(double(count) / double(std::max<qint64>(maxCount, 1))) * kHistoryChartHeight;
    return height <= kHistoryMinBarHeight ? kHistoryMinBarHeight : height;
}

// Splits the bar's height in proportion to each part's share of `count`. With a height of 40 and a
// count of 10, made of 2 undirected, 3 inbound and 5 outbound, the parts are 8, 12 and 20. The
// initializers are positional, so they depend on the order of the fields in BarSegments.
BarSegments barSegments(const PeerMonthlyPoint& point, qreal height, qint64 count)
{
    if (count <= 0)
        return {};
    const auto share = [&](qint64 part) { return double(part) / double(count) * height; };
    return {share(point.undirected_count), share(point.inbound_count), share(point.outbound_count)};
}

MonthBarLook monthBarLook(const std::optional<PeerMonthlyPoint>& point, qint64 maxCount, const QLocale& counts)
{
    MonthBarLook look;
    // A month without a point and one with a count of 0 look the same: only the accessible name is
    // set, the tooltip stays empty and paintEvent draws just the track.
    if (!point || point->msg_count <= 0) {
        look.accessibleName = PeerDetailView::tr("No contact");
        return look;
    }
    look.height = monthBarHeight(point->msg_count, maxCount);
    look.segments = barSegments(*point, look.height, point->msg_count);
    look.toolTip = monthHelpText(*point, counts);
    look.accessibleName = look.toolTip;
    return look;
}

// Counts back from the last cell, so the last one is always a labelled position whatever the
// number of months. With 12 cells the labelled indexes are 2, 5, 8 and 11. A month that cannot be
// read as a day gives an empty label.
QString monthLabel(qsizetype index, const PeerMonthlyCell& cell, qsizetype count)
{
    if ((count - 1 - index) % kLabelsEvery != 0)
        return {};
    return reformatDayString(cell.month, QStringLiteral("MMM"), true).value_or(QString());
}

const QLocale& historyCountFormatter()
{
    // Takes the default locale as it is on the first call; a later change of the default does not
    // reach it.
    static const QLocale locale;
    return locale;
}

// Builds a line such as "<month>: 12 interactions · 5 from you · 2 shared · 4+ active days". The
// "from you" and "shared" parts appear only above 0, while the total and the active days are
// always there. Inbound messages get no part of their own.
QString monthHelpText(const PeerMonthlyPoint& point, const QLocale& counts)
{
    const QString month = reformatDayString(point.year_month, QStringLiteral("MMM yyyy"), true)
                              .value_or(point.year_month);
    QStringList parts;
    parts << month + QStringLiteral(": ") + countText(point.msg_count, counts)
                 + (point.msg_count == 1 ? QStringLiteral(" interaction") : QStringLiteral(" interactions"));
    if (point.outbound_count > 0)
        parts << countText(point.outbound_count, counts) + QStringLiteral(" from you");
    if (point.undirected_count > 0)
        parts << countText(point.undirected_count, counts) + QStringLiteral(" shared");
    // The "+" marks a day count that is only a lower bound. The noun follows the number alone, so
    // an inexact 1 reads "1+ active day".
    parts << countText(point.distinct_active_days, counts)
                 + (point.distinct_active_days_exact ? QString() : QStringLiteral("+")) + QStringLiteral(" active ")
                 + (point.distinct_active_days == 1 ? QStringLiteral("day") : QStringLiteral("days"));
    return parts.join(QStringLiteral(" · "));
}

bool historyLegendShowsBoth(const QList<PeerMonthlyPoint>& points)
{
    return std::any_of(points.begin(), points.end(), [](const PeerMonthlyPoint& p) { return p.undirected_count > 0; });
}

// The order of the tests sets the priority: loading hides everything else, points already held are
// drawn even when the failure flag is set, and only without points does that flag choose between
// the failed and the empty text.
HistoryBody historyBody(const std::optional<PeerMonthlyResponse>& history, bool loadingHistory, bool historyFailed)
{
    if (loadingHistory)
        return HistoryBody::loading;
    if (history && !history->points.isEmpty())
        return HistoryBody::chart;
    return historyFailed ? HistoryBody::failed : HistoryBody::empty;
}

// The look is worked out once, here, and paintEvent only reads it; new data needs a new bar.
MonthBar::MonthBar(const std::optional<PeerMonthlyPoint>& point, qint64 maxCount, QWidget* parent)
    : QWidget(parent)
    , m_look(monthBarLook(point, maxCount, historyCountFormatter()))
{
    setObjectName(QStringLiteral("peerDetail.monthBar"));
    setFixedSize(int(kHistoryBarWidth), int(kHistoryChartHeight));
    // A month the server wrote in a form of its own is shown as it came.
    setToolTip(literalToolTip(m_look.toolTip));
    setAccessibleName(m_look.accessibleName);
}

void MonthBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, 0, kHistoryBarWidth, kHistoryChartHeight);
    p.setBrush(OVPalette::track().color());
    p.drawRoundedRect(track, kHistoryBarRadius, kHistoryBarRadius);
    if (m_look.height <= 0)
        return;

    // The segments stand at the bar's foot; counts that add up to more than the month are cut at its top.
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, kHistoryChartHeight - m_look.height, kHistoryBarWidth, m_look.height),
                       kHistoryBarRadius, kHistoryBarRadius);
    p.setClipPath(bar);
    qreal bottom = kHistoryChartHeight;
    // Stacks from the foot upwards: you, then them, then both. Segments of 20, 12 and 8 start 20,
    // 32 and 40 above the foot, as `bottom` moves up by each height drawn. If they add up to less
    // than the bar, the track shows through above them.
    for (const auto& [height, color] :
         {std::pair{m_look.segments.you, &historyYouColor()}, std::pair{m_look.segments.them, &historyThemColor()},
          std::pair{m_look.segments.both, &historyBothColor()}}) {
        if (height <= 0)
            continue;
        p.fillRect(QRectF(0, bottom - height, kHistoryBarWidth, height), color->color());
        bottom -= height;
    }
}

QWidget* PeerDetailView::historySection()
{
    auto* section = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(section), 8);
    column->addWidget(historyHeader());

    const auto mutedText = [](const QString& text) {
        auto* label = wrappingLabel(text, OVFonts::sans(12), OVPalette::inkMuted());
        label->setObjectName(QStringLiteral("peerDetail.historyText"));
        return label;
    };
    switch (historyBody(m_history, m_loadingHistory, m_historyFailed)) {
    case HistoryBody::loading: {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("peerDetail.historyLoading"));
        // As tall as the row of bars that takes its place.
        row->setFixedHeight(int(kHistoryChartHeight));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new OVSpinner(OVSpinner::kSmallSize), 0, Qt::AlignVCenter);
        layout->addStretch(1);
        column->addWidget(row);
        break;
    }
    case HistoryBody::chart:
        // m_history can be dereferenced here because historyBody answers `chart` only when it
        // holds points. Bars and labels both come from cells() over the same months, so they match
        // one to one.
        column->addWidget(monthBars(m_history->months, m_history->points));
        column->addWidget(monthLabels(m_history->cells()));
        column->addWidget(historyLegend(m_history->points));
        break;
    case HistoryBody::failed:
        column->addWidget(mutedText(tr("Couldn't load history.")));
        break;
    case HistoryBody::empty:
        column->addWidget(mutedText(tr("No monthly history yet.")));
        break;
    }
    return section;
}

QWidget* PeerDetailView::historyHeader()
{
    QWidget* header = sectionHeader(tr("History"), 0, true);
    // Depends on the history alone, not on which body is shown below the header.
    const QString share = m_history ? historyShareText(m_history->points) : QString();
    if (!share.isEmpty()) {
        auto* label = new OVLabel(share, OVFonts::sans(11), OVPalette::inkMuted());
        label->setObjectName(QStringLiteral("peerDetail.historyShare"));
        // After the header's own stretch, so the share stands at the right.
        static_cast<QHBoxLayout*>(header->layout())->addWidget(label, 0, Qt::AlignBaseline);
    }
    return header;
}

QWidget* PeerDetailView::monthBars(const QStringList& months, const QList<PeerMonthlyPoint>& points)
{
    // Rebuilds a reply from the two lists so that cells() can pair each month with its point, if
    // it has one.
    PeerMonthlyResponse reply{months, points};
    const QList<PeerMonthlyCell> cells = reply.cells();
    // Points of months that are not drawn still set the scale.
    const qint64 maxCount = historyMaxCount(points);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("peerDetail.monthBars"));
    row->setAccessibleName(tr("Contact over time, last %1 months").arg(cells.size()));
    row->setFixedHeight(int(kHistoryChartHeight));
    auto* layout = bareLayout(new QHBoxLayout(row), int(kHistoryBarSpacing));
    for (const PeerMonthlyCell& cell : cells)
        layout->addWidget(new MonthBar(cell.point, maxCount), 0, Qt::AlignBottom);
    layout->addStretch(1);
    return row;
}

// Uses the bars' width and spacing, so each label stands under its own bar. Months without a label
// still get an empty one of full width; leaving it out would shift the later labels to the left.
QWidget* PeerDetailView::monthLabels(const QList<PeerMonthlyCell>& cells)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("peerDetail.monthLabels"));
    auto* layout = bareLayout(new QHBoxLayout(row), int(kHistoryBarSpacing));
    for (qsizetype i = 0; i < cells.size(); ++i) {
        auto* label = new OVLabel(monthLabel(i, cells[i], cells.size()), OVFonts::sans(10), OVPalette::inkMuted());
        label->setObjectName(QStringLiteral("peerDetail.monthLabel"));
        label->setAlignment(Qt::AlignCenter);
        label->setFixedWidth(int(kHistoryBarWidth));
        layout->addWidget(label, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    return row;
}

QWidget* PeerDetailView::historyLegend(const QList<PeerMonthlyPoint>& points)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("peerDetail.historyLegend"));
    auto* layout = bareLayout(new QHBoxLayout(row), 12);
    layout->addWidget(legendItem(historyYouColor(), tr("You")), 0, Qt::AlignVCenter);
    layout->addWidget(legendItem(historyThemColor(), tr("Them")), 0, Qt::AlignVCenter);
    // "You" and "Them" always stand in the legend; "Both" joins them as soon as one point has an
    // undirected count.
    if (historyLegendShowsBoth(points))
        layout->addWidget(legendItem(historyBothColor(), tr("Both")), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

QWidget* PeerDetailView::legendItem(const OVColor& color, const QString& label)
{
    auto* item = new QWidget;
    auto* layout = bareLayout(new QHBoxLayout(item), 4);
    layout->addWidget(new FilledShape(kSwatchSize, color, kSwatchRadius), 0, Qt::AlignVCenter);
    auto* text = new OVLabel(label, OVFonts::sans(10), OVPalette::inkMuted());
    text->setObjectName(QStringLiteral("peerDetail.legendLabel"));
    layout->addWidget(text, 0, Qt::AlignVCenter);
    return item;
}

} // namespace orvane
