/*
 * Tells whether the app or store a source reads can be used on this desktop. Sources that read
 * another desktop's app are absent, contacts follow the address book's authorization, and the
 * remaining keys count as present. The live object has no state and is shared; current() returns
 * it until setCurrent() installs another.
 */
#include "platform/LocalSourceApps.h"

#include "platform/Contacts.h"
#include "platform/Replaceable.h"
#include "platform/core/OtherDesktopSources.h"

namespace orvane {

namespace {

class LinuxSourceApps final : public LocalSourceApps {
public:
    bool isPresent(const QString& sourceKey) const override
    {
        if (readsAnotherDesktopsApp(sourceKey))
            return false;
        // The address book is this desktop's own (Evolution Data Server), as the drafts and the Me card read it.
        if (sourceKey == QLatin1String("contacts"))
            return Contacts::current()->authorizationStatus() == ContactsAuthorizationStatus::authorized;
        // An unknown key ends up here too, so it counts as present.
        return true;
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
