#pragma once

// Stand-ins for the canvas, graph and source-settings models, each a plain record of its state plus the calls made.

#include "canvas/CanvasWorldModel.h"
#include "graph/GraphViewModel.h"
#include "sources/SourceSettingsStore.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace orvane {

class FakeCanvasWorldModel final : public CanvasWorldModel {
public:
    std::optional<GraphSetup> setup;
    bool readFailed = false;
    bool ringsLoaded = false;
    std::optional<qint64> readyAfter;
    std::optional<QString> account = QStringLiteral("user-1");
    QList<QDateTime> setupRefreshes; // every refreshGraphSetup call (never forced here)

    std::optional<GraphSetup> graphSetup() const override { return setup; }
    bool setupReadFailed() const override { return readFailed; }
    bool scoredRingsLoaded() const override { return ringsLoaded; }
    void setScoredRingsLoaded(bool loaded) override { ringsLoaded = loaded; }
    std::optional<qint64> readyAfterGraphRequest() const override { return readyAfter; }
    std::optional<QString> currentAccount() const override { return account; }
    void refreshGraphSetup(bool force, const QDateTime& now) override
    {
        if (!force)
            setupRefreshes.append(now);
    }
};

class FakeGraphViewModel final : public GraphViewModel {
public:
    std::optional<qint64> successful;
    std::optional<QDateTime> lastRefresh;
    QList<QDateTime> refreshes;

    std::optional<qint64> successfulRelationshipsRequest() const override { return successful; }
    std::optional<QDateTime> lastRefreshRequestedAt() const override { return lastRefresh; }
    void refresh(const QDateTime& now) override
    {
        lastRefresh = now;
        refreshes.append(now);
    }
};

// Holds every refresh's continuation until the test delivers settings.
class FakeSourceSettingsStore final : public SourceSettingsStore {
public:
    std::optional<SourceSettings> current;
    QList<Continuation> waiting;

    std::optional<SourceSettings> settings() const override { return current; }
    void refresh(Continuation continuation) override { waiting.append(std::move(continuation)); }

    void deliver(const std::optional<SourceSettings>& settings)
    {
        if (settings)
            current = settings;
        for (const auto& next : std::exchange(waiting, {}))
            next(settings);
    }
};

} // namespace orvane
