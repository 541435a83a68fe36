/*
 * Shows one fact as its text over a line of small labels, inside a base row that carries the menu.
 * The constructor makes the labels and `setState` replaces the stored fact, flag and reasons; both
 * end in `refresh`, which writes what the labels show. The base deals in plain ints, so reasons
 * are converted on the way in and cast back on the way out. A menu choice only reaches the owner's
 * callback: the row looks flagged once the owner says so through `setState`.
 */
#include "beliefs/FactRow.h"

#include "commerce/CommerceBelief.h"
#include "graph/OwnerVoice.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

std::optional<QString> confidencePercentage(std::optional<double> confidence)
{
    if (!confidence)
        return std::nullopt;
    // Rounded while still a double, so the check below sees the very number that is converted.
    // Nothing is clamped to 0 to 100: a confidence of 1.2 gives "120%".
    const double percent = std::round(*confidence * 100.0);
    // A value outside the 64-bit range has no integer to show; converting it would be undefined.
    if (!std::isfinite(percent) || percent < -9223372036854775808.0 || percent >= 9223372036854775808.0)
        return std::nullopt;
    return QString::number(static_cast<qint64>(percent)) + u'%';
}

FactRowMeta factRowMeta(const CommerceFact& fact, bool flagged)
{
    return {fact.kind, fact.attribution(), confidencePercentage(fact.confidence), flagged};
}

FactRow::FactRow(const CommerceFact& fact, bool flagged, const QList<FactFlagReason>& reasons, OnFlag onFlag,
                 FeedbackVocabularyStore* vocabulary, QWidget* parent)
    : MarkWrongRow(
        reasonValues(offeredForFacts(reasons)), reasonValue(FactFlagReason::other),
        [](int value) { return label(static_cast<FactFlagReason>(value)); }, {}, flagged,
        [this](int value, const std::optional<QString>& note) {
            // The base is constructed before `m_onFlag`, so the lambda reads the member when a
            // choice is made rather than capturing it here.
            if (m_onFlag)
                m_onFlag(static_cast<FactFlagReason>(value), note);
        },
        {}, vocabulary, parent)
    , m_fact(fact)
    , m_flagged(flagged)
    , m_givenReasons(reasons)
    , m_onFlag(std::move(onFlag))
{
    // The cast is unchecked: the base's content column must have a vertical box layout.
    auto* column = static_cast<QVBoxLayout*>(contentColumn()->layout());
    m_text = wrappingLabel(QString(), OVFonts::sans(12), OVPalette::ink());

    auto* meta = new QWidget();
    auto* line = bareLayout(new QHBoxLayout(meta), int(OVMetrics::space8));
    m_kind = new OVLabel(QString(), OVFonts::sans(10, FontWeight::medium), OVPalette::inkSecondary(), meta);
    m_attribution = new OVLabel(QString(), OVFonts::sans(10), OVPalette::inkSecondary(), meta);
    m_percentage = new OVLabel(QString(), OVFonts::sans(10), OVPalette::inkSecondary(), meta);
    m_flaggedLabel = new OVLabel(QStringLiteral("Flagged"), OVFonts::sans(10, FontWeight::medium),
                                 OVPalette::inkSecondary(), meta);
    for (QWidget* item : {m_kind, m_attribution, m_percentage, m_flaggedLabel})
        line->addWidget(item, 0, Qt::AlignVCenter);
    line->addStretch(1);

    column->addWidget(m_text);
    column->addWidget(meta);
    refresh();
}

FactRow::~FactRow() = default;

void FactRow::setState(const CommerceFact& fact, bool flagged, const QList<FactFlagReason>& reasons)
{
    // `m_givenReasons` keeps the list as passed in, before `offeredForFacts` is applied, so this
    // compares like with like.
    if (fact == m_fact && flagged == m_flagged && reasons == m_givenReasons)
        return;
    m_fact = fact;
    m_flagged = flagged;
    m_givenReasons = reasons;
    setReasons(reasonValues(offeredForFacts(reasons)));
    setMenuDisabled(flagged);
    refresh();
}

void FactRow::refresh()
{
    m_meta = factRowMeta(m_fact, m_flagged);
    m_text->setText(OwnerVoice::factText(m_fact, OwnerVoice::ownerName()));
    m_kind->setText(m_meta.kind);
    m_attribution->setText(m_meta.attribution.value_or(QString()));
    // An absent value hides its label as well as clearing it, because the line would still put
    // spacing around an empty visible one.
    m_attribution->setVisible(m_meta.attribution.has_value());
    m_percentage->setText(m_meta.percentage.value_or(QString()));
    m_percentage->setVisible(m_meta.percentage.has_value());
    m_flaggedLabel->setVisible(m_meta.flagged);
}

} // namespace orvane
