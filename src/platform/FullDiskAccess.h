#pragma once

#include <QString>

#include <memory>

namespace orvane {

// Whether this process may read the user's protected message, browser and mail stores.
class FullDiskAccess {
public:
    virtual ~FullDiskAccess() = default;

    // `home`: the user's home folder.
    virtual bool isGranted(const QString& home) = 0;
    // Whether this system guards those stores at all; without a gate there is nothing for the user to allow.
    virtual bool isGated() const { return true; }

    // Linux has no such gate: always granted.
    static std::shared_ptr<FullDiskAccess> live();
    static std::shared_ptr<FullDiskAccess> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<FullDiskAccess> setCurrent(std::shared_ptr<FullDiskAccess> access);

    // The test of a system that guards those stores: one of them opens for reading, or one of their
    // folders lists. Opens and closes at most one file; never reports an error.
    static bool probeProtectedStores(const QString& home);
};

} // namespace orvane
