/*
 * Feeds two surface models the same kettle pick, one with a whole detail and one with a detail
 * still pending, and lists the screens to draw from them. The constructor does all the feeding, so
 * screens() only pairs names and widths with functions that build a widget on demand. Those
 * functions capture this struct, so it has to outlive the list it hands out.
 */
#pragma once

// The product page's detail sections and the owners and people row, on a model that holds one loaded detail.

#include "buyer/BuyerDetailSections.h"
#include "buyer/BuyerOwnersPeopleRow.h"
#include "buyer/BuyerSurfaceModel.h"

#include "FakeAccessibility.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "ScreenShots.h"
#include "commerce/BuyerPickDetail.h"
#include "support/buyer/FilledProductPage.h"

#include <memory>

namespace orvane {

struct DetailSectionScreens {
    // Declared first so that it is destroyed last, after both models.
    FakeAccessibility::Installed accessibility;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Its initializer reads clock, so clock has to stay declared above it.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::unique_ptr<BuyerSurfaceModel> whole;
    std::unique_ptr<BuyerSurfaceModel> waiting;
    CommerceBuyerPick pick;

    static BuyerPickDetail wholeDetail() { return FilledProductPage::sectionsDetail(); }

    DetailSectionScreens()
    {
        pick.candidateId = QStringLiteral("cand-kettle-hearth");
        pick.ownersOneLine = QStringLiteral("Owners like the pour");
        const auto person = &FilledProductPage::person;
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
        // Only the about text is filled in beside this flag, so the waiting screen shows what can
        // be drawn before the rest arrives.
        pending.detailPending = true;
        waiting->handleDetail(pending, pick.id(), path);
    }

    QWidget* sections(BuyerSurfaceModel* model)
    {
        // Made without a parent, so whoever calls the function takes ownership. Each call builds a
        // new widget, while the model behind it is shared between screens.
        return new BuyerDetailSections(model, pick, 130, {scheduler, clock});
    }

    QList<Screen> screens()
    {
        // 480: the column the product page gives them beside its photo at the window's first size.
        return {{QStringLiteral("detail-sections"), 900, [this] { return sections(whole.get()); }},
                {QStringLiteral("detail-sections-page-width"), 480, [this] { return sections(whole.get()); }},
                {QStringLiteral("detail-waiting"), 900, [this] { return sections(waiting.get()); }},
                {QStringLiteral("owners-people"), 640, [this] { return new BuyerOwnersPeopleRow(whole.get(), pick); }}};
    }
};

} // namespace orvane
