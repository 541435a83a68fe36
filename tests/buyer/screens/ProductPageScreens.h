/*
 * Saves the product page in three set-ups, each in light and dark appearances, and returns the
 * summed failure counts of the saves. Each picture comes from a callback that builds its own model
 * and view, lets the widget settle and returns a grab of it. Only the accessibility fake is
 * shared, and it stays installed until the function returns.
 */
#pragma once

// The product page: fully filled in the window's root view and alone at full length, and for a pick without a
// product.

#include "buyer/BuyerProductView.h"
#include "buyer/BuyerSurfaceView.h"
#include "commerce/CommercePrepareResponse.h"

#include "FakeAccessibility.h"
#include "ScreenShots.h"
#include "support/buyer/FilledProductPage.h"

#include <QApplication>
#include <QVBoxLayout>

#include <memory>

namespace orvane {

inline int saveProductPageScreens(const QString& outDir)
{
    // Handling one event can post another, such as a layout request followed by a paint, so the
    // queue is run four times before the grab.
    const auto settled = [](QWidget& widget) {
        widget.show();
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
        return widget.grab();
    };
    // Puts the content on a paper-coloured host. Adding it to the layout makes it the host's
    // child, so it is deleted with the returned host.
    const auto onPaper = [](QWidget* content, QSize size) {
        auto host = std::make_unique<QWidget>();
        host->setAutoFillBackground(true);
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, OVPalette::paper().color());
        host->setPalette(palette);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        host->resize(size);
        return host;
    };

    FakeAccessibility::Installed accessibility;
    // Sections drawn in place rather than at the start of their entrance.
    accessibility.fake->setReduceMotion(true);
    int failures = 0;
    failures += saveInAppearances(outDir, QStringLiteral("product-page"), lightAndDarkAppearances(), [&settled] {
        // Declared before the view so that the view goes first and its model pointer stays valid
        // to the end.
        FilledProductPage filled(3, 30);
        BuyerSurfaceView view(&filled.model(), false);
        view.resize(1240, 800);
        return settled(view);
    });
    failures += saveInAppearances(
        outDir, QStringLiteral("product-page-full"), lightAndDarkAppearances(), [&settled, &onPaper] {
            FilledProductPage filled(3, 30);
            auto host = onPaper(new BuyerProductView(&filled.model(), filled.pick()), QSize(940, 1900));
            return settled(*host);
        });
    failures += saveInAppearances(
        outDir, QStringLiteral("product-page-no-product"), lightAndDarkAppearances(), [&settled, &onPaper] {
            BuyerSurfaceModel model(QStringLiteral("gooseneck kettle"), std::nullopt, BuyerSurfaceModel::Deps{});
            CommercePrepareResponse reply;
            reply.intent.id = QStringLiteral("i1");
            // This pick keeps its product unset, which is the case being drawn; the other pick has
            // one.
            CommerceBuyerPick bare;
            bare.candidateId = QStringLiteral("k9");
            CommerceBuyerPick other;
            other.candidateId = QStringLiteral("k2");
            other.product = CommerceBuyerPickProduct{};
            other.product->title = QStringLiteral("Electra pour-over kettle");
            reply.picks = QList<CommerceBuyerPick>{bare, other};
            model.applyPrepare(reply, false);
            model.open(bare);
            auto host = onPaper(new BuyerProductView(&model, bare), QSize(940, 640));
            return settled(*host);
        });
    return failures;
}

} // namespace orvane
