// The detail sheet's stats card: counts, ratio, score, first and last contact and channel, two cells a row.
#include "canvas/peer/PeerDetailView.h"

#include "foundation/text/FixedDecimals.h"
#include "foundation/time/AppTimeZone.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/WrappingLabel.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kStatColumns = 2;
constexpr int kStatColumnSpacing = 12;
constexpr int kStatRowSpacing = 10;
// Used twice: as the least width of a grid column and of each line in it.
constexpr int kStatColumnMinimum = 10;

// One line that is cut at the cell's edge rather than widening the grid.
OVLabel* cellLine(const QString& text, const QFont& font, const OVColor& color, const char* name)
{
    auto* label = new OVLabel(text, font, color);
    label->setObjectName(QLatin1String(name));
    // Ignored makes the grid disregard the text's natural width, so a long channel name can't push
    // its column wider than the other. The minimum below then keeps the line from shrinking to
    // nothing.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(kStatColumnMinimum);
    return label;
}

} // namespace

// The order of this list is the order on screen. Four counts and the channel are there for
// everyone, while ratio, score and the two dates join when present, so the list has 5 to 9 cells
// and a cell's position isn't fixed.
QList<StatCell> PeerDetailView::statCells(const Relationship& r)
{
    // Labels and values are shown as they stand; the counts never grouped (12345).
    QList<StatCell> cells{
        {QStringLiteral("Lifetime msgs"), QString::number(r.msg_count_lifetime), std::nullopt},
        {QStringLiteral("Last 30 days"), QString::number(r.msg_count_30d), std::nullopt},
        {QStringLiteral("Last 90 days"), QString::number(r.msg_count_90d), std::nullopt},
        {QStringLiteral("Active days (lifetime)"), QString::number(r.distinct_active_days_lifetime), std::nullopt},
    };
    // statsSection() repeats this test for its legend, so the ratio and its explanation appear
    // together or not at all.
    if (const auto ratio = r.sentReceivedText()) {
        cells.append({QStringLiteral("You sent / received"), *ratio,
                      tr("Lifetime messages you sent divided by messages received. Calls are excluded.")});
    }
    // Tests whether a score is present, not its value: a score of 0 still gets a cell.
    if (r.lifetime_score)
        cells.append({QStringLiteral("Relationship score"), fixedDecimals(*r.lifetime_score, 1), std::nullopt});
    // The cell depends on the timestamp being present. One that yields no local day keeps its
    // label and shows an empty value.
    if (r.first_interaction_ts)
        cells.append(
            {QStringLiteral("First seen"), localDayString(r.first_interaction_ts).value_or(QString()), std::nullopt});
    if (r.last_interaction_ts)
        cells.append(
            {QStringLiteral("Last seen"), localDayString(r.last_interaction_ts).value_or(QString()), std::nullopt});
    cells.append({QStringLiteral("Channel"), r.channel, std::nullopt});
    return cells;
}

// The help goes on the cell rather than on either label, so it belongs to label and value alike. A
// cell without help gets no tool tip.
QWidget* PeerDetailView::statCell(const StatCell& cell)
{
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("peerDetail.statCell"));
    auto* column = bareLayout(new QVBoxLayout(widget), 2);
    column->addWidget(cellLine(cell.label, OVFonts::sans(11), OVPalette::inkMuted(), "peerDetail.statLabel"));
    column->addWidget(
        cellLine(cell.value, OVFonts::mono(11, FontWeight::medium), OVPalette::ink(), "peerDetail.statValue"));
    if (cell.help)
        widget->setToolTip(*cell.help);
    return widget;
}

QWidget* PeerDetailView::statsSection()
{
    auto* section = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(section), 10);
    column->addWidget(sectionHeader(tr("Stats"), 0, true));

    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("peerDetail.statGrid"));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kStatColumnSpacing);
    grid->setVerticalSpacing(kStatRowSpacing);
    for (int c = 0; c < kStatColumns; ++c) {
        // Equal stretch shares the width evenly, which works because the lines inside ignore their
        // own text width.
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, kStatColumnMinimum);
    }
    const QList<StatCell> cells = statCells(m_relationship);
    // Fills row by row: cell 5 lands in row 5 / 2 = 2, column 5 % 2 = 1. An odd count leaves the
    // last row's second column empty. Top alignment keeps labels of one row level.
    for (qsizetype i = 0; i < cells.size(); ++i)
        grid->addWidget(statCell(cells[i]), int(i / kStatColumns), int(i % kStatColumns), Qt::AlignTop);
    column->addLayout(grid);

    if (m_relationship.sentReceivedText()) {
        auto* legend = wrappingLabel(tr("1 = equal message counts · Below 1 = you send less · Above 1 = you send more"),
                                     OVFonts::sans(11), OVPalette::inkMuted());
        legend->setObjectName(QStringLiteral("peerDetail.statsLegend"));
        column->addWidget(legend);
    }
    return section;
}

} // namespace orvane
