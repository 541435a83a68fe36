#pragma once

#include "engine/FlagReasons.h"
#include "flags/CheckPanel.h"
#include "graph/Relationship.h"

#include <QPointer>

namespace orvane {

class SummaryFlagStore;

// Asks, under one half of a person's summary, whether it is wrong: the caption `meta`, "Wrong?" while the server
// takes summary flags, the summary reasons when opened, "Noted: …" once flagged. Nothing is rewritten.
class SummaryCheckView : public CheckPanel {
    Q_OBJECT
public:
    static constexpr const char* kPrompt = "What's off? Nothing is rewritten \u2014 this measures the summaries.";

    // Null stores are the shared ones.
    SummaryCheckView(const Relationship& relationship, SummaryHalf half, const QString& meta,
                     SummaryFlagStore* store = nullptr, FeedbackVocabularyStore* vocabulary = nullptr,
                     QWidget* parent = nullptr);

    // The hover help of "Wrong?".
    static QString wrongHelp(SummaryHalf half);

    const Relationship& relationship() const { return m_relationship; }
    SummaryHalf half() const { return m_half; }
    // Another `peer_id` closes the grid and the note field; the same person keeps them.
    void setRelationship(const Relationship& relationship);

protected:
    CheckPanelState state() const override;
    void pick(int reason, const std::optional<QString>& note) override;

private:
    Relationship m_relationship;
    SummaryHalf m_half;
    QPointer<SummaryFlagStore> m_store;
};

} // namespace orvane
