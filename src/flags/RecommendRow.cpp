/*
 * Shows one recommendation with its title, details and flag status inside a row that carries the
 * "Wrong?" menu. The state is first turned into a presentation that settles which lines appear,
 * and the labels are built from that. A choice in the menu goes to the owner, and the row changes
 * only when the owner passes a new state to setState(), which updates the menu's spent reasons and
 * rebuilds the labels.
 */
#include "flags/RecommendRow.h"

#include "beliefs/Chip.h"
#include "flags/MarkWrongRow.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/WrappingLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {

constexpr int kRecommendContentSpacing = 4;
constexpr int kRecommendTitleSpacing = 6;

OVLabel* recommendText(const QString& text, const QFont& font, const OVColor& color, const char* name)
{
    OVLabel* label = wrappingLabel(text, font, color);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The title, then the badge right after it on the title's first baseline; the title wraps when the line is full.
QWidget* recommendTitleLine(const RecommendRowPresentation& shown)
{
    const QFont font = OVFonts::sans(13, FontWeight::medium);
    if (!shown.inTheirField)
        return recommendText(shown.title, font, OVPalette::ink(), "recommend.item");

    auto* line = new QWidget;
    auto* layout = bareLayout(new QHBoxLayout(line), kRecommendTitleSpacing);
    auto* title = new HuggingLabel(shown.title, font, OVPalette::ink());
    title->setObjectName(QStringLiteral("recommend.item"));
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* badge = new Chip(QString::fromLatin1(RecommendRow::kBadgeText));
    badge->setObjectName(QStringLiteral("recommend.badge"));
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Whichever of the two has the higher baseline is pushed down, so at most one margin is above
    // zero. With a title ascent of 12 and a badge baseline of 9, drop is 3 and the badge moves
    // down 3; with a baseline of 15 it is -3 and the title moves instead.
    const int drop = int(std::lround(QFontMetricsF(font).ascent())) - badge->baseline();
    title->setContentsMargins(0, std::max(0, -drop), 0, 0);
    layout->addWidget(title, 0, Qt::AlignTop);
    auto* badgeColumn = bareLayout(new QVBoxLayout, 0);
    badgeColumn->setContentsMargins(0, std::max(0, drop), 0, 0);
    badgeColumn->addWidget(badge);
    // Takes the extra height of a wrapped title, so the badge stays by the first line.
    badgeColumn->addStretch(1);
    layout->addLayout(badgeColumn);
    // Takes the spare width, so the badge stays next to the title and not at the far end.
    layout->addStretch(1);
    return line;
}

} // namespace

RecommendRowPresentation RecommendRowPresentation::of(const RecommendRowState& state)
{
    RecommendRowPresentation shown;
    shown.title = state.item.readableItem().value_or(QString());
    // Anything but an explicit true leaves the badge out.
    shown.inTheirField = state.item.in_expertise == true;
    // An empty line stays unset, so no blank label is added for it.
    if (const QString meta = state.item.metaLine(); !meta.isEmpty())
        shown.meta = meta;
    shown.reason = state.item.readableReason();
    // A note without a flag is not shown, and only the flagged reason is spent, so the others can
    // still be chosen.
    if (state.flagged) {
        shown.notedLabel = label(*state.flagged);
        shown.notedNote = state.flaggedNote;
        shown.spent = {*state.flagged};
    }
    shown.rateLimitNotice = state.rateLimited;
    return shown;
}

RecommendRow::RecommendRow(const RecommendRowState& state, OnFlag onFlag, FeedbackVocabularyStore* vocabulary,
                           QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_onFlag(std::move(onFlag))
{
    m_content = new QWidget;
    m_contentLayout = bareLayout(new QVBoxLayout(m_content), kRecommendContentSpacing);
    m_row = MarkWrongRow::make<RecommendationFlagReason>(
        allCases<RecommendationFlagReason>(), RecommendationFlagReason::other,
        [](RecommendationFlagReason reason) { return label(reason); }, RecommendRowPresentation::of(m_state).spent,
        false, [this](RecommendationFlagReason reason, const std::optional<QString>& note) { flag(reason, note); },
        {m_content}, vocabulary, this);
    auto* layout = bareLayout(new QVBoxLayout(this), 0);
    layout->addWidget(m_row);
    rebuildContent();
}

void RecommendRow::setState(const RecommendRowState& state)
{
    if (state == m_state)
        return;
    m_state = state;
    // The row is updated, not recreated, so a note being typed in it survives a change of state.
    m_row->setSpent(RecommendRowPresentation::of(m_state).spent);
    rebuildContent();
}

// Only passes the choice on; nothing is marked as flagged here.
void RecommendRow::flag(RecommendationFlagReason reason, const std::optional<QString>& note) const
{
    if (m_onFlag)
        m_onFlag(reason, note);
}

void RecommendRow::rebuildContent()
{
    // takeAt() returns null once the layout is empty, which ends the loop. The widget is deleted
    // first because it is reached through the item; for a spacer it is null, and deleting null
    // does nothing.
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const RecommendRowPresentation shown = RecommendRowPresentation::of(m_state);
    m_contentLayout->addWidget(recommendTitleLine(shown));
    if (shown.meta)
        m_contentLayout->addWidget(
            recommendText(*shown.meta, OVFonts::sans(11), OVPalette::inkSecondary(), "recommend.meta"));
    if (shown.reason)
        m_contentLayout->addWidget(
            recommendText(*shown.reason, OVFonts::sans(12), OVPalette::inkMuted(), "recommend.reason"));
    // Has to come last: spare height goes below these lines, so a label added later would sit
    // beneath the gap.
    addFlagStatusLines(*m_contentLayout, shown.notedLabel, shown.notedNote, shown.rateLimitNotice,
                       QStringLiteral("recommend"));
}

} // namespace orvane
