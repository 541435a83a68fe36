#pragma once

#include "platform/LocalSourceApps.h"

#include <QSet>

#include <memory>

namespace orvane {

// A system that has every source's app except those listed as absent. Install it for a test with
// FakeLocalSourceApps::Installed (restores the previous one when it goes).
class FakeLocalSourceApps final : public LocalSourceApps {
public:
    QSet<QString> absent;

    bool isPresent(const QString& sourceKey) const override { return !absent.contains(sourceKey); }

    struct Installed {
        std::shared_ptr<FakeLocalSourceApps> fake = std::make_shared<FakeLocalSourceApps>();
        std::shared_ptr<LocalSourceApps> previous = LocalSourceApps::setCurrent(fake);
        ~Installed() { LocalSourceApps::setCurrent(previous); }
    };
};

} // namespace orvane
