#pragma once

#include "buyer/BuyerFact.h"
#include "buyer/BuyerTextRuns.h"

#include <QList>
#include <QWidget>

namespace orvane {

// A fact's line: the value (warning text for a warning, else ink), then two spaces and the sub when there is
// one (good text for a good fact, else muted).
QList<BuyerTextRun> factRuns(const BuyerFact& fact);

// A ruled row of equal fact cells, each a mono label over one line cut with an ellipsis. Nothing without facts.
class BuyerFactsRow : public QWidget {
    Q_OBJECT
public:
    explicit BuyerFactsRow(const QList<BuyerFact>& facts, QWidget* parent = nullptr);

    // The cells and the vertical rules between them, in order.
    const QList<QWidget*>& cells() const { return m_cells; }
    const QList<QWidget*>& rules() const { return m_rules; }

private:
    QList<QWidget*> m_cells;
    QList<QWidget*> m_rules;
};

} // namespace orvane
