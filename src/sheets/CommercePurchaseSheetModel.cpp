/*
 * Keeps the option on show and the selected candidate in step, and reports nudges and option
 * changes as analytics events. A prepare reply replaces the option list and moves the index to the
 * selected candidate; stepping or selecting goes the other way, from index to candidate, for the
 * next prepare to use. Both paths end in noteNudgeShown, which reports a given nudge id once.
 */
#include "sheets/CommercePurchaseSheetModel.h"

#include "commerce/CommercePrepareResponse.h"
#include "config/Analytics.h"
#include "engine/Suggestion.h"

#include <algorithm>

namespace orvane {

namespace {

const QString kNudgeCandidatePrefix = QStringLiteral("network-nudge:");

} // namespace

CommercePurchaseSheetModel::CommercePurchaseSheetModel(Suggestion suggestion, Dependencies dependencies,
                                                       QObject* parent)
    : PurchaseBlockModel(std::move(suggestion), std::move(dependencies), parent)
    , m_capture(captureAnalyticsEvent)
{
}

void CommercePurchaseSheetModel::setCurrentOptionIndex(int index)
{
    if (m_currentOptionIndex == index)
        return;
    m_currentOptionIndex = index;
    emit currentOptionIndexChanged();
    emit changed();
}

void CommercePurchaseSheetModel::capture(const QString& name, const AnalyticsProperties& properties) const
{
    // Calling an empty std::function throws, so a model that was handed an empty capture drops its
    // events instead.
    if (m_capture)
        m_capture(name, properties);
}

std::optional<int> CommercePurchaseSheetModel::indexOfSelectedOption() const
{
    const QString& selected = selectedProductCandidateID();
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_options.at(i).id == selected)
            return i;
    }
    return std::nullopt;
}

void CommercePurchaseSheetModel::didUpdateCheckoutOptions(const CommercePrepareResponse& reply)
{
    // The base has already chosen the selected candidate for this reply; the option on show follows it and never
    // writes it back.
    m_options = PurchaseOption::options(reply);
    emit optionsChanged();
    emit changed();
    const int count = int(m_options.size());
    // With no option matching the selected candidate, the old index is kept but pulled into the
    // new list: index 4 with three options becomes 2, and an empty list gives 0.
    if (const std::optional<int> selected = indexOfSelectedOption())
        setCurrentOptionIndex(*selected);
    else
        setCurrentOptionIndex(std::min(std::max(m_currentOptionIndex, 0), std::max(count - 1, 0)));
    // Called even when the index stayed put, since the new list may hold a nudge at that same
    // place.
    noteNudgeShown(m_currentOptionIndex);
}

void CommercePurchaseSheetModel::willPrepare()
{
    const QString& selected = selectedProductCandidateID();
    if (!selected.startsWith(kNudgeCandidatePrefix))
        return;
    capture(QStringLiteral("commerce_nudge_selected"),
            {{QStringLiteral("candidate_id"), selected}, {QStringLiteral("position"), m_currentOptionIndex}});
}

void CommercePurchaseSheetModel::stepOption(int delta)
{
    if (m_options.isEmpty())
        return;
    const int count = int(m_options.size());
    // Widened so that a huge delta cannot overflow.
    const qint64 target = std::min<qint64>(count - 1, std::max<qint64>(0, qint64(m_currentOptionIndex) + delta));
    // With three options and index 1, a delta of 5 gives 2 and a delta of -5 gives 0. A step that
    // cannot move selects nothing, so it sends no event.
    if (target != m_currentOptionIndex)
        selectOption(int(target));
}

void CommercePurchaseSheetModel::selectOption(int index)
{
    if (index < 0 || index >= m_options.size())
        return;
    // Selecting the option already on show still writes the candidate and captures the event; just
    // the index signals are skipped.
    setCurrentOptionIndex(index);
    const PurchaseOption& option = m_options.at(index);
    setSelectedProductCandidateID(option.id);
    capture(QStringLiteral("commerce_option_changed"),
            {{QStringLiteral("card_id"), suggestion().id},
             {QStringLiteral("position"), index},
             {QStringLiteral("option_count"), int(m_options.size())},
             {QStringLiteral("is_nudge"), option.source == PurchaseOption::Source::networkNudge}});
    noteNudgeShown(index);
}

void CommercePurchaseSheetModel::noteNudgeShown(int index)
{
    if (index < 0 || index >= m_options.size())
        return;
    const PurchaseOption& option = m_options.at(index);
    if (option.source != PurchaseOption::Source::networkNudge || m_seenNudgeIDs.contains(option.id))
        return;
    // The set is kept across replies, so a nudge that returns in a later list, or is stepped back
    // to, is not reported again.
    m_seenNudgeIDs.insert(option.id);
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QString()); };
    capture(QStringLiteral("commerce_nudge_shown"),
            {{QStringLiteral("candidate_id"), option.id},
             {QStringLiteral("evidence_kind"), option.nudge ? text(option.nudge->evidenceKind) : QString()},
             {QStringLiteral("sentiment_label"), option.nudge ? text(option.nudge->sentimentLabel) : QString()},
             {QStringLiteral("position"), index}});
}

} // namespace orvane
