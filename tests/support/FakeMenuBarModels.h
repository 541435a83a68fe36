#pragma once

// The menu-bar panel's observed objects over fakes, for its tests, screens and benchmark (header-only: they
// link orvane_app, the support library does not). Settings reads, status requests and graph fetches are
// recorded and held until answered; time is a FakeClock on a FakeScheduler.

#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/GraphCache.h"
#include "graph/GraphViewModel.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/IdleUpdateInstall.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsRouter.h"
#include "shell/MenuBarView.h"
#include "sources/SourceSettingsStore.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/SourceSettings.h"
#include "graph/CoChannelEdge.h"
#include "graph/Relationship.h"

#include <QTemporaryDir>

#include <memory>

namespace orvane {

struct FakeMenuBarModels {
    TempHome home;
    QTemporaryDir cache;
    NotificationBus bus;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeScheduler> scheduler;
    std::unique_ptr<EngineClient> engine;

    QList<std::function<void(std::optional<SourceSettings>)>> settingsReads;
    SourceSettingsStore store{[this](auto completion) { settingsReads.append(std::move(completion)); }};
    int statusRequests = 0;
    AuthManager auth{[this](auto) { ++statusRequests; }};
    QList<GraphViewModel::RelationshipsCompletion> graphFetches;
    GraphViewModel graph{[this](auto completion) { graphFetches.append(std::move(completion)); },
                         [](auto completion) { completion(QList<CoChannelEdge>{}); },
                         cache.path(),
                         [] { return std::optional<AuthSessionSnapshot>(); },
                         clock,
                         scheduler};
    std::unique_ptr<IdleUpdateInstall> updates;
    SettingsRouter router;
    ActivationPolicy policy;

    // An engine client at `baseURL`, not started; signed in from a saved session when asked.
    FakeMenuBarModels(const QDateTime& now, const QString& baseURL, bool signedIn)
        : clock(std::make_shared<FakeClock>(now))
        , scheduler(std::make_shared<FakeScheduler>(clock))
    {
        if (signedIn) {
            JwtBuilder jwt;
            jwt.iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
                .sub(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))
                .exp(QDateTime::currentSecsSinceEpoch() + 3600);
            if (!AuthSessionStore::standard().saveSignIn(jwt.token(), QStringLiteral("refresh-1"), std::nullopt))
                qWarning("could not save the session");
            EngineClientEnvironment env;
            env.scheduler = scheduler;
            env.clock = clock;
            env.loadSession = [] { return loadSessionSnapshot(); };
            env.defaults = [this] { return home.defaults(); };
            env.notifications = &bus;
            engine = std::make_unique<EngineClient>(baseURL, false, false, env);
        } else {
            engine = std::make_unique<EngineClient>(baseURL);
        }
        IdleUpdateInstall::Deps u;
        u.scheduler = scheduler;
        u.clock = clock;
        u.windows = [] { return QList<IdleUpdateInstall::WindowState>{}; };
        u.appActive = [] { return true; };
        updates = std::make_unique<IdleUpdateInstall>(u);
    }

    ~FakeMenuBarModels()
    {
        // The graph cache writes in the background; let it finish before its folder goes.
        GraphCache::queue().postSync([] {});
    }

    // The panel over these objects, in en_US, with Full Disk Access granted and no actions.
    MenuBarView::Deps deps()
    {
        MenuBarView::Deps d;
        d.engine = engine.get();
        d.graph = &graph;
        d.sourceSwitches = &store;
        d.auth = &auth;
        d.updates = updates.get();
        d.router = &router;
        d.policy = &policy;
        d.scheduler = scheduler;
        d.clock = clock;
        d.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        d.probeFullDiskAccess = [] { return true; };
        return d;
    }

    // Requests the graph at `at` and answers with `rows`; true once the reply is applied.
    bool loadGraph(const QDateTime& at, const QList<Relationship>& rows)
    {
        graph.refresh(at);
        graphFetches.takeLast()(rows);
        return waitUntil([&] { return graph.successfulRelationshipsRequest() == graph.relationshipsRequest(); });
    }
};

} // namespace orvane
