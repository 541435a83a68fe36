#include "shell/SettingsWindow.h"

#include "engine/EngineClient.h"
#include "platform/gui/WindowPlacement.h"

#include "TempHome.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

TEST(SettingsWindow, ClosesWithCtrlWAndWithEscapeFromAnywhereInIt)
{
    TempHome home;
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool fromField;
    };
    const Row rows[] = {
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, false},
        {"Escape", Qt::Key_Escape, {}, false},
        {"Ctrl+W while typing in a field", Qt::Key_W, Qt::ControlModifier, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QWidget> window(makeSettingsWindow(engine, nullptr));
        EXPECT_EQ(window->objectName(), "orvane.settings");
        presentWindow(window.get());
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
        if (row.fromField) {
            auto* field = new QLineEdit(window.get());
            field->show();
            field->setFocus();
        }
        QTest::keyClick(window->windowHandle(), Qt::Key(row.key), row.modifiers);
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->isVisible());
    }
}

} // namespace
} // namespace orvane
