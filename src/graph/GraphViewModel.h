#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <optional>

namespace orvane {

// The relationship graph's model as the rest of the app drives it: the latest relationships request that
// succeeded and the refresh that starts a new one.
class GraphViewModel {
public:
    virtual ~GraphViewModel() = default;

    // The number of the latest relationships request that succeeded; none before the first success.
    virtual std::optional<qint64> successfulRelationshipsRequest() const = 0;
    // When `refresh` last ran.
    virtual std::optional<QDateTime> lastRefreshRequestedAt() const = 0;
    // Records `now` and starts a new relationships request, numbered one higher than the last; returns at once.
    virtual void refresh(const QDateTime& now) = 0;

    // The application's one model, created on first use on the GUI thread.
    static GraphViewModel& shared();
};

} // namespace orvane
