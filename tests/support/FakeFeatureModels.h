#pragma once

// Stand-ins for the canvas, graph and source-settings models, each a plain record of its state plus the calls made.

#include "canvas/world/CanvasWorldModel.h"
#include "graph/GraphCache.h"
#include "graph/GraphViewModel.h"
#include "sources/SourceSettingsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QTemporaryDir>

#include <optional>

namespace orvane {

// World-model hooks that send nothing and answer nothing, for a signed-in "user-1"; tests replace the ones they drive.
inline CanvasWorldModel::Hooks inertWorldHooks()
{
    CanvasWorldModel::Hooks h;
    h.fetchGraphSetup = [](CanvasWorldModel::GraphSetupCompletion) {};
    h.currentAccount = [] { return std::optional<QString>(QStringLiteral("user-1")); };
    h.onGraphReady = [] {};
    h.graphRequest = [] { return qint64(0); };
    h.advanceSetup = [] {};
    h.fetchHealth = [](CanvasWorldModel::HealthCompletion) {};
    h.fetchStatus = [] {};
    return h;
}

// The world model with its state set by hand: the accessors the manager reads are answered from the fields, and
// unforced set-up reads are only recorded.
class FakeCanvasWorldModel final : public CanvasWorldModel {
public:
    std::optional<GraphSetup> setup;
    bool readFailed = false;
    bool ringsLoaded = false;
    std::optional<qint64> readyAfter;
    std::optional<QString> account = QStringLiteral("user-1");
    QList<QDateTime> setupRefreshes; // every refreshGraphSetup call (never forced here)

    FakeCanvasWorldModel()
        : CanvasWorldModel(
            inertWorldHooks(), [] { return std::optional<AuthSessionSnapshot>{}; }, Clock::live())
    {
    }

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

// The real graph model over held fetches (or answered at once with `answer` when set), with a helper
// that drives it to a chosen request state. Its back-off and deadline run on `clock` and `scheduler` (none: live).
class FakeGraphViewModel {
public:
    QTemporaryDir folder;
    QList<GraphViewModel::RelationshipsCompletion> fetches;
    std::optional<QList<Relationship>> answer;
    // Rows of that answer the app couldn't use.
    qint64 answerSkipped = 0;
    GraphViewModel model;

    explicit FakeGraphViewModel(std::shared_ptr<Clock> clock = nullptr, std::shared_ptr<Scheduler> scheduler = nullptr)
        : model(
            [this](GraphViewModel::RelationshipsCompletion done) {
                if (answer)
                    done(GraphViewModel::RelationshipsReply(*answer, answerSkipped));
                else
                    fetches.append(std::move(done));
            },
            [](GraphViewModel::CoChannelsCompletion) {}, folder.path(),
            [] { return std::optional<AuthSessionSnapshot>{}; }, std::move(clock), std::move(scheduler))
    {
    }

    ~FakeGraphViewModel()
    {
        // The graph cache writes in the background, and a write that outlives the folder makes it again.
        GraphCache::queue().postSync([] {});
    }

    // Answers requests 1…`successful` (asked long before `now`), then fails one refresh made at `lastRefresh`.
    void driveTo(std::optional<qint64> successful, std::optional<QDateTime> lastRefresh, const QDateTime& now)
    {
        for (qint64 i = 0; i < successful.value_or(0); ++i) {
            model.refresh(now.addDays(-1));
            fetches.takeLast()(QList<Relationship>{});
            QCoreApplication::processEvents();
        }
        // Ended: a refresh asked later goes out at once.
        if (lastRefresh) {
            model.refresh(*lastRefresh);
            fetches.takeLast()(std::nullopt);
            QCoreApplication::processEvents();
        }
        fetches.clear();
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
