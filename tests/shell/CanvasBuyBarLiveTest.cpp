/*
 * Types a request into the buy bar of the live canvas view and submits it with Return while the
 * shell counts as signed out. The delegate answers with one alert, and no jot is requested.
 */
#include "LaunchTestSupport.h"
#include "canvas/BuyBar.h"
#include "canvas/CanvasWindowView.h"

#include "FakeAlertPresenter.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

// The shell's own canvas view: a submission from its buy bar reaches the delegate's purchase search, which
// stops at the signed-out alert.
TEST(CanvasBuyBarLive, ASubmitFromTheBarEndsInTheSignInAlert)
{
    TempHome home;
    FakeAlertPresenter::Installed alerts;
    TracedShell shell;
    shell.authenticated = false;
    // Nothing below calls the delegate, but it must be alive to receive the submission.
    std::unique_ptr<AppDelegate> delegate = shell.makeDelegate();

    std::unique_ptr<QWidget> content(ShellServices::live().makeCanvasView());
    auto* view = qobject_cast<CanvasWindowView*>(content.get());
    ASSERT_NE(view, nullptr);
    BuyBar* bar = view->buyBarSlot();
    ASSERT_NE(bar, nullptr);
    QTest::keyClicks(bar->field(), QStringLiteral("  oat milk "));
    QTest::keyClick(bar->field(), Qt::Key_Return);

    ASSERT_EQ(alerts.fake->shown.size(), 1);
    EXPECT_EQ(alerts.fake->shown[0].messageText, QStringLiteral("Buy with Nembry"));
    EXPECT_EQ(alerts.fake->shown[0].informativeText, QStringLiteral("Sign in to Nembry from its tray icon first."));
    EXPECT_TRUE(shell.jots.isEmpty());
    // The bar empties on submit even though the search went no further than the alert.
    EXPECT_EQ(bar->field()->text(), QString());
    // This state is shared by the process and would carry over into later tests.
    CanvasState::shared().reset();
}

} // namespace
} // namespace orvane
