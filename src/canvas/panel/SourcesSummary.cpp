/*
 * Turns a SourcesSummaryContent into a column of small labels: a stale notice, an empty text, a
 * line per source, the readiness line and the remembered count, with optional parts skipped when
 * unset. setContent compares the new content with the copy it holds and, on a difference, stores
 * it and calls rebuild. rebuild keeps no row between calls: it empties the column and creates the
 * widgets again from the stored copy, so that copy has to be set first.
 */
#include "canvas/panel/SourcesSummary.h"

#include "uikit/BareLayout.h"
#include "uikit/ElidedLabel.h"
#include "uikit/LiteralToolTip.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVStatusDot.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

SourcesSummary::SourcesSummary(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sourcesSummary"));
    bareLayout(new QVBoxLayout(this), 8);
}

void SourcesSummary::setContent(const SourcesSummaryContent& content)
{
    // m_built lets the first call through even when its content equals the default-constructed
    // m_content; without it such a call would build nothing.
    if (m_built && content == m_content)
        return;
    m_content = content;
    m_built = true;
    rebuild();
}

void SourcesSummary::rebuild()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    // takeAt gives up the layout item but leaves its widget a child of this view, so both are
    // deleted here. It returns null once the column is empty, which ends the loop.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_content.outOfDate) {
        auto* stale = new OVLabel(*m_content.outOfDate, OVFonts::sans(12, FontWeight::medium), OVPalette::accent(),
                                  this);
        stale->setObjectName(QStringLiteral("sourcesSummary.outOfDate"));
        stale->setWordWrap(true);
        column->addWidget(stale);
    }
    if (m_content.emptyText) {
        auto* empty = new OVLabel(*m_content.emptyText, OVFonts::sans(12), OVPalette::inkMuted(), this);
        empty->setObjectName(QStringLiteral("sourcesSummary.empty"));
        column->addWidget(empty);
    }
    for (const CanvasWorldModel::Row& row : m_content.rows) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("sourcesSummary.row"));
        auto* h = bareLayout(new QHBoxLayout(line), 8);
        h->addWidget(new OVStatusDot(row.live, 6, line), 0, Qt::AlignVCenter);
        // A long name (a Gmail account's address) gives up its middle; the state after it is never cut.
        const OVColor color = row.live ? OVPalette::inkSecondary() : OVPalette::inkMuted();
        auto* name = new ElidedLabel(row.name, OVFonts::sans(12), color, Qt::ElideMiddle, line);
        name->setObjectName(QStringLiteral("sourcesSummary.rowName"));
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* state = new OVLabel(SourcesSummaryContent::rowState(row), OVFonts::sans(12), color, line);
        state->setObjectName(QStringLiteral("sourcesSummary.rowState"));
        // Fixed holds the state at its full width while the name's Preferred policy lets it
        // shrink. The stretch after them takes spare width, so the state follows a short name
        // directly.
        state->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto* words = bareLayout(new QHBoxLayout, 0);
        words->addWidget(name, 0);
        words->addWidget(state, 0);
        words->addStretch(1);
        h->addLayout(words, 1);
        column->addWidget(line);
    }
    if (m_content.readiness) {
        auto* ready = new OVLabel(*m_content.readiness, OVFonts::sans(11), OVPalette::inkMuted(), this);
        ready->setObjectName(QStringLiteral("sourcesSummary.readiness"));
        ready->setToolTip(literalToolTip(m_content.readinessHelp));
        column->addWidget(ready);
    }
    if (m_content.remembered) {
        auto* remembered = new OVLabel(*m_content.remembered, OVFonts::sans(11), OVPalette::inkFaint(), this);
        remembered->setObjectName(QStringLiteral("sourcesSummary.remembered"));
        remembered->setContentsMargins(0, 4, 0, 0);
        column->addWidget(remembered);
    }
}

} // namespace orvane
