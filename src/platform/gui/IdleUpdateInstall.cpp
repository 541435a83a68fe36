/*
 * Keeps one downloaded update together with the action that installs it, and runs that action once
 * the app seems out of the user's way. hold() stores both, starts a repeating check and evaluates
 * at once; a sleep or lock signal triggers the same evaluation. evaluate() gathers clock, input
 * and window state, lets the static verdict() decide from those values alone, then either logs why
 * it waits or spends the single automatic try of this hold. release() drops the action, which
 * turns later evaluations into no-ops.
 */
#include "platform/gui/IdleUpdateInstall.h"

#include "foundation/time/Clock.h"
#include "platform/IdleSignals.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QWidget>

namespace orvane {

namespace {
// The launch log's category: an update waiting for the app to go idle belongs to the launch story.
Q_LOGGING_CATEGORY(lcUpdateInstall, "com.orvane.Launch")
} // namespace

IdleUpdateInstall::Deps IdleUpdateInstall::Deps::live()
{
    Deps d;
    d.scheduler = Scheduler::live();
    d.clock = Clock::live();
    d.idle = IdleSignals::live();
    d.windows = &IdleUpdateInstall::currentWindowStates;
    d.appActive = [] { return QApplication::activeWindow() != nullptr; };
    return d;
}

IdleUpdateInstall& IdleUpdateInstall::shared()
{
    // The first call has to come once qApp exists: the application object becomes the parent and
    // deletes the instance with itself.
    static IdleUpdateInstall* instance = new IdleUpdateInstall(Deps::live(), qApp);
    return *instance;
}

IdleUpdateInstall::IdleUpdateInstall(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

IdleUpdateInstall::~IdleUpdateInstall() = default;

QString IdleUpdateInstall::versionText() const
{
    return m_waitingVersion.value_or(QStringLiteral("?"));
}

void IdleUpdateInstall::setWaitingVersion(std::optional<QString> v)
{
    if (m_waitingVersion == v)
        return;
    m_waitingVersion = std::move(v);
    emit changed();
}

void IdleUpdateInstall::hold(const QString& version, std::function<void()> install)
{
    // Stored before setWaitingVersion() emits changed(), so a directly connected slot that calls
    // installNow() runs the new action.
    m_install = std::move(install);
    setWaitingVersion(version);
    // A newer version replacing a held one keeps the first start time, so the hour before "away"
    // counts does not begin again.
    if (!m_heldSince)
        m_heldSince = m_deps.clock->nowSeconds();
    m_autoInstallTried = false;
    m_lastWait.reset();
    qCInfo(lcUpdateInstall, "update %s is downloaded and waits to install", qUtf8Printable(version));
    startObserving();
    if (!m_timer.isActive())
        m_timer = m_deps.scheduler->every(std::chrono::seconds(kCheckIntervalSeconds), this, [this] { evaluate(); });
    evaluate();
}

void IdleUpdateInstall::release()
{
    if (!m_install)
        return;
    qCInfo(lcUpdateInstall, "update %s is no longer held", qUtf8Printable(versionText()));
    m_timer.cancel();
    m_timer = {};
    m_install = nullptr;
    m_heldSince.reset();
    setWaitingVersion(std::nullopt);
}

void IdleUpdateInstall::startObserving()
{
    // The connection outlives release(), so a second hold must not add another, or one lock would
    // evaluate twice.
    if (m_observing)
        return;
    m_observing = true;
    if (m_deps.idle)
        connect(m_deps.idle.get(), &IdleSignals::screensSleptOrLocked, this, &IdleUpdateInstall::evaluate,
                Qt::QueuedConnection);
}

void IdleUpdateInstall::evaluate()
{
    if (!m_install || m_autoInstallTried || !m_heldSince)
        return;

    const double now = m_deps.clock->nowSeconds();
    const double uptime = std::chrono::duration<double>(m_deps.clock->uptime()).count();
    const Check check{now, uptime};

    // Wall time that ran ahead of uptime means the machine slept (or the clock jumped): decide next time.
    if (m_lastCheck && (now - m_lastCheck->wall) - (uptime - m_lastCheck->uptime) > kSleepDetectSeconds) {
        // Example: wall time moved 3600 s and uptime 60 s since the last check, a gap of 3540 s,
        // over the limit of 5. Storing this check as the new baseline lets the next one decide.
        m_lastCheck = check;
        return;
    }

    const QList<WindowState> windows = m_deps.windows ? m_deps.windows() : QList<WindowState>{};
    // Without an idle source the user counts as present, which leaves the window rules as the one
    // way to install.
    const double idleFor = m_deps.idle ? m_deps.idle->secondsSinceLastInput() : 0.0;
    const bool locked = m_deps.idle && m_deps.idle->screenLocked();
    const bool active = m_deps.appActive && m_deps.appActive();
    const bool asleep = m_deps.idle && m_deps.idle->displayAsleep();
    const Verdict v = verdict(active, windows, asleep, locked, now - *m_heldSince, idleFor);

    if (v.kind == Verdict::Kind::wait) {
        if (m_lastWait != v.reason) {
            m_lastWait = v.reason;
            qCInfo(lcUpdateInstall, "update %s waits: %s", qUtf8Printable(versionText()), qUtf8Printable(v.reason));
        }
        m_lastCheck = check;
        return;
    }

    // Spent before the action runs: if the action calls hold() again, that hold's fresh try and
    // new timer must not be overwritten afterwards.
    m_autoInstallTried = true;
    m_timer.cancel();
    m_timer = {};
    installNow(v.reason);
    m_lastCheck = check;
}

void IdleUpdateInstall::installNow(const QString& reason)
{
    // The action stays stored after it has run, so a further direct call installs again until
    // release().
    if (!m_install)
        return;
    qCInfo(lcUpdateInstall, "installing update %s (%s)", qUtf8Printable(versionText()), qUtf8Printable(reason));
    // Copy first: the action may end the hold.
    const auto install = m_install;
    install();
}

IdleUpdateInstall::Verdict IdleUpdateInstall::verdict(bool appActive, const QList<WindowState>& windows,
                                                      bool displayAsleep, bool screenLocked, double heldFor,
                                                      double idleFor)
{
    // Held for 4000 s, locked and idle for 90 s is away, and installs even with windows open; the
    // same 90 s unlocked with the display on is not, and the windows decide.
    const bool away = idleFor >= kIdleAwaySeconds || displayAsleep
                      || (screenLocked && idleFor >= kLockedIdleAwaySeconds);
    if (heldFor >= kAwayAfterHeldSeconds && away)
        return {Verdict::Kind::install, QStringLiteral("away")};

    for (const WindowState& w : windows) {
        if (w.className.contains(QLatin1String("StatusBar")))
            continue;
        if (!w.titled || w.className.contains(QLatin1String("MenuBar"))) {
            // Small untitled windows do not count: 180x300 is passed over, 200x100 blocks.
            if (w.visible && w.size.width() >= 200 && w.size.height() >= 100)
                return {Verdict::Kind::wait, QStringLiteral("menu-bar dropdown open")};
            continue;
        }
        if (w.visible || w.minimized) {
            const QString name = w.title.isEmpty() ? w.className : w.title;
            return {Verdict::Kind::wait, QStringLiteral("window \"%1\" open").arg(name)};
        }
    }

    if (appActive)
        return {Verdict::Kind::wait, QStringLiteral("app active")};
    return {Verdict::Kind::install, QStringLiteral("idle")};
}

QList<IdleUpdateInstall::WindowState> IdleUpdateInstall::currentWindowStates()
{
    QList<WindowState> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Popup && type != Qt::Tool && type != Qt::Sheet)
            continue;
        WindowState s;
        s.className = QString::fromLatin1(w->metaObject()->className());
        s.titled = (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet)
                   && !w->windowFlags().testFlag(Qt::FramelessWindowHint);
        // Qt reports a minimized window as visible too, hence the two separate flags.
        s.visible = w->isVisible() && !w->isMinimized();
        s.minimized = w->isMinimized();
        s.size = w->frameGeometry().size();
        s.title = w->windowTitle();
        out.append(s);
    }
    return out;
}

} // namespace orvane
