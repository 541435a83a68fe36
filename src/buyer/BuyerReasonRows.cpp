/*
 * Builds the titled reason list in one pass: the constructor cuts the reasons to the shown few,
 * turns each into styled text runs and wraps the finished row in a tap that quotes the claim. One
 * `now` is read before the loop, so the source lines are all worded against the same moment. The
 * rows are not rebuilt here when the model changes.
 */
#include "buyer/BuyerReasonRows.h"

#include "buyer/BuyerFact.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerQuoteTap.h"
#include "buyer/BuyerSurfaceModel.h"
#include "uikit/BareLayout.h"
#include "uikit/OVLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {
constexpr int kShown = 3;
} // namespace

QList<CommerceBuyerPickReason> shownReasons(const QList<CommerceBuyerPickReason>& reasons)
{
    // mid() stops at the end of the list: five reasons give three, two give two, none give none.
    return reasons.mid(0, kShown);
}

QList<BuyerTextRun> reasonRuns(const CommerceBuyerPickReason& reason, const QDateTime& now)
{
    QList<BuyerTextRun> runs{{reason.claim, OVFonts::sansSpec(13), OVPalette::ink()}};
    if (const std::optional<QString> source = sourceLine(reason, now))
        runs.append({QStringLiteral("   ") + *source, OVFonts::monoSpec(10), OVPalette::buyerMuted()});
    return runs;
}

BuyerReasonRows::BuyerReasonRows(BuyerSurfaceModel* model, const QList<CommerceBuyerPickReason>& reasons,
                                 const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* stack = bareLayout(new QVBoxLayout(this), 8);
    // Leaves before the title is added, so no heading stands over an empty list.
    if (reasons.isEmpty())
        return;
    stack->addWidget(new BuyerMonoLabel(title, 9, OVPalette::buyerMuted()), 0, Qt::AlignLeft);
    const QDateTime now = model ? model->now() : QDateTime::currentDateTime();
    for (const CommerceBuyerPickReason& reason : shownReasons(reasons)) {
        auto* row = new QWidget();
        auto* line = bareLayout(new QHBoxLayout(row), 10);
        auto* plus = new OVLabel(QStringLiteral("+"), OVFonts::mono(12), OVPalette::buyerGood());
        auto* text = new BuyerRunsText(reasonRuns(reason, now), BuyerRunsText::Mode::wrap, 3);
        // Both on the first line's baseline.
        const qreal drop = text->firstAscent() - QFontMetricsF(plus->font()).ascent();
        // With ascents of 14.6 and 12 the drop is 2.6, so the plus starts 3 pixels lower. A plus
        // taller than the text would give a negative drop, which is held at 0.
        plus->setContentsMargins(0, std::max(0, int(std::lround(drop))), 0, 0);
        line->addWidget(plus, 0, Qt::AlignTop);
        line->addWidget(text, 1);
        m_rows.append(text);
        stack->addWidget(new BuyerQuoteTap(row, reason.claim, model));
    }
}

} // namespace orvane
