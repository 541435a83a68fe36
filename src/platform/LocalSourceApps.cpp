#include "platform/LocalSourceApps.h"

#include "platform/Replaceable.h"

#include <algorithm>

namespace orvane {

namespace {

class LinuxSourceApps final : public LocalSourceApps {
public:
    bool isPresent(const QString& sourceKey) const override
    {
        static const QString absent[] = {QStringLiteral("imessage"), QStringLiteral("whatsapp"),
                                         QStringLiteral("ios_calls"), QStringLiteral("contacts"),
                                         QStringLiteral("safari")};
        return std::find(std::begin(absent), std::end(absent), sourceKey) == std::end(absent);
    }
};

Replaceable<LocalSourceApps>& installedSourceApps()
{
    static Replaceable<LocalSourceApps> apps(&LocalSourceApps::live);
    return apps;
}

} // namespace

std::shared_ptr<LocalSourceApps> LocalSourceApps::live()
{
    static const auto apps = std::make_shared<LinuxSourceApps>();
    return apps;
}

std::shared_ptr<LocalSourceApps> LocalSourceApps::current()
{
    return installedSourceApps().get();
}

std::shared_ptr<LocalSourceApps> LocalSourceApps::setCurrent(std::shared_ptr<LocalSourceApps> apps)
{
    return installedSourceApps().replace(std::move(apps));
}

} // namespace orvane
