/*
 * Lays the facts of a pick out as a row of equal cells between two hairlines, with a vertical rule
 * before each cell but the first. factRuns turns one fact into coloured runs, and the constructor
 * builds everything once; the row has no way to change its facts, so new ones need a new row.
 */
#include "buyer/BuyerFactsRow.h"

#include "buyer/BuyerLabels.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kCellInset = 14;

QWidget* verticalRule()
{
    auto* rule = new HairlineDivider(OVPalette::buyerRule());
    // Lifts the height limits so the rule can stretch with the cells; only its width is fixed.
    rule->setMinimumHeight(0);
    rule->setMaximumHeight(QWIDGETSIZE_MAX);
    rule->setFixedWidth(1);
    rule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return rule;
}

} // namespace

QList<BuyerTextRun> factRuns(const BuyerFact& fact)
{
    QList<BuyerTextRun> runs{{fact.value, OVFonts::sansSpec(14),
                              fact.tone == BuyerFact::Tone::warning ? OVPalette::accent() : OVPalette::ink()}};
    if (!fact.sub.isEmpty())
        runs.append({QStringLiteral("  ") + fact.sub, OVFonts::sansSpec(12),
                     fact.tone == BuyerFact::Tone::good ? OVPalette::buyerGood() : OVPalette::buyerMuted()});
    return runs;
}

BuyerFactsRow::BuyerFactsRow(const QList<BuyerFact>& facts, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stack = bareLayout(new QVBoxLayout(this), 0);
    if (facts.isEmpty())
        return;
    stack->addWidget(new HairlineDivider(OVPalette::buyerRule()));
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    for (qsizetype i = 0; i < facts.size(); ++i) {
        // Three facts give two rules: rule i - 1 stands left of cell i.
        if (i > 0) {
            QWidget* rule = verticalRule();
            m_rules.append(rule);
            row->addWidget(rule);
        }
        auto* cell = new QWidget();
        // Cells share the row equally, whatever their text would like.
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* lines = new QVBoxLayout(cell);
        // The first cell has no inset, so its text lines up with the row's left edge.
        lines->setContentsMargins(i > 0 ? kCellInset : 0, 8, 0, 8);
        lines->setSpacing(3);
        auto* label = new BuyerMonoLabel(facts.at(i).label, 9, OVPalette::buyerMuted());
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        lines->addWidget(label);
        lines->addWidget(new BuyerRunsText(factRuns(facts.at(i)), BuyerRunsText::Mode::oneLine));
        m_cells.append(cell);
        row->addWidget(cell, 1);
    }
    // The cells and rules get this widget as their parent only here, when their layout joins one
    // that belongs to it.
    stack->addLayout(row);
    stack->addWidget(new HairlineDivider(OVPalette::buyerRule()));
}

} // namespace orvane
