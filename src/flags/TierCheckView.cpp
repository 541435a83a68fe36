/*
 * Connects a person's ring placement to the generic check panel. The title is computed here from
 * the served tier, while the reasons, flag and note limit are collected in `state` whenever the
 * panel asks; a pick goes to the accuracy store, whose change signal schedules the next refresh.
 * Reasons cross the panel as ints and are cast back to the tier enum.
 */
#include "flags/TierCheckView.h"

#include "flags/AccuracyFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/MarkWrongRow.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"

#include <algorithm>

namespace orvane {

TierCheckView::TierCheckView(const Relationship& relationship, bool beginTypingTier, AccuracyFlagStore* store,
                             FeedbackVocabularyStore* vocabulary, QWidget* parent)
    : CheckPanel(new OVLabel(tierTitle(relationship), OVFonts::sans(12, FontWeight::medium), OVPalette::ink()),
                 vocabulary ? *vocabulary : FeedbackVocabularyStore::shared(), beginTypingTier, parent)
    , m_relationship(relationship)
    , m_store(store ? store : &AccuracyFlagStore::shared())
{
    connect(m_store, &FlagStore::changed, this, &TierCheckView::scheduleRefresh);
    build({.tile = true,
           .spacing = int(OVMetrics::space8),
           .prompt = QString::fromUtf8(kPrompt),
           .openTitle = tr("Wrong ring?"),
           .openStyle = OVOutlineButtonStyle(true),
           .openHelp = QString()});
}

QString TierCheckView::tierTitle(const Relationship& relationship)
{
    // Presence decides, not size: an `effective_tier` of 0 still wins over `tier`.
    const std::optional<qint64> served = relationship.effective_tier ? relationship.effective_tier : relationship.tier;
    // The name follows the tier as served; the number stays on the five rings.
    QString name = tr("Network");
    if (served && *served <= 1)
        name = tr("Inner circle");
    else if (served == 2)
        name = tr("Close circle");
    else if (served == 3)
        name = tr("Friends");
    // Only the number is clamped. A served 0 reads "T1 · Inner circle", 4 reads "T4 · Network" and
    // 7 reads "T5 · Network"; with no tier at all the result is also "T5 · Network".
    const qint64 ring = served ? std::clamp<qint64>(*served, 1, 5) : 5;
    return tr("T%1 \u00B7 %2").arg(ring).arg(name);
}

void TierCheckView::setRelationship(const Relationship& relationship)
{
    // Has to come before the assignment, which would make the ids equal.
    const bool samePerson = relationship.peer_id == m_relationship.peer_id;
    m_relationship = relationship;
    // `state` carries no title, so a refresh alone would leave the old ring on display.
    titleLabel()->setText(tierTitle(relationship));
    showPerson(samePerson);
}

CheckPanelState TierCheckView::state() const
{
    const FeedbackVocabularyStore& words = vocabulary();
    CheckPanelState state;
    state.reasons = reasonValues(words.tierReasons());
    state.other = reasonValue(TierFlagReason::other);
    state.label = [](int value) { return label(static_cast<TierFlagReason>(value)); };
    // Looked up by person alone; the ring shown now is not part of the question.
    if (const auto flagged = m_store->flaggedReason(m_relationship.peer_id)) {
        state.flagged = reasonValue(*flagged);
        state.flaggedNote = m_store->flaggedNote(m_relationship.peer_id);
    }
    state.noteLimit = words.noteLimit();
    // Any refused tier flag, whoever it was for, while the ledger stays rate-limited.
    state.rateLimited = m_store->ledger().rateLimited;
    return state;
}

void TierCheckView::pick(int reason, const std::optional<QString>& note)
{
    m_store->flagTier(m_relationship, static_cast<TierFlagReason>(reason), note);
}

} // namespace orvane
