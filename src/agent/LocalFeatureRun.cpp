/*
 * Turns what a finished run-feature child printed, together with its exit status, into the status,
 * summary and error to report. parseLocalFeatureResult searches the output backwards for a result
 * line, and localFeatureOutcome then weighs that result, or its absence, against the exit status.
 * Both work only on their arguments and keep no state between calls.
 */
#include "agent/LocalFeatureRun.h"

#include "foundation/json/Json.h"
#include "foundation/strict/Strict.h"

namespace orvane {

namespace {

bool isContinuationByte(char byte)
{
    // UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 gives 0x80 and matches, while
    // ASCII and lead bytes do not.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

std::optional<LocalFeatureResult> parseLocalFeatureResult(const QByteArray& output)
{
    qsizetype first = 0;
    while (first < output.size() && isContinuationByte(output[first]))
        ++first;
    const QList<QByteArray> lines = output.sliced(first).split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->isEmpty() || !strict::decodeUtf8(*it))
            continue;
        if (auto result = json::decodeBytes<LocalFeatureResult>(*it))
            return *result;
    }
    return std::nullopt;
}

LocalFeatureOutcome localFeatureOutcome(int exitStatus, const std::optional<LocalFeatureResult>& result)
{
    static const QString kCompleted = QStringLiteral("completed");
    static const QString kBlocked = QStringLiteral("blocked");
    LocalFeatureOutcome outcome;
    // A completed result counts only with exit status 0, so completed with status 1 becomes
    // failed; blocked stands whatever the exit status.
    if (result && result->status == kCompleted && exitStatus == 0)
        outcome.status = kCompleted;
    else if (result && result->status == kBlocked)
        outcome.status = kBlocked;
    else
        outcome.status = QStringLiteral("failed");

    if (result && result->summary)
        outcome.summary = *result->summary;
    // Output tails may carry private text; they stay in the local logs.
    for (const char* key : {"stdout_tail", "stderr_tail", "traceback_tail", "raw_output", "raw_error"})
        outcome.summary.remove(QLatin1String(key));
    // Inserted after the child's summary is copied, so it replaces an exit_code the child sent
    // itself.
    outcome.summary.insert(QStringLiteral("exit_code"), QString::number(exitStatus));
    if (result && result->blocked_reason)
        outcome.summary.insert(QStringLiteral("blocked_reason"), *result->blocked_reason);

    if (outcome.status != kCompleted) {
        if (result)
            outcome.error = result->blocked_reason.value_or(QStringLiteral("local_feature_failed"));
        else
            outcome.error = QStringLiteral("Update the app and retry this import.");
    }
    return outcome;
}

} // namespace orvane
