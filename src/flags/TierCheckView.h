#pragma once

#include "flags/CheckPanel.h"
#include "graph/Relationship.h"

#include <QPointer>

namespace orvane {

class AccuracyFlagStore;

// Asks, under a person's ring placement, whether the ring is wrong: "T2 · Close circle" with "Wrong ring?",
// the tier reasons when opened, "Noted: …" once flagged. It measures the ranking and never moves the person.
class TierCheckView : public CheckPanel {
    Q_OBJECT
public:
    static constexpr const char* kPrompt = "What's off? They won't move \u2014 this measures the ranking.";

    // `beginTypingTier` opens the panel on the note field (on the chips when no note limit is known). Null stores
    // are the shared ones.
    TierCheckView(const Relationship& relationship, bool beginTypingTier, AccuracyFlagStore* store = nullptr,
                  FeedbackVocabularyStore* vocabulary = nullptr, QWidget* parent = nullptr);

    // "T" and the ring number 1 to 5, " · " and the ring name, from `effective_tier`, else `tier`; 5 when neither.
    static QString tierTitle(const Relationship& relationship);

    const Relationship& relationship() const { return m_relationship; }
    // Another `peer_id` closes the grid and the note field; the same person keeps them.
    void setRelationship(const Relationship& relationship);

protected:
    CheckPanelState state() const override;
    void pick(int reason, const std::optional<QString>& note) override;

private:
    Relationship m_relationship;
    QPointer<AccuracyFlagStore> m_store;
};

} // namespace orvane
