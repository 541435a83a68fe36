#pragma once

// The charger ask bought through the buyer window's controls against the real engine, with a rewriting proxy in front
// of it through which the app's client reaches the engine: the window's model on the road's client, its lead pick's
// purchase shown in the buy sheet's block view.

#include "PurchaseRoad.h"

#include "buyer/BuyerPurchase.h"
#include "checkout/PurchaseBlockView.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "RewritingProxy.h"
#include "WindowClick.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace orvane::testing {

class ChargerRoad : public ::testing::Test, protected PurchaseRoad {
protected:
    std::unique_ptr<RewritingProxy> proxy;
    std::unique_ptr<BuyerSurfaceModel> surface;
    std::unique_ptr<PurchaseBlockView> view;
    BuyerPurchase* purchase = nullptr;

    void SetUp() override
    {
        const std::optional<QString> failed = start();
        ASSERT_FALSE(failed) << failed->toStdString();
        // The app's client reaches the engine only through the proxy.
        proxy = std::make_unique<RewritingProxy>(QUrl(engine.baseURL()));
        ASSERT_TRUE(proxy->listen());
        client = std::make_unique<EngineClient>(proxy->baseURL(), false, false,
                                                engine::test::isolatedEnvironment([this] { return home.defaults(); }));
        client->setPrepareTracker(&tracker);
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));
    }

    void TearDown() override
    {
        view.reset();
        surface.reset();
    }

    // The charger ask open in the buyer window's model, its pick's purchase shown in the buy sheet's block.
    void openCharger()
    {
        using namespace std::chrono_literals;
        view.reset();
        surface = std::make_unique<BuyerSurfaceModel>(QStringLiteral("Replacement charger for Dev's laptop"),
                                                      chargerAsk(), buyerDeps());
        surface->start();
        ASSERT_TRUE(waitUntil([&] { return surface->phase().kind != BuyerSurfaceModel::Phase::Kind::loading; }, 30s));
        const auto lead = std::ranges::find_if(surface->picks(),
                                               [](const CommerceBuyerPick& p) { return p.id() == kCharger; });
        ASSERT_NE(lead, surface->picks().end());
        surface->purchase(*lead);
        purchase = surface->purchases().value(kCharger);
        ASSERT_NE(purchase, nullptr);
        ASSERT_TRUE(waitUntil(
            [&] {
                return tracker.counts().value(*surface->intentID(), 0) == 0
                       && !purchase->block().isRefreshingSelection();
            },
            30s));
        view = std::make_unique<PurchaseBlockView>(*purchase, purchase->block(), tracker);
        view->resize(420, 640);
        view->show();
        QApplication::processEvents();
    }

    template <class T = QAbstractButton>
    T* named(const QString& name) const
    {
        QApplication::processEvents();
        return view->findChild<T*>(name);
    }

    // How many of the view's texts read `text`.
    qsizetype saying(const QString& text) const
    {
        QApplication::processEvents();
        qsizetype n = 0;
        for (QLabel* label : view->findChildren<QLabel*>())
            n += label->isVisible() && label->text() == text;
        for (OVParagraph* paragraph : view->findChildren<OVParagraph*>())
            n += paragraph->isVisible() && paragraph->text() == text;
        return n;
    }

    // The demo account has no address yet: the set-up asks for one first; it is saved and the purchase goes on.
    void saveTheSetUpAddress()
    {
        using namespace std::chrono_literals;
        PurchaseBlockModel& block = purchase->block();
        ASSERT_TRUE(waitUntil([&] { return block.purchaseSetup().has_value(); }, 30s))
            << block.runMessage().value_or("").toStdString();
        PurchaseSetupState setup = *block.purchaseSetup();
        fillAddress(setup.address);
        block.setPurchaseSetup(setup);
        block.savePurchaseSetupAddress();
        ASSERT_TRUE(waitUntil([&] { return block.purchaseSetup() && !block.purchaseSetup()->busy; }, 30s));
        block.continuePurchaseSetup();
    }

    // "Buy with Link" pressed; the run's first step is back and acted on.
    void pressBuy()
    {
        using namespace std::chrono_literals;
        ASSERT_TRUE(clickInWindow(named(QStringLiteral("routeButton"))));
        PurchaseBlockModel& block = purchase->block();
        ASSERT_TRUE(waitUntil([&] { return block.lastRunStep() && !block.isPreparingCheckout(); }, 30s))
            << block.runMessage().value_or("").toStdString();
        QApplication::processEvents();
    }
};

} // namespace orvane::testing
