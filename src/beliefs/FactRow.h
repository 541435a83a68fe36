#pragma once

#include "commerce/CommerceFact.h"
#include "engine/FlagReasons.h"
#include "flags/MarkWrongRow.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

class OVLabel;

// What a fact row's meta line shows, in order: the kind, who said it, the confidence and "Flagged".
struct FactRowMeta {
    QString kind;
    std::optional<QString> attribution;
    std::optional<QString> percentage;
    bool flagged = false;

    bool operator==(const FactRowMeta&) const = default;
};

// The confidence as a whole percentage, halves away from zero ("13%" for 0.125); none when it is absent
// or its percentage is not a finite number within the 64-bit integer range.
std::optional<QString> confidencePercentage(std::optional<double> confidence);

FactRowMeta factRowMeta(const CommerceFact& fact, bool flagged);

// One learned fact with its "Wrong?" menu. The row keeps no flag state: the owner says whether the fact
// is flagged and handles each choice in `onFlag`; setState() brings a kept row up to date in place.
class FactRow : public MarkWrongRow {
    Q_OBJECT
public:
    using OnFlag = std::function<void(FactFlagReason, const std::optional<QString>& note)>;

    FactRow(const CommerceFact& fact, bool flagged, const QList<FactFlagReason>& reasons, OnFlag onFlag,
            FeedbackVocabularyStore* vocabulary = nullptr, QWidget* parent = nullptr);
    ~FactRow() override;

    void setState(const CommerceFact& fact, bool flagged, const QList<FactFlagReason>& reasons);

    const CommerceFact& fact() const { return m_fact; }
    bool flagged() const { return m_flagged; }
    const FactRowMeta& meta() const { return m_meta; }

    OVLabel* textLabel() const { return m_text; }
    OVLabel* kindLabel() const { return m_kind; }
    OVLabel* attributionLabel() const { return m_attribution; }
    OVLabel* percentageLabel() const { return m_percentage; }
    OVLabel* flaggedLabel() const { return m_flaggedLabel; }

private:
    void refresh();

    CommerceFact m_fact;
    bool m_flagged = false;
    QList<FactFlagReason> m_givenReasons;
    OnFlag m_onFlag;
    FactRowMeta m_meta;

    OVLabel* m_text = nullptr;
    OVLabel* m_kind = nullptr;
    OVLabel* m_attribution = nullptr;
    OVLabel* m_percentage = nullptr;
    OVLabel* m_flaggedLabel = nullptr;
};

} // namespace orvane
