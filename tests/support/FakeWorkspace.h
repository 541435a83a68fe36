#pragma once

#include "platform/gui/Workspace.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>

namespace orvane {

// Records the URLs handed to the desktop, the programs started and the files revealed, and
// answers with `succeeds`. Install it for a test with
// FakeWorkspace::Installed (restores the previous workspace when it goes).
class FakeWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override
    {
        std::lock_guard lock(m_mutex);
        m_opened.append(url);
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

    QList<QUrl> opened() const
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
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

    bool succeeds = true;

    struct Installed {
        std::shared_ptr<FakeWorkspace> fake = std::make_shared<FakeWorkspace>();
        std::shared_ptr<Workspace> previous = Workspace::setCurrent(fake);
        ~Installed() { Workspace::setCurrent(previous); }
    };

private:
    mutable std::mutex m_mutex;
    QList<QUrl> m_opened;
    QList<QStringList> m_launched;
    QStringList m_revealed;
};

} // namespace orvane
