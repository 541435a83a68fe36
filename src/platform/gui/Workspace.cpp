#include "platform/gui/Workspace.h"

#include <QDesktopServices>

#include <mutex>

namespace orvane {

namespace {

class DesktopWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

std::mutex currentMutex;
std::shared_ptr<Workspace> currentWorkspace;

} // namespace

std::shared_ptr<Workspace> Workspace::live()
{
    static const std::shared_ptr<Workspace> desktop = std::make_shared<DesktopWorkspace>();
    return desktop;
}

std::shared_ptr<Workspace> Workspace::current()
{
    std::lock_guard lock(currentMutex);
    return currentWorkspace ? currentWorkspace : live();
}

std::shared_ptr<Workspace> Workspace::setCurrent(std::shared_ptr<Workspace> workspace)
{
    std::lock_guard lock(currentMutex);
    std::shared_ptr<Workspace> previous = currentWorkspace ? currentWorkspace : live();
    currentWorkspace = std::move(workspace);
    return previous;
}

} // namespace orvane
