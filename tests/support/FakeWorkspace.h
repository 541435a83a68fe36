#pragma once

#include "platform/gui/Workspace.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <mutex>

namespace orvane {

// Records the URLs handed to the desktop and answers with `succeeds`. Install it for a test with
// FakeWorkspace::Installed (restores the previous workspace when it goes).
class FakeWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override
    {
        std::lock_guard lock(m_mutex);
        m_opened.append(url);
        return succeeds;
    }

    QList<QUrl> opened() const
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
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
};

} // namespace orvane
