#pragma once

#include "engine/EngineStatus.h"
#include "foundation/time/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class AppActions;
class EngineClient;
class IdleUpdateInstall;
class Updater;

// The About page's state: the versions, the update row and the diagnostics copy. Lives as long as the
// page; a page shown again after another one starts from a new model. GUI thread only.
class AboutTabModel : public QObject {
    Q_OBJECT
public:
    struct Deps {
        // GET "/version"; none for any failure. May answer on any thread.
        std::function<void(std::function<void(std::optional<VersionInfo>)>)> fetchVersion;
        std::function<std::optional<QString>()> agentVersion;
        // Builds one diagnostics report and puts it on the pasteboard; then `copied`, on any thread.
        std::function<void(std::function<void()> copied)> copyReport;
        IdleUpdateInstall* updates = nullptr;
        // None when there is no application delegate or it holds no updater.
        std::shared_ptr<Updater> updater;
        std::shared_ptr<Scheduler> scheduler;
        QString appShortVersion;
        QString appBuildNumber;
        QString systemName;    // the OS row's title
        QString systemVersion; // the OS row's value

        static Deps live();
        static Deps live(EngineClient& engine, AppActions* appDelegate);
    };

    static constexpr double kCopiedSeconds = 2.0;

    explicit AboutTabModel(Deps deps, QObject* parent = nullptr);

    const std::optional<VersionInfo>& serverVersion() const { return m_serverVersion; }
    bool serverChecked() const { return m_serverChecked; }
    const std::optional<QString>& agentVersion() const { return m_agentVersion; }
    bool copied() const { return m_copied; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    // Whether this build can update itself at all (an updater with a configured source).
    bool hasUpdateSource() const;
    std::optional<QString> waitingVersion() const;

    QString appVersionText() const;
    QString agentVersionText() const;
    QString serverVersionText() const { return serverVersionText(m_serverChecked, m_serverVersion); }
    static QString serverVersionText(bool checked, const std::optional<VersionInfo>& version);
    const QString& systemName() const { return m_deps.systemName; }
    const QString& systemVersion() const { return m_deps.systemVersion; }

    // Every appearance of the page: reads the agent version, probes the server and follows the
    // updater's can-check flag.
    void appeared();
    void refreshVersions();
    void checkForUpdates();
    void installUpdate();
    void copyDiagnostics();

signals:
    void changed();

private:
    void watchUpdater();
    void setCanCheckForUpdates(bool canCheck);

    Deps m_deps;
    std::optional<VersionInfo> m_serverVersion;
    bool m_serverChecked = false;
    std::optional<QString> m_agentVersion;
    bool m_copied = false;
    bool m_canCheckForUpdates = true;
    bool m_watchingUpdater = false;
};

} // namespace orvane
