#pragma once

#include "commerce/CommerceBelief.h"
#include "engine/FlagReasons.h"
#include "flags/FeedbackVocabularyStore.h"
#include "foundation/queue/OncePerTurn.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace orvane {

class BeliefRow;
class Clock;
class FactFlagStore;
class KeyedRowList;
class OVButton;
class OVLabel;

// Stable: greater weight first (notability, 2 when absent), then greater confidence (0 when absent);
// beliefs equal in both keep their order.
QList<CommerceBelief> beliefOrder(QList<CommerceBelief> beliefs);

// A category's beliefs as its section shows them.
struct SectionDivision {
    QList<CommerceBelief> current; // not past, in belief order
    QList<CommerceBelief> notable; // notability absent or at least 2
    QList<CommerceBelief> quiet;   // notability below 2
    QList<CommerceBelief> visible; // notable, then quiet once shown
    QList<CommerceBelief> past;    // in belief order, notable or quiet
    // The split of "plans": visible ones whose status_now is exactly "upcoming", and the others.
    QList<CommerceBelief> upcoming;
    QList<CommerceBelief> now;
};

SectionDivision divideSection(const QList<CommerceBelief>& rows, bool showMore);

// "Past (N)" with a chevron that turns down while open.
class DisclosureToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit DisclosureToggle(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One category of the beliefs page: its title, its current beliefs by weight with the quiet ones behind
// "Show N more", "plans" split into upcoming and now, and the past behind a disclosure. Whether more and
// the past are shown lives here, so the page keeps one section per category and both survive its reloads;
// rows are kept per belief_key. A change of the flag store redraws the rows on the next turn.
class CategorySection : public QWidget {
    Q_OBJECT
public:
    CategorySection(const QString& category, const QList<CommerceBelief>& rows, FactFlagStore& store,
                    const QList<FactFlagReason>& reasons, std::shared_ptr<Clock> clock = {},
                    FeedbackVocabularyStore* vocabulary = nullptr, QWidget* parent = nullptr);
    ~CategorySection() override;

    // A redraw with new beliefs of the same category; what is open stays open.
    void setRows(const QList<CommerceBelief>& rows, const QList<FactFlagReason>& reasons);

    const QString& category() const { return m_category; }
    bool showMore() const { return m_showMore; }
    bool showPast() const { return m_showPast; }

    OVLabel* titleLabel() const { return m_title; }
    OVLabel* upcomingLabel() const { return m_upcomingLabel; }
    KeyedRowList* upcomingList() const { return m_upcomingList; }
    OVLabel* nowLabel() const { return m_nowLabel; }
    // The rows of every category but "plans", and the "now" rows of "plans".
    KeyedRowList* rowList() const { return m_rowList; }
    OVButton* showMoreButton() const { return m_showMoreButton; }
    DisclosureToggle* pastToggle() const { return m_pastToggle; }
    KeyedRowList* pastList() const { return m_pastList; }

private:
    void refresh();
    void fillList(KeyedRowList* list, const QList<CommerceBelief>& beliefs);
    BeliefRow* makeRow(const CommerceBelief& belief);

    QString m_category;
    QList<CommerceBelief> m_rows;
    QPointer<FactFlagStore> m_store;
    QList<FactFlagReason> m_reasons;
    std::shared_ptr<Clock> m_clock;
    QPointer<FeedbackVocabularyStore> m_vocabulary;
    bool m_showMore = false;
    bool m_showPast = false;
    // A flag publishes twice (shown, then settled); one redraw per turn is enough.
    OncePerTurn m_redraw{this, [this] { refresh(); }};
    // The beliefs of the last redraw by key, for the rows' flags.
    QHash<QString, CommerceBelief> m_byKey;

    OVLabel* m_title = nullptr;
    OVLabel* m_upcomingLabel = nullptr;
    KeyedRowList* m_upcomingList = nullptr;
    OVLabel* m_nowLabel = nullptr;
    KeyedRowList* m_rowList = nullptr;
    OVButton* m_showMoreButton = nullptr;
    DisclosureToggle* m_pastToggle = nullptr;
    KeyedRowList* m_pastList = nullptr;
};

} // namespace orvane
