/*
 * Fills one surface model with four kettle picks, opens the third, and offers its store list and
 * action bar as named screens at fixed widths. The constructor completes the picks before handing
 * the model a copy, and later widgets are given both the model and the matching entry of picks.
 * The screen functions capture this struct and run later, so it must still be alive when they are
 * called.
 */
#pragma once

// The product page's store list and the action bar under it, on a model of four kettles with the third shown.

#include "buyer/BuyerActionBar.h"
#include "buyer/BuyerStoreList.h"
#include "buyer/BuyerSurfaceModel.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "ScreenShots.h"

#include <QHBoxLayout>
#include <memory>

namespace orvane {

struct StoreListScreens {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::unique_ptr<BuyerSurfaceModel> model;
    QList<CommerceBuyerPick> picks;

    // A total of std::nullopt leaves the delivered price unknown, as the second offer below does;
    // the remaining fields are set by the caller afterwards.
    static CommerceBuyingOption offer(QString store, double price, std::optional<double> total, QString url)
    {
        CommerceBuyingOption o;
        o.store = store;
        o.price = price;
        o.total = total;
        o.openUrl = url;
        return o;
    }

    StoreListScreens()
    {
        const QStringList titles{QStringLiteral("Electra Variable Kettle"), QStringLiteral("Nordic Pour Kettle"),
                                 QStringLiteral("Hearth Gooseneck Kettle"), QStringLiteral("Dune Travel Kettle")};
        for (qsizetype i = 0; i < titles.size(); ++i) {
            CommerceBuyerPick pick;
            // Ids count from one while the list counts from zero, so the third kettle, at index 2,
            // gets "k3".
            pick.candidateId = QStringLiteral("k%1").arg(i + 1);
            pick.product = CommerceBuyerPickProduct{};
            pick.product->title = titles.at(i);
            pick.product->currency = QStringLiteral("USD");
            picks << pick;
        }
        // A reference into picks, so the edits below land in the list itself. They must come
        // before picks is copied into the reply, or the model would open a kettle without offers.
        CommerceBuyerPickProduct& hearth = *picks[2].product;
        hearth.merchantName = QStringLiteral("Hearth Home Goods");
        hearth.merchantDomain = QStringLiteral("hearthhome.example");
        hearth.offerWhy = QStringLiteral("Cheapest delivered, arrives Thursday");
        // Three hours before the fake clock's time, that is 10,800 seconds back, so the age of the
        // check does not depend on the day the screens are drawn.
        hearth.checkedAt = clock->now().addSecs(-3 * 3600).toMSecsSinceEpoch();
        CommerceBuyingOption first = offer(QStringLiteral("Hearth Home Goods"), 1249, 1299,
                                           QStringLiteral("https://hearthhome.example/kettle"));
        first.deliveryBy = QStringLiteral("2026-01-08");
        first.returnDays = 30;
        first.freeReturns = true;
        first.affiliateDisclosure = QStringLiteral("We may earn a commission when you buy through this link; the "
                                                   "price you pay stays the same.");
        CommerceBuyingOption second = offer(QStringLiteral("Kitchen Depot"), 1279, std::nullopt,
                                            QStringLiteral("https://kitchendepot.example/hearth-kettle"));
        second.delivery = QStringLiteral("Ships in 3–5 days");
        second.returnDays = 14;
        // The offers are copied here, so a field set on first or second after this line would not
        // reach the list.
        hearth.offers = QList<CommerceBuyingOption>{first, second};
        hearth.affiliateDisclosure = first.affiliateDisclosure;

        BuyerSurfaceModel::Deps deps;
        deps.scheduler = scheduler;
        deps.clock = clock;
        model = std::make_unique<BuyerSurfaceModel>(QStringLiteral("gooseneck kettle"), std::nullopt, deps);
        CommercePrepareResponse reply;
        reply.picks = picks;
        model->applyPrepare(reply, false);
        // Opened after the reply is applied, so the model already holds the four picks when the
        // third is shown.
        model->open(picks.at(2));
    }

    // The bar as the page pads it.
    QWidget* bar()
    {
        auto* row = new QWidget();
        auto* layout = new QHBoxLayout(row);
        // In a row 700 wide, the side margins of 28 leave the bar 644.
        layout->setContentsMargins(28, 13, 28, 13);
        layout->addWidget(new BuyerActionBar(model.get(), picks.at(2)));
        return row;
    }

    QList<Screen> screens()
    {
        // Each function makes a new widget without a parent, so the caller owns it, and the three
        // bar widths never share one.
        return {{QStringLiteral("store-list"), 640, [this] { return new BuyerStoreList(model.get(), picks.at(2)); }},
                {QStringLiteral("action-bar"), 1180, [this] { return bar(); }},
                // A page narrowed by the chat: the key hint gives way, the store's note stays whole.
                {QStringLiteral("action-bar-narrow"), 980, [this] { return bar(); }},
                // Narrower still: the note goes too, rather than a fragment of it between the buttons.
                {QStringLiteral("action-bar-narrowest"), 700, [this] { return bar(); }}};
    }
};

} // namespace orvane
