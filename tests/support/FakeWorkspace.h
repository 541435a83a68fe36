#pragma once

#include "platform/gui/Workspace.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>

namespace orvane {

// Records the URLs, applications and programs handed to the desktop and the files revealed, and answers with
// `succeeds`; the running and installed applications are scripted. Install it for a test with
// FakeWorkspace::Installed (restores the previous workspace when it goes).
class FakeWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override
    {
        std::lock_guard lock(m_mutex);
        m_opened.append(url);
        return succeeds;
    }

    bool canOpenUrl(const QUrl& url) override
    {
        std::lock_guard lock(m_mutex);
        return !unopenableSchemes.contains(url.scheme());
    }

    QList<RunningApplication> runningApplications(const QString& bundleIdentifier) override
    {
        std::lock_guard lock(m_mutex);
        return running.value(bundleIdentifier);
    }

    bool activate(const RunningApplication& application) override
    {
        std::lock_guard lock(m_mutex);
        m_activated.append(application);
        return succeeds;
    }

    std::optional<QString> applicationLocation(const QString& bundleIdentifier) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = locations.constFind(bundleIdentifier);
        return it == locations.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }

    bool openApplication(const QString& location) override
    {
        std::lock_guard lock(m_mutex);
        m_openedApplications.append(location);
        return succeeds;
    }

    bool launchDetached(const QString& executablePath, const QStringList& arguments) override
    {
        std::lock_guard lock(m_mutex);
        m_launched.append(QStringList{executablePath} + arguments);
        return succeeds;
    }

    bool revealFile(const QString& path) override
    {
        std::lock_guard lock(m_mutex);
        m_revealed.append(path);
        return succeeds;
    }

    bool revealFiles(const QStringList& paths) override
    {
        std::lock_guard lock(m_mutex);
        m_revealedTogether.append(paths);
        return succeeds;
    }

    QList<QUrl> opened() const
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }
    QList<RunningApplication> activated() const
    {
        std::lock_guard lock(m_mutex);
        return m_activated;
    }
    QStringList openedApplications() const
    {
        std::lock_guard lock(m_mutex);
        return m_openedApplications;
    }

    // Each start as the executable followed by its arguments.
    QList<QStringList> launched() const
    {
        std::lock_guard lock(m_mutex);
        return m_launched;
    }

    QStringList revealed() const
    {
        std::lock_guard lock(m_mutex);
        return m_revealed;
    }
    // Each revealFiles call with its paths.
    QList<QStringList> revealedTogether() const
    {
        std::lock_guard lock(m_mutex);
        return m_revealedTogether;
    }

    bool succeeds = true;
    // URL schemes no program of the desktop opens.
    QSet<QString> unopenableSchemes;
    // Script, set before use: running processes and install locations by bundle identifier.
    QHash<QString, QList<RunningApplication>> running;
    QHash<QString, QString> locations;

    struct Installed {
        std::shared_ptr<FakeWorkspace> fake = std::make_shared<FakeWorkspace>();
        std::shared_ptr<Workspace> previous = Workspace::setCurrent(fake);
        ~Installed() { Workspace::setCurrent(previous); }
    };

private:
    mutable std::mutex m_mutex;
    QList<QUrl> m_opened;
    QList<RunningApplication> m_activated;
    QStringList m_openedApplications;
    QList<QStringList> m_launched;
    QStringList m_revealed;
    QList<QStringList> m_revealedTogether;
};

} // namespace orvane
