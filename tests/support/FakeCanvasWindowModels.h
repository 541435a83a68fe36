#pragma once

// The canvas window's models for tests, screens and benches: a held graph model, a hand-set world
// model, inert source, auth and score models, fake time and a fixed full name (link orvane_app).

#include "account/AuthManager.h"
#include "canvas/CanvasWindowView.h"
#include "engine/EngineClient.h"
#include "flags/AccuracyFlagStore.h"
#include "flags/FactFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/SummaryFlagStore.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/NetworkScoreModel.h"

#include "FakeClock.h"
#include "FakeFeatureModels.h"
#include "FakeFlagSender.h"
#include "FakeScheduler.h"
#include "RecordedExpertiseFlagStore.h"

#include <QStringList>

#include <memory>

namespace orvane {

struct FakeCanvasWindowModels {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    CanvasState state;
    FakeGraphViewModel graph{clock, scheduler};
    FakeCanvasWorldModel world;
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    FakeSourceSettingsStore sourceSwitches;
    AuthManager auth{[](auto) {}};
    NotificationBus bus;
    // Answers every score fetch when set; otherwise the fetch stays in flight.
    std::optional<NetworkScoreResponse> scoreAnswer;
    NetworkScoreModel score{[this](NetworkScoreModel::Completion done) {
                                if (scoreAnswer)
                                    done(*scoreAnswer);
                            },
                            clock, [] { return std::optional<AuthSessionSnapshot>{}; }, bus};
    // The right panel's ring check: a vocabulary that never answers and tier flags that are only recorded.
    FeedbackVocabularyStore vocabulary{[](FeedbackVocabularyStore::Completion) {}};
    FakeFlagSender tierSender;
    AccuracyFlagStore tierFlags{tierSender.send(), tierSender.accountReader(), bus};
    // The person sheet's summary checks, only recorded.
    FakeFlagSender summarySender;
    SummaryFlagStore summaryFlags{summarySender.send(), summarySender.accountReader(), bus};
    // The facts page's flags, only recorded.
    FakeFlagSender factSender;
    FactFlagStore factFlags{factSender.send(), factSender.accountReader(), bus};
    // The You page's expertise flags, only recorded.
    FakeFlagSender expertiseSender;
    RecordedExpertiseFlagStore expertiseFlags{expertiseSender.send(), expertiseSender.accountReader(), bus};
    QStringList searches; // "<text>/<source>" of each purchase search
    int settingsOpened = 0;

    CanvasWindowView::Models models()
    {
        CanvasWindowView::Models m;
        m.state = &state;
        m.graph = &graph.model;
        m.world = &world;
        m.engine = &engine;
        m.sourceSwitches = &sourceSwitches;
        m.auth = &auth;
        m.score = &score;
        m.clock = clock;
        m.scheduler = scheduler;
        m.fullName = [] { return QStringLiteral("Jane Q. Doe"); };
        m.openSettingsAction = [this] { ++settingsOpened; };
        m.setSettingsPage = [](SettingsPage) {};
        m.checkFeatureMigrations = [] {};
        m.purchaseSearch = [this](const QString& text, const QString& source) { searches << text + u'/' + source; };
        m.accuracyFlags = &tierFlags;
        m.summaryFlags = &summaryFlags;
        m.vocabulary = &vocabulary;
        m.factFlags = &factFlags;
        m.expertiseFlags = &expertiseFlags;
        m.notifications = &bus;
        return m;
    }

    // A set-up that is ready with its scored rings loaded.
    void makeReady()
    {
        GraphSetup setup;
        setup.state = QStringLiteral("ready");
        setup.scoring.status = QStringLiteral("completed");
        world.setup = setup;
        world.ringsLoaded = true;
        emit world.changed();
    }
};

} // namespace orvane
