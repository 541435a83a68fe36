// The detail sheet's "Known for", "Recommends" and "Bought" cards.
#include "canvas/peer/PeerDetailView.h"

#include "canvas/peer/PeerFlagLists.h"
#include "flags/BoughtRow.h"
#include "flags/MarkWrongRow.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Gaps in pixels. Bought uses the wider 8 between its rows, but 2 between its title and the note
// below, so those two read as one block.
constexpr int kListSpacing = 6;
constexpr int kBoughtSpacing = 8;
constexpr int kBoughtHeaderSpacing = 2;

// The header with "Mark if wrong" at its trailing end, over the mark-wrong column.
QWidget* withCaption(QWidget* header)
{
    // The cast is unchecked: it holds only while sectionHeader() lays its widget out with a
    // QHBoxLayout. Another layout type there would be undefined behaviour here, not a null result.
    static_cast<QHBoxLayout*>(header->layout())->addWidget(new MarkWrongCaption, 0, Qt::AlignBaseline);
    return header;
}

} // namespace

// Returns a widget without a parent, so the caller has to place it in a layout or otherwise own
// it.
QWidget* PeerDetailView::knownForSection(const QList<ExpertiseItem>& items)
{
    auto* section = new QWidget;
    auto* layout = bareLayout(new QVBoxLayout(section), kListSpacing);
    QWidget* header = sectionHeader(tr("Known for"), 0, true);
    // With nothing to flag, this branch leaves out the "Mark if wrong" caption and the edge rule
    // along with the rows.
    if (items.isEmpty()) {
        layout->addWidget(header);
        auto* empty = wrappingLabel(tr("Not enough history yet"), OVFonts::sans(12), OVPalette::inkMuted());
        empty->setObjectName(QStringLiteral("peerDetail.knownForEmpty"));
        layout->addWidget(empty);
        return section;
    }
    layout->addWidget(withCaption(header));
    layout->addWidget(new PeerExpertiseRows(items, m_services.expertiseFlags, m_services.vocabulary));
    flaggableEdgeRule(section, true)->setObjectName(QStringLiteral("peerDetail.edgeRule"));
    return section;
}

QWidget* PeerDetailView::recommendsSection()
{
    // Without a context the list is empty, yet the card is still built, with a header count of 0.
    const QList<RecommendItem> items = m_context ? m_context->visibleRecommends() : QList<RecommendItem>{};
    auto* section = new QWidget;
    auto* layout = bareLayout(new QVBoxLayout(section), kListSpacing);
    layout->addWidget(withCaption(sectionHeader(tr("Recommends"), items.size(), false)));
    // The rows keep this callback and may call it while the view is going away. The QPointer turns
    // null once the view is destroyed, so a late call does nothing. Storing the choice in the view
    // lets the next build of this section start with the list as the user left it.
    const QPointer<PeerDetailView> self(this);
    layout->addWidget(new PeerRecommendRows(items, m_services.recommendationFlags, m_services.vocabulary,
                                            m_showAllRecommends, [self](bool showAll) {
                                                if (self)
                                                    self->m_showAllRecommends = showAll;
                                            }));
    flaggableEdgeRule(section, true)->setObjectName(QStringLiteral("peerDetail.edgeRule"));
    return section;
}

QWidget* PeerDetailView::boughtSection()
{
    const QList<BoughtItem> items = m_context ? m_context->visibleBought() : QList<BoughtItem>{};
    auto* section = new QWidget;
    auto* layout = bareLayout(new QVBoxLayout(section), kBoughtSpacing);
    // Title and note get a layout of their own because the section's 8 px gap would otherwise part
    // them.
    auto* head = new QWidget;
    auto* headLayout = bareLayout(new QVBoxLayout(head), kBoughtHeaderSpacing);
    headLayout->addWidget(sectionHeader(tr("Bought"), 0, true));
    auto* note = new OVLabel(tr("On Nembry \u00b7 shares purchases with you"), OVFonts::sans(11),
                             OVPalette::inkMuted());
    note->setObjectName(QStringLiteral("peerDetail.boughtNote"));
    headLayout->addWidget(note);
    layout->addWidget(head);
    // Entries have no id: each row is its position, so identical entries both show.
    for (const BoughtItem& item : items)
        layout->addWidget(new BoughtRow(item));
    return section;
}

} // namespace orvane
