// The detail sheet's summary cards: the recent summary (or the dormancy snapshot) and the essence.
#include "canvas/peer/PeerDetailView.h"

#include "flags/FeedbackVocabularyStore.h"
#include "flags/SummaryCheckView.h"
#include "flags/TopicChips.h"
#include "foundation/text/SealedText.h"
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/RelativeAge.h"
#include "uikit/BareLayout.h"
#include "uikit/Named.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/WrappingLabel.h"

#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kSummarySpacing = 6;

// Present means at least one character, spaces included; a sealed text is never shown.
std::optional<QString> shownSummary(const std::optional<QString>& text)
{
    // The null test has to come first, as the other two read the text. A single space passes the
    // emptiness test, so unless it counts as sealed it is shown.
    if (!text || text->isEmpty() || isSealedOnceTrimmed(*text))
        return std::nullopt;
    return text;
}

// Keeps the order of the topics that remain. A missing list and a list of nothing but sealed
// topics both come out empty, so callers needn't tell them apart.
QStringList unsealedTopics(const std::optional<QStringList>& topics)
{
    QStringList out;
    for (const QString& topic : topics.value_or(QStringList{})) {
        if (!isSealedOnceTrimmed(topic))
            out << topic;
    }
    return out;
}

} // namespace

QString PeerDetailView::frozenCaption(const std::optional<QString>& frozenAt)
{
    return tr("Frozen %1 when they went dormant").arg(localDayString(frozenAt).value_or(QString()));
}

// The age is measured against the caller's `now`, so the same inputs give the same caption.
QString PeerDetailView::updatedCaption(const std::optional<QString>& generatedAt, const QDateTime& now)
{
    return tr("Last updated %1").arg(relativeAge(parseISODate(generatedAt), now));
}

// Fills the card in one of two ways: a placeholder alone, or a text with its topics and caption.
// summaryBody() relies on this split and looks at the text to choose its layout. A sealed summary
// therefore takes the placeholder path, and its topics aren't shown either.
SummaryCardContent PeerDetailView::recentCard(const Relationship& r, bool frozen, const QDateTime& now)
{
    SummaryCardContent card;
    card.text = shownSummary(r.summary_recent);
    if (!card.text) {
        card.placeholder = frozen ? tr("No snapshot was captured before dormancy.") : tr("No recent activity summary.");
        return card;
    }
    card.topics = unsealedTopics(r.topics_recent);
    // A frozen snapshot names the day it was taken; a live summary gives its age, which grows with
    // `now`.
    card.caption = frozen ? frozenCaption(r.recent_frozen_at) : updatedCaption(r.recent_generated_at, now);
    return card;
}

// Follows the same split as recentCard(), but has no frozen form: dormancy changes neither its
// placeholder nor its caption.
SummaryCardContent PeerDetailView::essenceCard(const Relationship& r, const QDateTime& now)
{
    SummaryCardContent card;
    card.text = shownSummary(r.summary_essence);
    if (!card.text) {
        card.placeholder = tr("No lifetime summary yet");
        return card;
    }
    card.topics = unsealedTopics(r.topics_essence);
    card.caption = updatedCaption(r.essence_generated_at, now);
    return card;
}

QWidget* PeerDetailView::recentSection(const QString& title, bool frozen)
{
    return summaryBody(title, recentCard(m_relationship, frozen, now()), SummaryHalf::recent);
}

QWidget* PeerDetailView::essenceSection()
{
    return summaryBody(tr("Essence"), essenceCard(m_relationship, now()), SummaryHalf::essence);
}

// Both summary cards are drawn here; `half` tells the check view which of the two it is about.
QWidget* PeerDetailView::summaryBody(const QString& title, const SummaryCardContent& content, SummaryHalf half)
{
    auto* section = new QWidget;
    auto* layout = bareLayout(new QVBoxLayout(section), kSummarySpacing);
    layout->addWidget(sectionHeader(title, 0, true));
    // Without a text the section ends at the placeholder: there are no topics to list and nothing
    // to check.
    if (!content.text) {
        layout->addWidget(
            named(wrappingLabel(content.placeholder.value_or(QString()), OVFonts::sans(12), OVPalette::inkMuted()),
                  "peerDetail.summaryPlaceholder"));
        return section;
    }
    layout->addWidget(
        named(wrappingLabel(*content.text, OVFonts::sans(13), OVPalette::ink()), "peerDetail.summaryText"));
    auto* chips = new TopicChips(content.topics);
    chips->setObjectName(QStringLiteral("peerDetail.topics"));
    layout->addWidget(chips);
    // The caption is handed to the check view instead of getting a label here, so the date line
    // belongs to that widget.
    auto* check = new SummaryCheckView(m_relationship, half, content.caption, m_services.summaryFlags,
                                       m_services.vocabulary);
    check->setObjectName(QStringLiteral("peerDetail.summaryCheck"));
    layout->addWidget(check);
    return section;
}

} // namespace orvane
