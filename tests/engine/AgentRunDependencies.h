#pragma once

#include "BuildPaths.h"
#include "agent/FeatureMigrationManager.h"
#include "engine/EngineClient.h"

#include "FakeFeatureModels.h"
#include "engine/SourceSettings.h"

#include <QProcessEnvironment>

namespace orvane {

// The live manager dependencies over `client`, with fake canvas, graph and sources (the source choice recorded),
// local runs by the bundled stand-in agent scripted by the scenario file `scenarioPath`, logs in `logDirectory`.
inline FeatureMigrationManager::Dependencies agentRunDependencies(
    EngineClient& client, FakeCanvasWorldModel& canvas, FakeGraphViewModel& graph, FakeSourceSettingsStore& sources,
    const QString& homeFolder, const QString& scenarioPath, const QString& logDirectory)
{
    sources.current = SourceSettings{true, {}};
    FeatureMigrationManager::Dependencies d = FeatureMigrationManager::Dependencies::live();
    d.client = FeatureMigrationManager::Client::of(client);
    d.canvas = &canvas;
    d.graph = &graph.model;
    d.sources = &sources;
    d.isQASidecar = false;
    d.homeFolder = homeFolder;
    d.agentExecutableCandidates = [] {
        return QStringList{buildBundleDir() + QStringLiteral("/Contents/Resources/agent/orvane-agent")};
    };
    d.processEnvironment = [scenarioPath] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"), scenarioPath);
        return environment;
    };
    d.logDirectory = logDirectory;
    return d;
}

} // namespace orvane
