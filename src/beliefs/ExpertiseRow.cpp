/*
 * Shows one expertise item with its flag menu, keeping wording apart from widgets.
 * `ExpertiseRowPresentation::of` turns a state into plain texts, and `rebuildContent` makes labels
 * from them. The constructor builds the frame, a menu row around an empty content column, and then
 * fills the column. `setState` stores the new state, updates the spent reasons and fills the
 * column again, so the menu row stays while the labels inside it are replaced.
 */
#include "beliefs/ExpertiseRow.h"

#include "beliefs/Chip.h"
#include "flags/MarkWrongRow.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kContentSpacing = 4;
constexpr int kEvidenceSpacing = 6;

OVLabel* paragraph(const QString& text, const QFont& font, const OVColor& color, const char* name)
{
    OVLabel* label = wrappingLabel(text, font, color);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QWidget* evidenceLine(const ExpertiseRowPresentation::EvidenceLine& line)
{
    // Made without a parent: the content column's layout gives it one when it is added. Deleting
    // the row later takes the text and the chip with it.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("expertise.evidence"));
    auto* layout = bareLayout(new QHBoxLayout(row), kEvidenceSpacing);
    // Top-aligned: one line of the 12-point text and the chip share their first baseline within a pixel.
    auto* text = new HuggingLabel(line.text, OVFonts::sans(12), OVPalette::inkMuted());
    text->setObjectName(QStringLiteral("expertise.evidenceText"));
    layout->addWidget(text, 0, Qt::AlignTop);
    if (line.chip) {
        auto* chip = new Chip(*line.chip);
        chip->setObjectName(QStringLiteral("expertise.sourceChip"));
        layout->addWidget(chip, 0, Qt::AlignTop);
    }
    // Takes the spare width, so the chip stays beside the text instead of drifting to the right
    // edge.
    layout->addStretch(1);
    return row;
}

} // namespace

ExpertiseRowPresentation ExpertiseRowPresentation::of(const ExpertiseRowState& state)
{
    ExpertiseRowPresentation shown;
    shown.domain = state.item.domain;
    if (const QString summary = state.item.summaryLine(state.owner); !summary.isEmpty())
        shown.summary = summary;
    // The source is looked up on the owner's row alone. There an entry from "browser" gets the
    // chip "Browsing"; on another person's row the same entry has no chip.
    for (const ExpertiseEvidence& entry : state.item.evidenceLines())
        shown.evidence.append({entry.text, state.owner ? ExpertiseRow::sourceLabel(entry.source) : std::nullopt});
    // The note is taken over only together with a reason, so a note in a state that is not flagged
    // stays out of sight. `spent` holds the current reason or nothing.
    if (state.flagged) {
        shown.notedLabel = ExpertiseRow::reasonLabel(*state.flagged, state.owner);
        shown.notedNote = state.flaggedNote;
        shown.spent = {*state.flagged};
    }
    shown.rateLimitNotice = state.rateLimited;
    return shown;
}

ExpertiseRow::ExpertiseRow(const ExpertiseRowState& state, OnFlag onFlag, FeedbackVocabularyStore* vocabulary,
                           QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(kContentSpacing);

    // The label reads the row's owner when the menu opens, so a changed state words it right.
    m_row = MarkWrongRow::make<ExpertiseFlagReason>(
        allCases<ExpertiseFlagReason>(), ExpertiseFlagReason::other,
        [this](ExpertiseFlagReason reason) { return reasonLabel(reason, m_state.owner); },
        ExpertiseRowPresentation::of(m_state).spent, false, std::move(onFlag), {m_content}, vocabulary, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    rebuildContent();
}

void ExpertiseRow::setState(const ExpertiseRowState& state)
{
    if (state == m_state)
        return;
    // Stored before the two steps below, since both work from `m_state`.
    m_state = state;
    m_row->setSpent(ExpertiseRowPresentation::of(m_state).spent);
    rebuildContent();
}

void ExpertiseRow::rebuildContent()
{
    // `takeAt` hands over the layout item but not its widget, so both are deleted here. The widget
    // goes first because it is reached through the item.
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ExpertiseRowPresentation shown = ExpertiseRowPresentation::of(m_state);
    m_contentLayout->addWidget(
        paragraph(shown.domain, OVFonts::sans(13, FontWeight::medium), OVPalette::ink(), "expertise.domain"));
    if (shown.summary) {
        m_contentLayout->addWidget(
            paragraph(*shown.summary, OVFonts::sans(11), OVPalette::inkSecondary(), "expertise.summary"));
    }
    for (const ExpertiseRowPresentation::EvidenceLine& line : shown.evidence)
        m_contentLayout->addWidget(evidenceLine(line));
    addFlagStatusLines(*m_contentLayout, shown.notedLabel, shown.notedNote, shown.rateLimitNotice,
                       QStringLiteral("expertise"));
}

QString ExpertiseRow::reasonLabel(ExpertiseFlagReason reason, bool owner)
{
    // The menu and the noted line both take their wording from here, so a reason reads the same
    // before and after it is chosen.
    if (reason == ExpertiseFlagReason::notThem && owner)
        return QStringLiteral("Not about me");
    return label(reason);
}

std::optional<QString> ExpertiseRow::sourceLabel(const std::optional<QString>& source)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("messages"), QStringLiteral("Messages")},
        {QStringLiteral("facts_about_me"), QStringLiteral("Your facts")},
        {QStringLiteral("beliefs"), QStringLiteral("Beliefs")},
        {QStringLiteral("profile"), QStringLiteral("Profile")},
        {QStringLiteral("browser"), QStringLiteral("Browsing")},
    };
    if (!source)
        return std::nullopt;
    // The match is exact, and a source outside the table gives none, so its raw key never reaches
    // the chip.
    const auto found = labels.constFind(*source);
    return found == labels.cend() ? std::nullopt : std::optional(*found);
}

} // namespace orvane
