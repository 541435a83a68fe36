// The live wiring of the feature set-up's advance: the canvas's set-up model and the source switches ask the agent's
// feature migrations to go on, and the agent's migrations read both; the shell, which builds all three, joins them
// here so neither folder includes the other back.
#include "agent/FeatureMigrationManager.h"
#include "canvas/world/CanvasWorldModel.h"
#include "engine/EngineClient.h"
#include "foundation/time/Clock.h"
#include "graph/GraphViewModel.h"
#include "sources/SourceSettingsStore.h"

namespace orvane {

CanvasWorldModel::Hooks CanvasWorldModel::Hooks::live()
{
    Hooks h = of(EngineClient::shared(), GraphViewModel::shared(), Clock::live());
    // The manager's own dependencies reach this model, so it is only looked up when the set-up advances.
    h.advanceSetup = [] { FeatureMigrationManager::shared().checkAndApply(); };
    return h;
}

void SourceSettingsStore::restartAgent()
{
    restartAgent([] { FeatureMigrationManager::shared().checkAndApply(); });
}

} // namespace orvane
