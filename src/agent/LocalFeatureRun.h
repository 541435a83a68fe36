#pragma once

#include "engine/PendingFeature.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace orvane {

// The result line of a run-feature child: the last line of `output` that decodes as a
// LocalFeatureResult. Lines are decoded one by one, so a cut inside a character at the front of a
// tail, or a line of bad bytes, costs only that line.
std::optional<LocalFeatureResult> parseLocalFeatureResult(const QByteArray& output);

// What one run reports.
struct LocalFeatureOutcome {
    QString status; // "completed", "blocked" or "failed"
    QMap<QString, QString> summary;
    std::optional<QString> error;

    bool operator==(const LocalFeatureOutcome&) const = default;
};

// The outcome of a child that ended with `exitStatus` (its exit code, or the signal that ended it).
LocalFeatureOutcome localFeatureOutcome(int exitStatus, const std::optional<LocalFeatureResult>& result);

} // namespace orvane
