#include "platform/gui/Workspace.h"

#include "platform/Replaceable.h"

#include <QDesktopServices>

namespace orvane {

namespace {

class DesktopWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

Replaceable<Workspace>& installed()
{
    static Replaceable<Workspace> workspace(&Workspace::live);
    return workspace;
}

} // namespace

std::shared_ptr<Workspace> Workspace::live()
{
    static const std::shared_ptr<Workspace> desktop = std::make_shared<DesktopWorkspace>();
    return desktop;
}

std::shared_ptr<Workspace> Workspace::current()
{
    return installed().get();
}

std::shared_ptr<Workspace> Workspace::setCurrent(std::shared_ptr<Workspace> workspace)
{
    return installed().replace(std::move(workspace));
}

} // namespace orvane
