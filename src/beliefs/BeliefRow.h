#pragma once

#include "commerce/CommerceBelief.h"
#include "engine/FlagReasons.h"
#include "flags/MarkWrongRow.h"
#include "uikit/OVPalette.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace orvane {

class Chip;
class Clock;
class InferenceLine;
class OVLabel;

// What a belief row shows, worked out from the belief and its flag state.
struct BeliefRowContent {
    QString statement;
    OVColor statementColor = OVPalette::ink(); // inkSecondary for a past belief, ink otherwise
    std::optional<QString> inference;
    std::optional<QString> timeLine;
    std::optional<QString> timeShapeChip;
    std::optional<QString> evidenceChip;
    std::optional<QString> mentions;
    std::optional<QString> attribution;
    std::optional<QString> flaggedLine;
    std::optional<QString> youSaid;
};

// Past: `status_now` exactly "past", or `is_history` true.
bool isPastBelief(const CommerceBelief& belief);

BeliefRowContent beliefRowContent(const CommerceBelief& belief, const QSet<FactFlagReason>& flaggedReasons,
                                  const std::optional<QString>& flaggedNote, const QDateTime& now,
                                  const QString& ownerName);

// One belief with its statement, inference, time line, labels and counts, its flagged state and the menu
// that marks it wrong. setState() brings a kept row up to date in place, so an open note field survives.
class BeliefRow : public MarkWrongRow {
    Q_OBJECT
public:
    using OnFlag = std::function<void(FactFlagReason, const std::optional<QString>& note)>;

    // `clock` gives the moment the time line is measured from at each refresh; the live clock when null.
    BeliefRow(const CommerceBelief& belief, const QSet<FactFlagReason>& flaggedReasons,
              const std::optional<QString>& flaggedNote, const QList<FactFlagReason>& reasons, OnFlag onFlag,
              std::shared_ptr<Clock> clock = {}, FeedbackVocabularyStore* vocabulary = nullptr,
              QWidget* parent = nullptr);
    ~BeliefRow() override;

    // The menu's reasons: `reasons` in order, without `badInference` unless the inference is readable and
    // without `wrongDates` unless the belief names a date.
    static QList<FactFlagReason> offeredReasons(const CommerceBelief& belief, const QList<FactFlagReason>& reasons);

    void setState(const CommerceBelief& belief, const QSet<FactFlagReason>& flaggedReasons,
                  const std::optional<QString>& flaggedNote, const QList<FactFlagReason>& reasons);

    const CommerceBelief& belief() const { return m_belief; }
    const BeliefRowContent& content() const { return m_content; }

    OVLabel* statementLabel() const { return m_statement; }
    InferenceLine* inferenceLine() const { return m_inference; }
    OVLabel* timeLabel() const { return m_time; }
    OVLabel* flaggedLabel() const { return m_flagged; }
    OVLabel* youSaidLabel() const { return m_youSaid; }

private:
    void refresh();

    CommerceBelief m_belief;
    QSet<FactFlagReason> m_flaggedReasons;
    std::optional<QString> m_flaggedNote;
    QList<FactFlagReason> m_reasons;
    OnFlag m_onFlag;
    std::shared_ptr<Clock> m_clock;
    BeliefRowContent m_content;

    OVLabel* m_statement = nullptr;
    InferenceLine* m_inference = nullptr;
    OVLabel* m_time = nullptr;
    QWidget* m_meta = nullptr;
    Chip* m_timeShape = nullptr;
    Chip* m_evidence = nullptr;
    OVLabel* m_mentions = nullptr;
    OVLabel* m_attribution = nullptr;
    OVLabel* m_flagged = nullptr;
    OVLabel* m_youSaid = nullptr;
};

} // namespace orvane
