/*
 * Builds the top-level Settings window around a SettingsView.
 */
#include "shell/SettingsWindow.h"

#include "platform/gui/WindowPlacement.h"
#include "settings/SettingsView.h"
#include "shell/AppDelegate.h"
#include "uikit/OVMetrics.h"

#include <QVBoxLayout>
#include <QWidget>

namespace orvane {

QWidget* makeSettingsWindow(EngineClient& engine, AppDelegate* delegate)
{
    // Has no parent and is returned hidden, so the caller owns it and shows it; the layout and the
    // view go with it.
    auto* settings = new QWidget(nullptr, Qt::Window);
    settings->setObjectName(QStringLiteral("orvane.settings"));
    settings->setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(settings);
    // Without margins the view fills the fixed size.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsView(engine, delegate, settings));
    settings->setFixedSize(OVMetrics::settingsWindowSize);
    addCloseKeys(settings, true);
    return settings;
}

} // namespace orvane
