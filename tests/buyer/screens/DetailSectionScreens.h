#pragma once

// The product page's detail sections and the owners and people row, on a model that holds one loaded detail.

#include "buyer/BuyerDetailSections.h"
#include "buyer/BuyerOwnersPeopleRow.h"
#include "buyer/BuyerSurfaceModel.h"

#include "FakeAccessibility.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "ScreenShots.h"

#include <memory>

namespace orvane {

struct DetailSectionScreens {
    FakeAccessibility::Installed accessibility;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::unique_ptr<BuyerSurfaceModel> whole;
    std::unique_ptr<BuyerSurfaceModel> waiting;
    CommerceBuyerPick pick;

    static BuyerPickDetail wholeDetail()
    {
        BuyerPickDetail d;
        d.about = QStringLiteral("A gooseneck kettle with a counterweighted handle and a spout that pours a thin, "
                                 "steady stream. The base holds temperature to the degree for an hour, and the "
                                 "lid lifts off for cleaning.");
        BuyerOwners owners;
        owners.count = 1284;
        owners.sources = QStringList{"Reddit", "Amazon", "Wirecutter", "YouTube"};
        owners.themes = QList<BuyerOwnerTheme>{
            {"+", "Pours a slow, even stream that is easy to aim", 0.42},
            {"-", "The lid rattles once the water boils", 0.18},
            {"+", "Holds the set temperature for a full hour", std::nullopt},
            {"+", "Quiet", 0.07},
            {"+", "A fifth theme that stays off the page", 0.5}};
        d.owners = owners;
        d.figures = QList<BuyerPickFigure>{{"capacity", "Capacity", std::nullopt, "1 L", 1},
                                           {"watts", "Power", std::nullopt, "1200 W", 1200}};
        BuyerAgainstWhatYouHad against;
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
        against.rows = {row("Electra Variable Kettle", "returned", 89, {{"capacity", "0.9 L"}, {"watts", "1000 W"}}),
                        row("Stove-top kettle", "kept", std::nullopt, {{"capacity", "1.5 L"}}),
                        row("Hearth", "this", 129, {{"capacity", "1 L"}, {"watts", "1200 W"}})};
        d.againstWhatYouHad = against;
        BuyerBeforeYouBuy before;
        before.returns = QStringLiteral("30-day returns, free return shipping");
        before.returnsDeadline = QStringLiteral("2027-01-14");
        before.delivery = QStringLiteral("Arrives Thursday");
        before.warranty = QStringLiteral("2-year limited warranty");
        before.inTheBox = QStringList{"Kettle", "Heating base", "Manual"};
        d.beforeYouBuy = before;
        return d;
    }

    DetailSectionScreens()
    {
        pick.candidateId = QStringLiteral("cand-kettle-hearth");
        pick.ownersOneLine = QStringLiteral("Owners like the pour");
        const auto person = [](QString kind, QString name, QString line) {
            CommerceBuyerPickPerson p;
            p.kind = kind;
            p.name = name;
            p.line = line;
            return p;
        };
        pick.people = QList<CommerceBuyerPickPerson>{
            person("owner", "Maya Okafor", "Bought the Hearth in March and uses it every morning"),
            person("friend", "Sam Lee", "Looked at gooseneck kettles last month")};
        // Sections drawn in place rather than at the start of their entrance.
        accessibility.fake->setReduceMotion(true);
        BuyerSurfaceModel::Deps deps;
        deps.scheduler = scheduler;
        deps.clock = clock;
        const QString path = QStringLiteral("/api/v1/commerce/picks/cand-kettle-hearth");
        whole = std::make_unique<BuyerSurfaceModel>(QStringLiteral("gooseneck kettle"), std::nullopt, deps);
        whole->handleDetail(wholeDetail(), pick.id(), path);
        whole->setHighlightedSection(QStringLiteral("against"));
        waiting = std::make_unique<BuyerSurfaceModel>(QStringLiteral("gooseneck kettle"), std::nullopt, deps);
        BuyerPickDetail pending;
        pending.about = QStringLiteral("A gooseneck kettle with a counterweighted handle.");
        pending.detailPending = true;
        waiting->handleDetail(pending, pick.id(), path);
    }

    QWidget* sections(BuyerSurfaceModel* model)
    {
        return new BuyerDetailSections(model, pick, 130, {scheduler, clock});
    }

    QList<Screen> screens()
    {
        return {{QStringLiteral("detail-sections"), 900, [this] { return sections(whole.get()); }},
                {QStringLiteral("detail-waiting"), 900, [this] { return sections(waiting.get()); }},
                {QStringLiteral("owners-people"), 640, [this] { return new BuyerOwnersPeopleRow(whole.get(), pick); }}};
    }
};

} // namespace orvane
