/*
 * Shows one belief as a row and keeps it current. The belief, its flag state, the present time and
 * the owner's name are first turned into a plain content value, in which an absent optional means
 * the matching label is hidden; refresh then copies that value into widgets that are built once
 * and reused. The mark-wrong menu belongs to the base class, which deals in integer reason values,
 * so reasons are converted on the way in and back again when one is chosen.
 */
#include "beliefs/BeliefRow.h"

#include "beliefs/Chip.h"
#include "beliefs/InferenceLine.h"
#include "beliefs/TimePhrase.h"
#include "foundation/time/Clock.h"
#include "foundation/time/PartialDate.h"
#include "graph/OwnerVoice.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

bool readsAsDate(const std::optional<QString>& text)
{
    return text && PartialDate::parse(*text).has_value();
}

// The sources are tried in order of weight. One parseable date field settles it, even against a
// `names_date` of false; otherwise an explicit `names_date` decides, and only without one is the
// displayed text searched for a time phrase.
bool namesDate(const CommerceBelief& belief)
{
    if (readsAsDate(belief.event_start) || readsAsDate(belief.since) || readsAsDate(belief.until))
        return true;
    if (belief.names_date)
        return *belief.names_date;
    return matchesTimePhrase(belief.displayText());
}

// The label is hidden when there is no text, so that it takes no room in its layout; an empty but
// present string still shows it.
void showText(OVLabel* label, const std::optional<QString>& text)
{
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

} // namespace

bool isPastBelief(const CommerceBelief& belief)
{
    return belief.status_now == QStringLiteral("past") || belief.is_history.value_or(false);
}

BeliefRowContent beliefRowContent(const CommerceBelief& belief, const QSet<FactFlagReason>& flaggedReasons,
                                  const std::optional<QString>& flaggedNote, const QDateTime& now,
                                  const QString& ownerName)
{
    BeliefRowContent content{
        .statement = OwnerVoice::statement(belief, ownerName),
        .statementColor = isPastBelief(belief) ? OVPalette::inkSecondary() : OVPalette::ink(),
        .inference = OwnerVoice::inference(belief, ownerName),
        .timeLine = belief.timeLine(now),
        .timeShapeChip = CommerceBelief::timeShapeLabel(belief.time_shape),
        .evidenceChip = CommerceBelief::evidenceLabel(belief.evidence_state),
        .mentions = belief.mentionsLine(),
        .attribution = belief.attribution(),
        .flaggedLine = std::nullopt,
        .youSaid = std::nullopt,
    };
    // The flagged line depends on the reasons, not on the note: a note that comes with an empty
    // set of reasons is not shown.
    if (!flaggedReasons.isEmpty()) {
        content.flaggedLine = QStringLiteral("Flagged \u2014 we'll re-check this");
        if (flaggedNote)
            content.youSaid = QStringLiteral("You said: \u201C") + *flaggedNote + QStringLiteral("\u201D");
    }
    return content;
}

// Filters without reordering, and lets every reason other than the two tested here through. The
// constructor and setState both use it, so a kept row offers the same menu as a new one.
QList<FactFlagReason> BeliefRow::offeredReasons(const CommerceBelief& belief, const QList<FactFlagReason>& reasons)
{
    QList<FactFlagReason> offered;
    for (FactFlagReason reason : reasons) {
        if (reason == FactFlagReason::badInference && !belief.readableInference())
            continue;
        if (reason == FactFlagReason::wrongDates && !namesDate(belief))
            continue;
        offered.append(reason);
    }
    return offered;
}

// The base is built before the members, so its arguments use the constructor's parameters. The
// flag callback captures `this` and reads `m_onFlag` at the time of a choice, by which point the
// member has been set.
BeliefRow::BeliefRow(const CommerceBelief& belief, const QSet<FactFlagReason>& flaggedReasons,
                     const std::optional<QString>& flaggedNote, const QList<FactFlagReason>& reasons, OnFlag onFlag,
                     std::shared_ptr<Clock> clock, FeedbackVocabularyStore* vocabulary, QWidget* parent)
    : MarkWrongRow(
        reasonValues(offeredReasons(belief, reasons)), reasonValue(FactFlagReason::other),
        [](int value) { return label(static_cast<FactFlagReason>(value)); }, reasonValueSet(flaggedReasons.values()),
        false,
        [this](int value, const std::optional<QString>& note) {
            if (m_onFlag)
                m_onFlag(static_cast<FactFlagReason>(value), note);
        },
        {}, vocabulary, parent)
    , m_belief(belief)
    , m_flaggedReasons(flaggedReasons)
    , m_flaggedNote(flaggedNote)
    , m_reasons(reasons)
    , m_onFlag(std::move(onFlag))
    , m_clock(clock ? std::move(clock) : Clock::live())
{
    using namespace OVMetrics;
    // The cast is unchecked: it relies on MarkWrongRow giving its content column a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(contentColumn()->layout());

    // The widgets start with empty text and get their content and visibility from refresh at the
    // end, so first display and later updates share one path. Those made without a parent get one
    // when they are added to the column.
    m_statement = wrappingLabel(QString(), OVFonts::sans(12), OVPalette::ink());
    m_inference = new InferenceLine(QString());
    m_time = new OVLabel(QString(), OVFonts::sans(10), OVPalette::inkSecondary());

    m_meta = new QWidget();
    auto* meta = bareLayout(new QHBoxLayout(m_meta), int(space6));
    m_timeShape = new Chip(QString(), m_meta);
    m_evidence = new Chip(QString(), m_meta);
    m_mentions = new OVLabel(QString(), OVFonts::sans(10), OVPalette::inkMuted(), m_meta);
    m_attribution = new OVLabel(QString(), OVFonts::sans(10), OVPalette::inkMuted(), m_meta);
    for (QWidget* item : {static_cast<QWidget*>(m_timeShape), static_cast<QWidget*>(m_evidence),
                          static_cast<QWidget*>(m_mentions), static_cast<QWidget*>(m_attribution)})
        meta->addWidget(item, 0, Qt::AlignVCenter);
    meta->addStretch(1);

    m_flagged = new OVLabel(QString(), OVFonts::sans(10, FontWeight::medium), OVPalette::inkSecondary());
    m_youSaid = wrappingLabel(QString(), OVFonts::sans(10), OVPalette::inkSecondary(), 2);

    // The order of this list is the order from top to bottom.
    for (QWidget* item :
         {static_cast<QWidget*>(m_statement), static_cast<QWidget*>(m_inference), static_cast<QWidget*>(m_time), m_meta,
          static_cast<QWidget*>(m_flagged), static_cast<QWidget*>(m_youSaid)})
        column->addWidget(item);
    refresh();
}

BeliefRow::~BeliefRow() = default;

void BeliefRow::setState(const CommerceBelief& belief, const QSet<FactFlagReason>& flaggedReasons,
                         const std::optional<QString>& flaggedNote, const QList<FactFlagReason>& reasons)
{
    // Compared against the inputs as last stored, including the full reason list rather than the
    // filtered one. Without this shortcut each redraw would set the menu and all labels anew.
    if (belief == m_belief && flaggedReasons == m_flaggedReasons && flaggedNote == m_flaggedNote
        && reasons == m_reasons) {
        // A redraw for another row's flag: only the time line can have moved on.
        m_content.timeLine = m_belief.timeLine(m_clock->now());
        showText(m_time, m_content.timeLine);
        return;
    }
    // The members are stored first because the calls below read them. The menu has to be worked
    // out again even if only the belief changed, since its inference or dates decide which reasons
    // are offered.
    m_belief = belief;
    m_flaggedReasons = flaggedReasons;
    m_flaggedNote = flaggedNote;
    m_reasons = reasons;
    setReasons(reasonValues(offeredReasons(m_belief, m_reasons)));
    setSpent(reasonValueSet(m_flaggedReasons.values()));
    refresh();
}

void BeliefRow::refresh()
{
    m_content = beliefRowContent(m_belief, m_flaggedReasons, m_flaggedNote, m_clock->now(), OwnerVoice::ownerName());
    m_statement->setText(m_content.statement);
    m_statement->setTextColor(m_content.statementColor);
    m_inference->setText(m_content.inference.value_or(QString()));
    m_inference->setVisible(m_content.inference.has_value());
    showText(m_time, m_content.timeLine);

    m_timeShape->setText(m_content.timeShapeChip.value_or(QString()));
    m_timeShape->setVisible(m_content.timeShapeChip.has_value());
    m_evidence->setText(m_content.evidenceChip.value_or(QString()));
    m_evidence->setVisible(m_content.evidenceChip.has_value());
    showText(m_mentions, m_content.mentions);
    showText(m_attribution, m_content.attribution);
    // The line of chips and counts is hidden as a whole when all four parts are absent; left
    // visible, the empty widget would still earn the column's spacing.
    m_meta->setVisible(m_content.timeShapeChip || m_content.evidenceChip || m_content.mentions
                       || m_content.attribution);

    showText(m_flagged, m_content.flaggedLine);
    showText(m_youSaid, m_content.youSaid);
}

} // namespace orvane
