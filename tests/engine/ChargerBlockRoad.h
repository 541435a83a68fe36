#pragma once

// The charger ask of the demo seed open in the buyer window's model against the real engine, with a proxy in front of
// the engine that can change its replies, and the lead pick's purchase shown in the buy sheet's block, driven through
// its controls.

#include "PurchaseRoad.h"

#include "buyer/BuyerPurchase.h"
#include "checkout/PurchaseBlockView.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "DrainKeychainQueue.h"
#include "RewritingProxy.h"
#include "ShownTexts.h"
#include "WindowClick.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane::testing {

class ChargerBlockRoad : public ::testing::Test, protected PurchaseRoad {
protected:
    std::unique_ptr<RewritingProxy> proxy;
    std::unique_ptr<BuyerSurfaceModel> surface;
    std::unique_ptr<PurchaseBlockView> view;
    BuyerPurchase* purchase = nullptr;
    // The keys of the run's signing terms the proxy puts in place of the engine's.
    QJsonObject termsChange;
    // What the proxy changes in the charger pick's product, and the keys of the prepared sheet it replaces.
    std::function<void(QJsonObject&)> pickChange;
    QJsonObject sheetChange;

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
        rewriteAsSet();
    }

    // The proxy changes the replies as the test sets `termsChange`, `pickChange` and `sheetChange` at the time.
    void rewriteAsSet()
    {
        static const QRegularExpression runSteps(QStringLiteral("/commerce/runs/[^/]+/step$"));
        static const QRegularExpression picksReplies(QStringLiteral("/commerce/intents/[^/]+/picks$"));
        static const QRegularExpression prepareReplies(QStringLiteral("/commerce/intents/[^/]+/prepare$"));
        // The picks come with the prepare reply and with their own polls.
        const auto changePick = [this](QJsonObject& reply) {
            if (!pickChange || !reply.value("picks").isArray())
                return;
            QJsonArray picks = reply.value("picks").toArray();
            for (qsizetype i = 0; i < picks.size(); ++i) {
                QJsonObject pick = picks[i].toObject();
                if (pick.value("candidate_id").toString() != kCharger)
                    continue;
                QJsonObject product = pick.value("product").toObject();
                pickChange(product);
                pick["product"] = product;
                picks[i] = pick;
            }
            reply["picks"] = picks;
        };
        proxy->rewrite(picksReplies, changePick);
        proxy->rewrite(prepareReplies, changePick);
        proxy->rewrite(prepareReplies, [this](QJsonObject& reply) {
            QJsonObject sheet = reply.value("purchase_sheet").toObject();
            if (sheet.isEmpty())
                return;
            for (auto it = sheetChange.begin(); it != sheetChange.end(); ++it)
                sheet[it.key()] = *it;
            reply["purchase_sheet"] = sheet;
        });
        proxy->rewrite(runSteps, [this](QJsonObject& reply) {
            QJsonObject terms = reply.value("signing_terms").toObject();
            if (terms.isEmpty())
                return;
            for (auto it = termsChange.begin(); it != termsChange.end(); ++it)
                terms[it.key()] = *it;
            reply["signing_terms"] = terms;
        });
    }

    void TearDown() override
    {
        view.reset();
        surface.reset();
    }

    // The charger ask open in the buyer window's model, its pick's purchase shown in the buy sheet's block.
    void openCharger()
    {
        view.reset();
        surface = std::make_unique<BuyerSurfaceModel>(QStringLiteral("Replacement charger for Dev's laptop"),
                                                      chargerAsk(), buyerDeps());
        surface->start();
        ASSERT_TRUE(waitUntil([&] { return surface->phase().kind != BuyerSurfaceModel::Phase::Kind::loading; },
                              std::chrono::seconds(30)));
        const auto lead = std::ranges::find_if(surface->picks(),
                                               [](const CommerceBuyerPick& p) { return p.id() == kCharger; });
        ASSERT_NE(lead, surface->picks().end());
        // The sheet open on it, as the window shows a purchase: an end shown there is told by showing it.
        surface->openBuySheet(*lead);
        purchase = surface->purchases().value(kCharger);
        ASSERT_NE(purchase, nullptr);
        ASSERT_TRUE(waitUntil(
            [&] {
                return tracker.counts().value(*surface->intentID(), 0) == 0
                       && !purchase->block().isRefreshingSelection();
            },
            std::chrono::seconds(30)));
        showView();
    }

    // The buy sheet's block made again for the same purchase, as when the sheet is closed and opened.
    void showView()
    {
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

    // The amount the main panel's spending limit row shows.
    QString shownLimit() const
    {
        auto* row = named<QWidget>(QStringLiteral("spendingLimit"));
        if (!row)
            return {};
        for (OVLabel* label : row->findChildren<OVLabel*>())
            if (label->text().endsWith(QStringLiteral(" incl. tax and shipping")))
                return label->text();
        return {};
    }

    // The view's texts that are shown.
    QStringList shownTexts() const
    {
        QApplication::processEvents();
        return testing::shownTexts(*view);
    }

    // How many of the view's texts read `text`.
    qsizetype saying(const QString& text) const { return shownTexts().count(text); }

    void pressLimit(const QString& which, int times)
    {
        auto* row = named<QWidget>(QStringLiteral("spendingLimit"));
        ASSERT_NE(row, nullptr);
        for (int i = 0; i < times; ++i) {
            QAbstractButton* button = nullptr;
            for (QAbstractButton* b : row->findChildren<QAbstractButton*>())
                if (b->text() == which)
                    button = b;
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(clickInWindow(button));
            row = named<QWidget>(QStringLiteral("spendingLimit"));
        }
    }

    // "Buy with Link" pressed; the run's first step is back and acted on.
    void pressBuy()
    {
        ASSERT_TRUE(clickInWindow(named(QStringLiteral("routeButton"))));
        PurchaseBlockModel& block = purchase->block();
        ASSERT_TRUE(
            waitUntil([&] { return block.lastRunStep() && !block.isPreparingCheckout(); }, std::chrono::seconds(30)))
            << block.runMessage().value_or("").toStdString();
        QApplication::processEvents();
    }

    // The demo account has no address yet: the set-up asks for one first, and the user saves one.
    void saveTheSetUpAddress()
    {
        PurchaseBlockModel& block = purchase->block();
        ASSERT_TRUE(waitUntil([&] { return block.purchaseSetup().has_value(); }, std::chrono::seconds(30)))
            << block.runMessage().value_or("").toStdString();
        PurchaseSetupState setup = *block.purchaseSetup();
        fillAddress(setup.address);
        block.setPurchaseSetup(setup);
        block.savePurchaseSetupAddress();
        ASSERT_TRUE(
            waitUntil([&] { return block.purchaseSetup() && !block.purchaseSetup()->busy; }, std::chrono::seconds(30)));
    }

    // The address saved in the set-up, then the approval goes out and the reply to the confirmation lands.
    void buyThroughSetUp()
    {
        saveTheSetUpAddress();
        PurchaseBlockModel& block = purchase->block();
        block.continuePurchaseSetup();
        ASSERT_TRUE(waitUntil([&] { return block.lastConfirmResponse() && !block.isConfirmingOrder(); },
                              std::chrono::seconds(60)))
            << block.runMessage().value_or("").toStdString();
    }

    // Until what is under way has landed and set off nothing more: no request in flight through the proxy, the
    // keyring's queue drained (signing runs there), and the block neither checking its set-up nor preparing nor
    // confirming. Each of these may start another, so the pass repeats until one sends nothing new.
    void settle()
    {
        const PurchaseBlockModel& block = purchase->block();
        for (qsizetype seen = -1; seen != proxy->requests().size();) {
            seen = proxy->requests().size();
            ASSERT_TRUE(drainKeychainQueue(std::chrono::seconds(30)));
            ASSERT_TRUE(waitUntil(
                [&] {
                    return proxy->inFlight() == 0 && !block.isCheckingSetup() && !block.isPreparingCheckout()
                           && !block.isConfirmingOrder();
                },
                std::chrono::seconds(30)))
                << "still under way: " << block.runMessage().value_or("").toStdString();
            ASSERT_TRUE(drainKeychainQueue(std::chrono::seconds(30)));
        }
    }

    // Nothing of the run left this computer past its first step, nor does once what is under way lands: no mandate
    // made, no confirmation, no spend put to Link.
    void nothingSent()
    {
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(mandatesMade, 0);
        EXPECT_EQ(proxy->count("POST", "/confirm"), 0);
        EXPECT_TRUE(spendsAsked.isEmpty());
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_FALSE(purchase->block().isConfirmingOrder());
        EXPECT_FALSE(purchase->block().purchaseSetup()) << "a stop comes before the set-up";
    }
};

} // namespace orvane::testing
