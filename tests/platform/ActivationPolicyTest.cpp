#include "platform/gui/ActivationPolicy.h"

#include "WaitUntil.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

std::unique_ptr<QWidget> titledWindow(const QString& title)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->setWindowTitle(title);
    window->resize(300, 200);
    window->show();
    return window;
}

bool becomesActive(const QWidget* window)
{
    return waitUntil([&] { return QApplication::activeWindow() == window; });
}

// Activating the app (no window named) brings forward the window it last brought forward, whatever the desktop did
// with the focus meanwhile; a click makes the clicked window the front one; a closed one gives way.
TEST(ActivationPolicy, ActivatingTheAppBringsBackItsFrontWindow)
{
    ActivationPolicy policy;
    const auto canvas = titledWindow(QStringLiteral("Canvas"));
    const auto settings = titledWindow(QStringLiteral("Settings"));

    for (QWidget* front : {canvas.get(), settings.get()}) {
        SCOPED_TRACE(front->windowTitle().toStdString());
        QWidget* other = front == canvas.get() ? settings.get() : canvas.get();
        policy.activateIgnoringOtherApps(front);
        ASSERT_TRUE(becomesActive(front));
        // A menu closes and the desktop hands the focus to the other window.
        other->activateWindow();
        ASSERT_TRUE(becomesActive(other));
        policy.activateIgnoringOtherApps();
        EXPECT_TRUE(becomesActive(front));
        EXPECT_EQ(policy.frontWindow(), front);
    }

    policy.noteChosen(canvas.get());
    policy.activateIgnoringOtherApps();
    EXPECT_TRUE(becomesActive(canvas.get()));

    canvas->hide();
    EXPECT_EQ(policy.frontWindow(), settings.get());
    settings->hide();
    EXPECT_EQ(policy.frontWindow(), nullptr);
}

} // namespace
} // namespace orvane
