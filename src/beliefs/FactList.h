#pragma once

#include "commerce/CommerceFact.h"
#include "engine/FlagReasons.h"
#include "foundation/queue/OncePerTurn.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace orvane {

class FactRow;
class FeedbackVocabularyStore;
class KeyedRowList;
class MarkWrongHeading;

// The learned facts as the facts page lists them: the mark-wrong heading over one row per fact, keyed by
// `fact_key`, with the column's rule over both. Rows are made from the top down as they come within two
// screens of the visible part of the enclosing scroll area; below the last one made, a stand holds the place
// of the rest at an estimated height. Without a scroll area every row is made.
class FactList : public QWidget {
    Q_OBJECT
public:
    using OnFlag =
        std::function<void(const CommerceFact& fact, FactFlagReason reason, const std::optional<QString>& note)>;
    using IsFlagged = std::function<bool(const QString& factKey)>;

    FactList(OnFlag onFlag, FeedbackVocabularyStore* vocabulary, QWidget* parent = nullptr);

    // Kept rows are brought up to date in place; a repeated key counts once, at its first place.
    void setFacts(const QList<CommerceFact>& facts, const IsFlagged& flagged, const QList<FactFlagReason>& reasons);

    MarkWrongHeading* heading() const { return m_heading; }
    // Every key listed, in order, whether its row is made yet or not.
    const QStringList& keys() const { return m_keys; }
    // How many rows, from the top, are made.
    qsizetype madeRows() const { return m_made; }
    // Null for a key not listed or whose row is not made yet.
    FactRow* row(const QString& factKey) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachToScrollArea();
    void makeRowsInView();
    void syncRows();

    OnFlag m_onFlag;
    QPointer<FeedbackVocabularyStore> m_vocabulary;
    MarkWrongHeading* m_heading = nullptr;
    KeyedRowList* m_rows = nullptr;
    QWidget* m_stand = nullptr;
    QPointer<QScrollArea> m_area;

    QStringList m_keys;
    QHash<QString, CommerceFact> m_byKey;
    IsFlagged m_flagged;
    QList<FactFlagReason> m_reasons;
    qsizetype m_made = 0;
    OncePerTurn m_build{this, [this] { makeRowsInView(); }};
};

} // namespace orvane
