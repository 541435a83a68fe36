#pragma once

class QWidget;

namespace orvane {

class AppDelegate;
class EngineClient;

// The Settings window, made once when first opened and shown again each time: the settings view at its fixed size,
// named "orvane.settings". It closes with Ctrl+W and with Escape.
QWidget* makeSettingsWindow(EngineClient& engine, AppDelegate* delegate);

} // namespace orvane
