#pragma once

#include <QString>

#include <memory>

namespace orvane {

// Whether this system has the app whose own store a source reads. Another desktop's apps (its Messages, Safari and
// call history, WhatsApp's app for that desktop) have no counterpart here, so their sources say they are not
// available on this computer instead of waiting for data that never comes. Contacts are this desktop's address book
// (Evolution Data Server): present while its service can be reached, as for the drafts and the Me card.
class LocalSourceApps {
public:
    virtual ~LocalSourceApps() = default;

    // `sourceKey`: a source's key ("imessage", "safari", "chrome", …). Sources that read no local app are present.
    virtual bool isPresent(const QString& sourceKey) const = 0;

    static std::shared_ptr<LocalSourceApps> live();
    static std::shared_ptr<LocalSourceApps> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<LocalSourceApps> setCurrent(std::shared_ptr<LocalSourceApps> apps);
};

} // namespace orvane
