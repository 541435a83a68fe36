#include "beliefs/YouPage.h"
#include "canvas/CanvasKeyRouter.h"
#include "canvas/CanvasWindowView.h"

#include "FakeCanvasWindowModels.h"
#include "FakePipeline.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QJsonArray>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

// The live canvas window over the shared canvas state (the key router reads that one), in an active window named
// as the shell names it; the window's engine on a fake network.
TEST(CanvasYouPage, CtrlThreeShowsTheYouPageOnTheWindowsEngineAndItLoadsOnce)
{
    TempHome home;
    FakeCanvasWindowModels models;
    FakePipeline net(models.engine);
    CanvasState& shared = CanvasState::shared();
    QWidget host;
    host.setObjectName(QStringLiteral("orvane.canvas"));
    CanvasWindowView::Models m = models.models();
    m.state = &shared;
    auto view = std::make_unique<CanvasWindowView>(m, &host);
    host.resize(1280, 780);
    view->resize(1280, 780);
    CanvasKeyRouter::install();
    host.show();
    host.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &host; }));
    QCoreApplication::processEvents();

    YouPage* page = view->youPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(&page->model().engine(), &models.engine);
    EXPECT_EQ(&page->model().store(), &models.expertiseFlags);
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(net.calls("GET", QStringLiteral("/api/v1/user/expertise")).isEmpty());

    QTest::keyClick(host.windowHandle(), Qt::Key_3, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(shared.content(), CanvasState::Content::you);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(net.calls("GET", QStringLiteral("/api/v1/user/expertise")).size(), 1);

    // The reply fills the page in the window.
    ASSERT_TRUE(net.answer(
        "GET", QStringLiteral("/api/v1/user/expertise"), 200,
        QJsonObject{{"status", "ready"},
                    {"items",
                     QJsonArray{QJsonObject{{"id", "e1"}, {"domain", "Sourdough"}, {"category", "food_drink"}}}}}));
    FakePipeline::settle();
    EXPECT_EQ(page->groupTitles(), QStringList{"Food & drink"});
    EXPECT_TRUE(page->list()->isVisible());

    view.reset();
    shared.reset();
}

} // namespace
} // namespace orvane
