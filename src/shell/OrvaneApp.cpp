/*
 * Ties together the parts of a running copy: the delegate, the status item with its panel, the
 * settings window, the server that other copies talk to and the quit signals. The constructor
 * wires the delegate, item and settings maker, and launch() later shows the item. A copy in a
 * transient location gets no status item, and later uses of the item test for that. Engine changes
 * are reduced to a few inputs for the item, while keyring and application events go to the
 * delegate. Listening for other copies and catching quit signals are separate steps the
 * constructor does not take.
 */
#include "shell/OrvaneApp.h"

#include "engine/EngineClient.h"
#include "foundation/log/Log.h"
#include "platform/InstalledCopy.h"
#include "platform/InstanceChannel.h"
#include "platform/core/Keychain.h"
#include "platform/core/KeychainQueue.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/WindowPlacement.h"
#include "settings/SettingsWindowOpener.h"
#include "shell/MenuBarView.h"
#include "shell/SettingsWindow.h"
#include "shell/ShellLog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {

namespace {

// The handler writes to end 1 and the event loop reads end 0. They are global because a signal
// handler receives nothing but the signal number. A descriptor of 0 or more in the first slot also
// marks the pair as made.
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    // The value carries no meaning; its arrival is the message. A write that fails because the
    // buffer is full loses nothing, since earlier bytes are still waiting to wake the loop.
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

OrvaneApp::OrvaneApp(ShellServices services, std::shared_ptr<Defaults> defaults, std::shared_ptr<Scheduler> scheduler,
                     bool trayAvailable, EngineClient* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_scheduler(scheduler)
{
    // Has to be read before `services` is moved into the delegate.
    const QString bundlePath = services.bundlePath();
    m_delegate = std::make_unique<AppDelegate>(std::move(services), std::move(defaults), std::move(scheduler),
                                               ActivationPolicy::shared());
    if (!isRunningFromTransientLocation(bundlePath)) {
        m_statusItem = std::make_unique<StatusItemHost>(trayAvailable);
        m_statusItem->setPanelView([this] {
            // Without an engine passed in, the panel falls back to the shared client.
            EngineClient& client = m_engine ? *m_engine : EngineClient::shared();
            return new MenuBarView(MenuBarView::Deps::live(client, *m_delegate, [this] { showSettings(); }));
        });
        // The Settings scene: a window of the settings view's fixed size, made when first opened.
        setSettingsWindowMaker(this, [this] { return ensureSettingsWindow(); });
        if (engine) {
            // The signal reports later changes only, so the present state is pushed once by hand.
            // This happens just for an engine that was passed in; the shared client is not
            // observed here.
            m_statusItem->setInputs(statusItemInputs(*engine));
            connect(engine, &EngineClient::changed, this, [this] {
                if (m_engine && m_statusItem)
                    m_statusItem->setInputs(statusItemInputs(*m_engine));
            });
        }
    }

    // Every keyring call goes through the keychain thread: one left on the GUI thread is refused, never frozen on.
    Keychain::refuseGuiThreadCalls(true);
    connect(&KeychainQueue::shared(), &KeychainQueue::reopened, this, [this] { m_delegate->keyringReopened(); });

    if (qApp) {
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                m_delegate->applicationDidBecomeActive();
        });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_delegate->applicationWillTerminate(); });
    }
}

OrvaneApp::~OrvaneApp()
{
    // Deleted by hand while the delegate it was made with is still alive, since members are
    // destroyed only after this body ends.
    delete m_settingsWindow.data();
    Keychain::refuseGuiThreadCalls(false);
}

StatusItemInputs OrvaneApp::statusItemInputs(const EngineClient& engine)
{
    const EngineState& state = engine.engineState();
    StatusItemInputs inputs;
    if (state.isError())
        inputs.engineState = EngineStateKind::error;
    else if (state.isStarting())
        inputs.engineState = EngineStateKind::starting;
    else if (state.isRunning())
        inputs.engineState = EngineStateKind::running;
    else
        inputs.engineState = EngineStateKind::offline;
    // One waiting card of either kind is enough.
    inputs.hasPendingCards = !engine.pendingRestockCards().isEmpty() || !engine.pendingRackCards().isEmpty();
    return inputs;
}

bool OrvaneApp::listenForOtherCopies()
{
    const std::optional<QString> folder = InstanceChannel::directory();
    if (!folder) {
        qCWarning(lcSingleInstance, "no private folder for the running copies; other copies cannot reach this one");
        return false;
    }
    // A repeated call replaces the earlier server; on the first one the pointer is null and the
    // delete does nothing.
    delete m_instanceServer;
    m_instanceServer = new InstanceServer(&InstanceServer::peerUid, m_scheduler, this);
    connect(m_instanceServer, &InstanceServer::messageReceived, this,
            [this](const InstanceMessage& message, std::optional<std::chrono::milliseconds> senderAge) {
                if (message.kind == InstanceMessage::Kind::open) {
                    m_delegate->openURLs(message.urls, senderAge);
                    emit urlsFromAnotherCopyHandled();
                } else {
                    // Any kind other than `open` is treated as a request to come to the front
                    // again.
                    reopen();
                }
            });
    connect(m_instanceServer, &InstanceServer::peerRefused, this, [](const QString& reason) {
        qCWarning(lcSingleInstance, "refused a message from another copy: %s", qUtf8Printable(reason));
    });
    return m_instanceServer->listen(*folder, qint32(QCoreApplication::applicationPid()));
}

// The item is shown before the delegate is told that launching has finished, and the delegate is
// told even when nothing is shown.
void OrvaneApp::launch()
{
    // A copy that handed its URLs to an older one is on its way out: nothing of it shows.
    if (m_statusItem && !m_delegate->handingOff()) {
        m_statusItem->show();
        emit statusItemShown();
    }
    m_delegate->applicationDidFinishLaunching();
}

void OrvaneApp::reopen()
{
    // The panel opens by itself only where the item does not use the tray; the delegate hears of
    // the reopening in either case.
    if (m_statusItem && !m_statusItem->usesTray() && !m_delegate->handingOff())
        m_statusItem->showPanel();
    m_delegate->applicationShouldHandleReopen(anyApplicationWindowOpen());
}

// Makes the window on first request and reuses it afterwards. Returns null when there is neither a
// window nor a status item, and showSettings() then does nothing.
QWidget* OrvaneApp::ensureSettingsWindow()
{
    if (!m_settingsWindow && m_statusItem)
        m_settingsWindow = makeSettingsWindow(m_engine ? *m_engine : EngineClient::shared(), m_delegate.get());
    return m_settingsWindow;
}

void OrvaneApp::showSettings()
{
    if (QWidget* window = ensureSettingsWindow())
        presentWindow(window);
}

// Turns SIGTERM and SIGINT into an ordinary quit on the event loop. The application object must
// exist by now, as it owns the notifier. A call after the pair is made returns true at once.
bool OrvaneApp::installQuitSignalHandlers()
{
    if (g_signalPipe[0] >= 0)
        return true;
    // Close-on-exec keeps programs started from here from inheriting the pair. The write end is
    // then made non-blocking, so the handler cannot hang on a full buffer.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    ::fcntl(g_signalPipe[1], F_SETFL, ::fcntl(g_signalPipe[1], F_GETFL) | O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        // One byte is taken per activation; the notifier fires again while more are waiting.
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        quitApplication();
    });
    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls that support it resume after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace orvane
