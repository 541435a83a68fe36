/*
 * Builds fixture data for one kettle and loads it into a buyer model before the constructor
 * returns. The constructor signs in, gives the server its replies, applies a prepare reply
 * directly, then requests details and runs the event loop until the detail and the price history
 * of k1 have both arrived. A QApplication must therefore exist first, and a failed sign-in or a
 * wait of more than ten seconds aborts the program. Most dates are counted from today, so they
 * move from run to run while prices and counts stay the same.
 */
#pragma once

// A buyer model that holds everything a product page can show for one kettle: a pick with offers, reasons, people
// and a usual band, its detail with every section, and a price history, loaded through the real request pipeline
// from an in-process server for a signed-in home. For screens and benchmarks, which run without a test framework.
//
//   FilledProductPage filled(10, 60);        // ten offers, sixty price points
//   BuyerProductView page(&filled.model(), filled.pick());

#include "buyer/BuyerSurfaceModel.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "commerce/CommercePrepareTracker.h"
#include "engine/EngineClient.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "session/AuthSessionStore.h"

#include "FakeHttpServer.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "commerce/CommercePrepareResponse.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace orvane {

// TempHome deletes its copy operations, which leaves this class neither copyable nor movable; the
// detail handler relies on that, since it captures this.
class FilledProductPage {
public:
    // The candidate id of the one filled pick, and the key the constructor waits for in both
    // details() and histories(). kDetailPath ends in the same id, so the two change together.
    static inline const QString kPickID = QStringLiteral("k1");
    static inline const QString kDetailPath = QStringLiteral("/api/v1/commerce/picks/k1");

    // `offers` store offers on the pick and in its detail; `points` prices in its history.
    FilledProductPage(int offers, int points)
        : m_offers(offers)
    {
        // m_home is already constructed here, so the session is saved with the temporary home in
        // place.
        const QString token = JwtBuilder()
                                  .iss("https://auth.nembry.example")
                                  .sub(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))
                                  .exp(2000000000)
                                  .token();
        if (!AuthSessionStore::standard().saveSignIn(token, QStringLiteral("refresh-token"), std::nullopt))
            std::abort();
        // Covers the paths that have no handler: an error, so that no reply there can pass for
        // real data.
        m_server.setDefaultReply(FakeHttpServer::Reply::json(503, QJsonObject{{"detail", "busy"}}));
        // The detail is built anew for each request, so its check time is relative to the reply
        // and not to the start of the program.
        m_server.setHandler("GET", kDetailPath.toUtf8(), [this](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json(200, detail().encode());
        });
        const BuyerPriceHistory history = priceHistory(points);
        // The history is captured by value because the handler outlives the constructor's local.
        // The request goes unread: whatever product is asked for, the reply is the same.
        m_server.setHandler("GET", "/api/v1/commerce/price-history", [history](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json(200, history.encode());
        });
        m_engine = std::make_unique<EngineClient>(m_server.baseURL());
        m_engine->setPrepareTracker(&m_tracker);
        // Not the live set: that would make the app's shared client, which polls the cloud.
        BuyerSurfaceModel::Deps deps;
        // The model gets plain pointers to the client and the tracker; this object owns both and
        // keeps them alive longer than the model.
        deps.client = m_engine.get();
        deps.tracker = &m_tracker;
        deps.scheduler = Scheduler::live();
        deps.clock = Clock::live();
        m_model = std::make_unique<BuyerSurfaceModel>(QStringLiteral("gooseneck kettle for pour-over"), std::nullopt,
                                                      deps);
        // The picks are handed over rather than fetched, and must be in the model before
        // loadDetails, which works on them.
        m_model->applyPrepare(prepareReply(), false);
        m_model->loadDetails();
        QElapsedTimer waited;
        waited.start();
        // Detail and history come from separate requests and may land in either order, so both are
        // checked. Nothing is awaited for k2 and k3.
        while (!(m_model->details().contains(kPickID) && m_model->histories().contains(kPickID))) {
            if (waited.elapsed() > 10'000)
                std::abort(); // the in-process server never answered
            // Replies are handled by the event loop, so a plain sleep here would never see them.
            // The 50 ms limit lets the ten second check come round again.
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // Opened last, when the detail and the history are already there to be shown.
        m_model->open(pick());
    }

    BuyerSurfaceModel& model() { return *m_model; }
    // The dereference counts on the constructor having applied a reply that contains k1.
    CommerceBuyerPick pick() const { return *m_model->pick(kPickID); }

    // Prices at several stores, the first with its total.
    QList<CommerceBuyingOption> offers(bool fromDetail) const
    {
        static const char* stores[] = {"Hearth Home", "Counter Culture", "Pour & Co", "Kitchen Supply",
                                       "Brewers Depot"};
        QList<CommerceBuyingOption> list;
        for (int i = 0; i < m_offers; ++i) {
            CommerceBuyingOption offer;
            // Names repeat after five stores with a number added: i = 5 gives "Hearth Home 2" and
            // i = 10 gives "Hearth Home 3".
            offer.store = QString::fromUtf8(stores[i % 5])
                          + (i >= 5 ? QStringLiteral(" %1").arg(i / 5 + 1) : QString());
            offer.price = 119 + 4 * i;
            offer.shipping = i % 2 == 0 ? 0 : 6;
            // Every third offer lacks a total, so both forms occur: i = 1 costs 123 plus 6
            // shipping, total 129, while i = 2 costs 127 and has none.
            if (i % 3 != 2)
                offer.total = *offer.price + *offer.shipping;
            offer.deliveryBy = QDate::currentDate().addDays(2 + i % 3).toString(Qt::ISODate);
            offer.returnDays = 30;
            offer.freeReturns = i == 0;
            offer.url = QStringLiteral("https://store%1.example/kettle").arg(i);
            if (i == 0)
                offer.affiliateDisclosure = QStringLiteral("Nembry may earn a commission from this store.");
            // The stock mark is the only thing that sets the detail's list apart from the pick's,
            // and it needs at least two offers to appear.
            if (fromDetail && i == 1)
                offer.inStock = false;
            list.append(offer);
        }
        return list;
    }

    // Every section of the page: about, five owners' themes (four show), a comparison and before-you-buy.
    static BuyerPickDetail sectionsDetail()
    {
        BuyerPickDetail d;
        d.about = QStringLiteral("A gooseneck kettle with a counterweighted handle and a spout that pours a thin, "
                                 "steady stream. The base holds temperature to the degree for an hour, and the "
                                 "lid lifts off for cleaning.");
        BuyerOwners owners;
        // The same number as product.reviews in prepareReply, so the pick and its detail agree.
        owners.count = 1284;
        owners.sources = QStringList{"Reddit", "Amazon", "Wirecutter", "YouTube"};
        // The third theme has no share, which covers that case. The fifth has the largest, 0.5, so
        // a page that ranked by share instead of position would show it.
        owners.themes = QList<BuyerOwnerTheme>{{"+", "Pours a slow, even stream that is easy to aim", 0.42},
                                               {"-", "The lid rattles once the water boils", 0.18},
                                               {"+", "Holds the set temperature for a full hour", std::nullopt},
                                               {"+", "Quiet", 0.07},
                                               {"+", "A fifth theme that stays off the page", 0.5}};
        d.owners = owners;
        d.figures = QList<BuyerPickFigure>{{"capacity", "Capacity", std::nullopt, "1 L", 1},
                                           {"watts", "Power", std::nullopt, "1200 W", 1200}};
        BuyerAgainstWhatYouHad against;
        // These name the columns. Capacity and watts are keys into each row's figures, while the
        // price has a member of its own.
        against.fields = QStringList{"price", "capacity", "watts"};
        const auto row = [](QString name, QString status, std::optional<double> price, QMap<QString, QString> figures) {
            BuyerAgainstRow r;
            r.name = name;
            r.status = status;
            r.price = price;
            r.currency = QStringLiteral("USD");
            r.figures = figures;
            return r;
        };
        // The second row has neither price nor watts, to leave gaps in the table. The row with
        // status "this" is the kettle itself and repeats its price of 129 and its figures.
        against.rows = {row("Electra Variable Kettle", "returned", 89, {{"capacity", "0.9 L"}, {"watts", "1000 W"}}),
                        row("Stove-top kettle", "kept", std::nullopt, {{"capacity", "1.5 L"}}),
                        row("Hearth", "this", 129, {{"capacity", "1 L"}, {"watts", "1200 W"}})};
        d.againstWhatYouHad = against;
        BuyerBeforeYouBuy before;
        before.returns = QStringLiteral("30-day returns, free return shipping");
        // A fixed date, unlike the offers' delivery dates, which move with the current day.
        before.returnsDeadline = QStringLiteral("2027-01-14");
        before.delivery = QStringLiteral("Arrives Thursday");
        before.warranty = QStringLiteral("2-year limited warranty");
        before.inTheBox = QStringList{"Kettle", "Heating base", "Manual"};
        d.beforeYouBuy = before;
        return d;
    }

    // The sections with more figures than the chips show and the stores' offers.
    BuyerPickDetail detail() const
    {
        BuyerPickDetail d = sectionsDetail();
        // Replaces the two figures from sectionsDetail; the first two stay the same so that they
        // still match the comparison row.
        d.figures = QList<BuyerPickFigure>{{"capacity", "Capacity", std::nullopt, "1 L", 1},
                                           {"watts", "Power", std::nullopt, "1200 W", 1200},
                                           {"hold", "Hold", std::nullopt, "60 min", 60},
                                           {"weight", "Weight", std::nullopt, "1.1 kg", 1.1},
                                           {"cord", "Cord", std::nullopt, "0.8 m", 0.8}};
        d.offers = offers(true);
        d.offersCheckedAt = QDateTime::currentDateTimeUtc().addSecs(-40 * 60).toString(Qt::ISODate);
        return d;
    }

    static CommerceBuyerPickPerson person(const QString& kind, const QString& name, const QString& line)
    {
        CommerceBuyerPickPerson p;
        p.kind = kind;
        p.name = name;
        p.line = line;
        return p;
    }

    // The series starts `points` days ago and ends yesterday, one price a day. Zero points give an
    // empty list with a summary of 0 days.
    static BuyerPriceHistory priceHistory(int points)
    {
        BuyerPriceHistory history;
        QList<BuyerPricePoint> list;
        const QDate start = QDate::currentDate().addDays(-points);
        // A wave of 14 either side of 129 that sinks by 1 every five days, rounded to whole
        // dollars: i = 0 gives 129, i = 9 gives 141 and i = 30 gives 110.
        for (int i = 0; i < points; ++i)
            list.append({start.addDays(i).toString(Qt::ISODate), std::round(129 + 14 * std::sin(i / 6.0) - i / 5.0),
                         QStringLiteral("USD")});
        history.points = list;
        history.summary = QStringLiteral("Lowest in %1 days.").arg(points);
        history.daysObserved = points;
        return history;
    }

private:
    // Only the first pick is filled in; the other two carry just an id, a title and a price.
    CommercePrepareResponse prepareReply() const
    {
        CommercePrepareResponse reply;
        reply.intent.id = QStringLiteral("i1");
        reply.intent.quantity = 1;
        reply.status = QStringLiteral("ready");
        reply.purchaseSheet.priceKey = QStringLiteral("hearth gooseneck kettle 1l");

        CommerceBuyerPick pick;
        pick.candidateId = kPickID;
        pick.prepared = true;
        pick.tag = QStringLiteral("Best fit");
        CommerceBuyerPickProduct product;
        product.title = QStringLiteral("Hearth gooseneck kettle");
        product.brand = QStringLiteral("Hearth & Co");
        product.variant = QStringLiteral("Matte black, 1 L");
        product.price = 129;
        product.currency = QStringLiteral("USD");
        product.merchantDomain = QStringLiteral("hearthhome.example");
        product.merchantName = QStringLiteral("Hearth Home");
        product.url = QStringLiteral("https://hearthhome.example/kettle");
        product.rating = 4.7;
        product.reviews = 1284;
        product.delivery = QStringLiteral("Arrives Fri, free");
        product.returns = QStringLiteral("30-day returns");
        product.offerWhy = QStringLiteral("Cheapest that arrives in time");
        product.offers = offers(false);
        // One hour ago, in milliseconds since the epoch, whereas the detail's offersCheckedAt is
        // ISO text.
        product.checkedAt = QDateTime::currentMSecsSinceEpoch() - 3'600'000;
        pick.product = product;
        // Set by hand, not worked out: the price of 129 lies above the band's high of 115 below,
        // so a change to either number must keep that true.
        pick.overUsualBand = true;
        CommerceBuyerPickBand band;
        band.low = 90;
        band.high = 115;
        band.currency = QStringLiteral("USD");
        pick.band = band;
        pick.detailUrl = kDetailPath;
        pick.ownersOneLine = QStringLiteral("Owners like the pour");
        const auto reason = [](QString claim, std::optional<QString> source) {
            CommerceBuyerPickReason r;
            r.claim = claim;
            r.sourceLabel = source;
            return r;
        };
        // The last reason has no source label, so the page also meets one without it.
        pick.reasons = QList<CommerceBuyerPickReason>{
            reason("Quiet at a rolling boil, which you said mattered for early mornings", QStringLiteral("Your notes")),
            reason("The gooseneck pours slowly enough for the V60 you bought in March", QStringLiteral("Receipts")),
            reason("Holds the temperature for an hour", std::nullopt)};
        pick.people = QList<CommerceBuyerPickPerson>{person("owner", "Maya Lindqvist",
                                                            "Has had this kettle for two years and uses it daily"),
                                                     person("friend", "Jonas Berg", "Knows his pour-over gear")};

        CommerceBuyerPick second;
        second.candidateId = QStringLiteral("k2");
        second.product = CommerceBuyerPickProduct{};
        second.product->title = QStringLiteral("Electra pour-over kettle");
        second.product->price = 89;
        CommerceBuyerPick third;
        third.candidateId = QStringLiteral("k3");
        third.product = CommerceBuyerPickProduct{};
        third.product->title = QStringLiteral("Stagg EKG electric kettle");
        third.product->price = 165;
        reply.picks = QList<CommerceBuyerPick>{pick, second, third};
        return reply;
    }

    int m_offers;
    // Declaration order matters from here on. The home is in place before the server, client and
    // model exist and goes after them; on the way out the model ends before the client, and the
    // client before the tracker and the server.
    TempHome m_home;
    FakeHttpServer m_server;
    CommercePrepareTracker m_tracker;
    std::unique_ptr<EngineClient> m_engine;
    std::unique_ptr<BuyerSurfaceModel> m_model;
};

} // namespace orvane
