#pragma once

#include "canvas/peer/PeerRowFlags.h"
#include "flags/FeedbackVocabularyStore.h"
#include "foundation/queue/OncePerTurn.h"
#include "graph/ExpertiseItem.h"
#include "graph/RecommendItem.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace orvane {

class KeyedRowList;

// A list of flaggable rows: follows its flags' changes by updating the kept rows in place (a rebuild would
// wipe a note being typed in another row), and asks the vocabulary to load when it comes on screen.
class PeerFlagRows : public QWidget {
    Q_OBJECT
public:
    // Null `flags`: the rows offer no flag. Null `vocabulary`: nothing is loaded.
    PeerFlagRows(PeerRowFlagsBase* flags, FeedbackVocabularyStore* vocabulary, QWidget* parent);

    KeyedRowList* rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent* event) override;
    // Brings the rows to the items and the flags as they are now.
    virtual void refresh() = 0;

    FeedbackVocabularyStore* vocabulary() const { return m_vocabulary; }

    KeyedRowList* m_rows = nullptr;

private:
    void scheduleRefresh();

    QPointer<FeedbackVocabularyStore> m_vocabulary;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};
};

// The "Known for" rows: every item, one `ExpertiseRow` each, keyed by the item's id.
class PeerExpertiseRows : public PeerFlagRows {
    Q_OBJECT
public:
    PeerExpertiseRows(const QList<ExpertiseItem>& items, ExpertiseFlags* flags, FeedbackVocabularyStore* vocabulary,
                      QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QList<ExpertiseItem> m_items;
    QPointer<ExpertiseFlags> m_flags;
};

// The "Recommends" rows: the first eight, or all of them once "Show all" is pressed, keyed by id.
class PeerRecommendRows : public PeerFlagRows {
    Q_OBJECT
public:
    static constexpr qsizetype kListed = 8;

    // `onShowAll` hears each press of the button with the new flag.
    PeerRecommendRows(const QList<RecommendItem>& items, RecommendationFlags* flags,
                      FeedbackVocabularyStore* vocabulary, bool showAll, std::function<void(bool)> onShowAll = {},
                      QWidget* parent = nullptr);

    bool showAll() const { return m_showAll; }
    // Under the rows when there are more than eight items.
    QAbstractButton* toggle() const { return m_toggle; }

    // "Show less" or "Show all 9"; none up to eight items.
    static std::optional<QString> toggleText(qsizetype count, bool showAll);

protected:
    void refresh() override;

private:
    QList<RecommendItem> m_items;
    QPointer<RecommendationFlags> m_flags;
    bool m_showAll = false;
    std::function<void(bool)> m_onShowAll;
    QAbstractButton* m_toggle = nullptr;
};

} // namespace orvane
