/*
 * Connects one half of a person's summary to the generic check panel. `state` gathers what the
 * panel shows from the vocabulary and the flag store, `pick` hands the chosen reason back to the
 * store, and the store's change signal schedules a refresh that reads the state anew. The panel
 * knows reasons only as ints, so both directions have to convert through the same enum.
 */
#include "flags/SummaryCheckView.h"

#include "flags/FeedbackVocabularyStore.h"
#include "flags/MarkWrongRow.h"
#include "flags/SummaryFlagStore.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"

namespace orvane {

SummaryCheckView::SummaryCheckView(const Relationship& relationship, SummaryHalf half, const QString& meta,
                                   SummaryFlagStore* store, FeedbackVocabularyStore* vocabulary, QWidget* parent)
    : CheckPanel(new OVLabel(meta, OVFonts::sans(11), OVPalette::inkMuted()),
                 vocabulary ? *vocabulary : FeedbackVocabularyStore::shared(), false, parent)
    , m_relationship(relationship)
    , m_half(half)
    , m_store(store ? store : &SummaryFlagStore::shared())
{
    // The caption is the detail's own text, shown as it comes.
    titleLabel()->setTextFormat(Qt::PlainText);
    // The signal is not filtered by person or half; the refresh reads only this view's own half.
    connect(m_store, &FlagStore::changed, this, &SummaryCheckView::scheduleRefresh);
    build({.tile = false,
           .spacing = int(OVMetrics::space6),
           .prompt = QString::fromUtf8(kPrompt),
           .openTitle = tr("Wrong?"),
           .openStyle = OVTextButtonStyle(OVPalette::inkMuted()).withFont(OVFonts::sansSpec(11)),
           .openHelp = wrongHelp(half)});
}

QString SummaryCheckView::wrongHelp(SummaryHalf half)
{
    return half == SummaryHalf::essence ? tr("Flag this summary of who they are as wrong")
                                        : tr("Flag this summary of what's going on as wrong");
}

void SummaryCheckView::setRelationship(const Relationship& relationship)
{
    // Compared before the member is overwritten, since afterwards the ids would always be equal
    // and the panel would never learn of a new person.
    const bool samePerson = relationship.peer_id == m_relationship.peer_id;
    m_relationship = relationship;
    showPerson(samePerson);
}

CheckPanelState SummaryCheckView::state() const
{
    const FeedbackVocabularyStore& words = vocabulary();
    CheckPanelState state;
    state.reasons = reasonValues(words.summaryReasons());
    state.other = reasonValue(SummaryFlagReason::other);
    state.label = [](int value) { return label(static_cast<SummaryFlagReason>(value)); };
    // Reason and note are filled in together or not at all, so a flag given on an earlier wording
    // of the summary leaves the panel unflagged.
    if (const auto flagged = m_store->flaggedReason(m_relationship, m_half)) {
        state.flagged = reasonValue(*flagged);
        state.flaggedNote = m_store->flaggedNote(m_relationship, m_half);
    }
    state.noteLimit = words.noteLimit();
    state.offered = words.summaryFlagsOffered();
    state.rateLimited = m_store->isRefused(m_relationship.peer_id, m_half);
    return state;
}

void SummaryCheckView::pick(int reason, const std::optional<QString>& note)
{
    // The cast is sound only for values that `state` offered, as those came from this enum.
    m_store->flag(m_relationship, m_half, static_cast<SummaryFlagReason>(reason), note);
}

} // namespace orvane
