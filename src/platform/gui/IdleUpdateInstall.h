#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/time/Scheduler.h"

namespace orvane {

class Clock;
class IdleSignals;

// Holds a downloaded update and installs it when the user will not be disturbed: no window open
// and the app not in front, or, after an hour, when the user is away.
class IdleUpdateInstall : public QObject {
    Q_OBJECT
public:
    struct WindowState {
        QString className;
        bool titled = false;
        bool visible = false;
        bool minimized = false;
        QSize size;
        QString title;
    };

    struct Verdict {
        enum class Kind { install, wait };
        Kind kind = Kind::wait;
        QString reason;
        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    struct Deps {
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<Clock> clock; // wall time and uptime (stops while the machine sleeps)
        std::shared_ptr<IdleSignals> idle;
        std::function<QList<WindowState>()> windows; // the app's windows, in window order
        std::function<bool()> appActive;
        static Deps live();
    };

    static constexpr int kCheckIntervalSeconds = 60;
    static constexpr double kAwayAfterHeldSeconds = 3600;
    static constexpr double kIdleAwaySeconds = 600;
    static constexpr double kLockedIdleAwaySeconds = 60;
    static constexpr double kSleepDetectSeconds = 5;

    static IdleUpdateInstall& shared();

    explicit IdleUpdateInstall(Deps deps, QObject* parent = nullptr);
    ~IdleUpdateInstall() override;

    std::optional<QString> waitingVersion() const { return m_waitingVersion; }
    bool autoInstallTried() const { return m_autoInstallTried; }
    std::optional<double> heldSinceSeconds() const { return m_heldSince; }
    bool isTimerRunning() const { return m_timer.isActive(); }

    void hold(const QString& version, std::function<void()> install);
    void release();
    void evaluate();
    void installNow(const QString& reason);
    void startObserving();

    static Verdict verdict(bool appActive, const QList<WindowState>& windows, bool displayAsleep, bool screenLocked,
                           double heldFor, double idleFor);

    // The application's top-level windows as records.
    static QList<WindowState> currentWindowStates();

signals:
    void changed();

private:
    void setWaitingVersion(std::optional<QString> v);
    QString versionText() const;

    struct Check {
        double wall = 0;   // seconds since 1970
        double uptime = 0; // seconds
    };

    Deps m_deps;
    std::optional<QString> m_waitingVersion;
    std::function<void()> m_install;
    std::optional<double> m_heldSince; // seconds since 1970
    TimerHandle m_timer;
    std::optional<Check> m_lastCheck;
    bool m_observing = false;
    bool m_autoInstallTried = false;
    std::optional<QString> m_lastWait;
};

} // namespace orvane
