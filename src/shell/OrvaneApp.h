#pragma once

#include "shell/AppDelegate.h"
#include "shell/StatusItem.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace orvane {

class EngineClient;
class InstanceServer;

// The application object: creates the delegate and, outside a transient copy, the menu-bar item;
// the Settings window is made when first opened. Wires the application's activation, termination and SIGTERM/SIGINT to
// the delegate's passes, and redraws the status item on every change of `engine`.
class OrvaneApp : public QObject {
    Q_OBJECT

public:
    OrvaneApp(ShellServices services, std::shared_ptr<Defaults> defaults, std::shared_ptr<Scheduler> scheduler,
              bool trayAvailable, EngineClient* engine = nullptr, QObject* parent = nullptr);
    ~OrvaneApp() override;

    AppDelegate& appDelegate() { return *m_delegate; }
    // Absent in a transient copy.
    StatusItemHost* statusItem() const { return m_statusItem.get(); }
    // Holds the SettingsView; absent in a transient copy and until the window is first opened.
    QWidget* settingsWindow() const { return m_settingsWindow; }
    // The Settings window, made now when it was not yet; null in a transient copy.
    QWidget* ensureSettingsWindow();

    // What the status item shows for `engine`'s published state.
    static StatusItemInputs statusItemInputs(const EngineClient& engine);

    // Listens for the other copies of this user: URLs they hand over go to the URL handler, a
    // reopen request to the reopen pass. False when the private channel cannot be set up.
    bool listenForOtherCopies();

    // Shows the menu-bar item and runs the launch sequence.
    void launch();
    // Reopen: the delegate's pass, and the panel window where there is no tray.
    void reopen();
    void showSettings();

    // SIGTERM and SIGINT end every event loop, a modal alert's too, so the application quits at once and its
    // termination pass runs. Call once, early.
    static bool installQuitSignalHandlers();

signals:
    // The menu-bar item is on screen (start-up timing).
    void statusItemShown();
    // URLs from another copy were handled (start-up timing).
    void urlsFromAnotherCopyHandled();

private:
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<StatusItemHost> m_statusItem;
    QPointer<EngineClient> m_engine;
    QPointer<QWidget> m_settingsWindow;
    std::shared_ptr<Scheduler> m_scheduler;
    InstanceServer* m_instanceServer = nullptr;
};

} // namespace orvane
