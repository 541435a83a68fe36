#include "beliefs/FactList.h"

#include "beliefs/FactRow.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/MarkWrongRow.h"
#include "uikit/BareLayout.h"
#include "uikit/EnclosingScrollArea.h"
#include "uikit/KeyedRowList.h"
#include "uikit/OVMetrics.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kRowSpacing = int(OVMetrics::space4);
// A one-line fact's row and the space after it, for the rows not made yet.
constexpr int kRowPitch = 41 + kRowSpacing;

} // namespace

FactList::FactList(OnFlag onFlag, FeedbackVocabularyStore* vocabulary, QWidget* parent)
    : QWidget(parent)
    , m_onFlag(std::move(onFlag))
    , m_vocabulary(vocabulary)
{
    auto* column = bareLayout(new QVBoxLayout(this), kRowSpacing);
    m_heading = new MarkWrongHeading(this);
    column->addWidget(m_heading);
    m_rows = new KeyedRowList(kRowSpacing, this);
    column->addWidget(m_rows);
    m_stand = new QWidget(this);
    m_stand->setFixedHeight(0);
    column->addWidget(m_stand);
    flaggableEdgeRule(this, true);
}

void FactList::setFacts(const QList<CommerceFact>& facts, const IsFlagged& flagged,
                        const QList<FactFlagReason>& reasons)
{
    m_keys.clear();
    m_byKey.clear();
    for (const CommerceFact& fact : facts) {
        if (m_byKey.contains(fact.fact_key))
            continue;
        m_keys.append(fact.fact_key);
        m_byKey.insert(fact.fact_key, fact);
    }
    m_flagged = flagged;
    m_reasons = reasons;
    m_made = std::min(m_made, m_keys.size());
    syncRows();
    makeRowsInView();
}

FactRow* FactList::row(const QString& factKey) const
{
    return static_cast<FactRow*>(m_rows->row(factKey));
}

void FactList::syncRows()
{
    const auto flagged = [this](const QString& key) { return m_flagged && m_flagged(key); };
    m_rows->setRows(
        m_keys.mid(0, m_made),
        [this, flagged](const QString& key) -> QWidget* {
            auto onFlag = [this, key](FactFlagReason reason, const std::optional<QString>& note) {
                // The fact as listed now, which a reload may have changed since the row was made.
                if (m_onFlag && m_byKey.contains(key))
                    m_onFlag(m_byKey.value(key), reason, note);
            };
            return new FactRow(m_byKey.value(key), flagged(key), m_reasons, onFlag, m_vocabulary);
        },
        [this, flagged](QWidget* row, const QString& key) {
            static_cast<FactRow*>(row)->setState(m_byKey.value(key), flagged(key), m_reasons);
        });
    const qsizetype rest = m_keys.size() - m_made;
    m_stand->setFixedHeight(rest > 0 ? int(rest) * kRowPitch - kRowSpacing : 0);
    m_stand->setVisible(rest > 0);
}

void FactList::attachToScrollArea()
{
    // A taller viewport shows more without resizing the list.
    followEnclosingScrollArea(this, m_area, [this] { m_build.request(); });
}

void FactList::makeRowsInView()
{
    if (m_made >= m_keys.size() || !isVisible())
        return;
    // The page may have been put into its scroll area after this list was made.
    attachToScrollArea();
    if (!m_area) {
        m_made = m_keys.size();
        syncRows();
        return;
    }
    QWidget* frame = m_area->viewport();
    const int limit = 2 * frame->height();
    const int rowsTop = m_rows->mapTo(frame, QPoint(0, 0)).y();
    const int width = m_rows->width() > 0 ? m_rows->width() : this->width();
    // The rows above the stand are measured as laid out at this width, before the layout has caught up.
    while (m_made < m_keys.size()) {
        QLayout* rows = m_rows->layout();
        const int made = m_made > 0 ? (rows->hasHeightForWidth() ? rows->totalHeightForWidth(width)
                                                                 : rows->totalSizeHint().height())
                                    : 0;
        const int standTop = rowsTop + made + (m_made > 0 ? kRowSpacing : 0);
        if (standTop > limit)
            break;
        const qsizetype more = std::max<qsizetype>(1, (limit - standTop) / kRowPitch + 1);
        m_made = std::min(m_keys.size(), m_made + more);
        syncRows();
    }
}

bool FactList::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        attachToScrollArea();
        m_build.request();
        break;
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::LayoutRequest:
        m_build.request();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool FactList::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type first: a viewport being torn down still filters its children's removal.
    if (event->type() == QEvent::Resize && m_area && watched == m_area->viewport())
        m_build.request();
    return QWidget::eventFilter(watched, event);
}

} // namespace orvane
