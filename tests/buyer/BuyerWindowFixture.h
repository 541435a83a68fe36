#pragma once

// The buyer window controller over the buyer model's harness: each model it makes talks to the fake network, the
// fake time and the recording analytics capture; the screen, the purchase search and the commerce sheet are fakes.

#include "buyer/BuyerSurfaceView.h"
#include "buyer/BuyerWindowController.h"
#include "platform/gui/ActivationPolicy.h"
#include "support/buyer/BuyerSurfaceHarness.h"

#include "FakeCommercePurchaseSheet.h"

#include <QCoreApplication>
#include <QWidget>

namespace orvane::testing {

class BuyerWindowFixture : public BuyerSurfaceFixture {
protected:
    struct Prompt {
        QString text;
        QString source;
        int attempt = 0;
        bool operator==(const Prompt&) const = default;
    };

    FakeCommercePurchaseSheet::Installed sheet;
    std::optional<QRect> screen = QRect(0, 0, 1440, 900);
    QList<Prompt> prompts;
    std::unique_ptr<BuyerWindowController> controller;

    void SetUp() override
    {
        BuyerSurfaceFixture::SetUp();
        ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
        controller = std::make_unique<BuyerWindowController>(controllerDeps());
    }

    void TearDown() override
    {
        controller.reset();
        drainDeletes();
        BuyerSurfaceFixture::TearDown();
    }

    BuyerWindowController::Deps controllerDeps()
    {
        BuyerWindowController::Deps deps;
        deps.modelDeps = [this] { return surfaceDeps(); };
        deps.mainScreenVisibleArea = [this] { return screen; };
        deps.capture = [this](const QString& event, const AnalyticsProperties& properties) {
            captured.append({event, properties});
        };
        deps.promptPurchaseSearch = [this](const QString& text, const QString& source, int attempt) {
            prompts.append({text, source, attempt});
        };
        deps.policy = &ActivationPolicy::shared();
        return deps;
    }

    // Runs the deletions that closing and replacing asked for.
    static void drainDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    BuyerSurfaceModel& shown() { return *controller->model(); }

    // One of the three kettles of the prepare fixture.
    static CommerceBuyerPick kettle(const QString& id)
    {
        return pickOf(prepareFixture(QStringLiteral("with_picks")), id);
    }

    BuyerSurfaceView* view() const
    {
        return controller->window() ? controller->window()->findChild<BuyerSurfaceView*>() : nullptr;
    }

    // Answers the shown model's intent and executor status; its prepare call is then out.
    void reachShownPrepare()
    {
        ASSERT_TRUE(net->answer("POST", kIntentPath, 200, intentReplyJson()));
        FakePipeline::settle();
        ASSERT_TRUE(net->answer("GET", kExecutorStatusPath, 200, QJsonObject{{"enabled", true}}));
        FakePipeline::settle();
    }

    // Opens a request and brings its model to ready with the three kettles.
    void openReady(const QString& source = QStringLiteral("ask"))
    {
        controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), source);
        reachShownPrepare();
        ASSERT_TRUE(net->answer("POST", kPreparePath, 200, prepareFixture(QStringLiteral("with_picks")).encode()));
        FakePipeline::settle();
        ASSERT_EQ(shown().picks().size(), 3);
    }

    QStringList eventNames() const
    {
        QStringList names;
        for (const Captured& c : captured)
            names << c.event;
        return names;
    }
};

} // namespace orvane::testing
