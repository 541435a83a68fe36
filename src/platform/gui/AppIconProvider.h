#pragma once

#include <QPixmap>
#include <QString>

#include <memory>
#include <optional>

namespace orvane {

// Where the application of a bundle identifier is installed and what its icon looks like.
class AppIconProvider {
public:
    virtual ~AppIconProvider() = default;

    // The installed application's location, none when it is not installed.
    virtual std::optional<QString> applicationLocation(const QString& bundleIdentifier) = 0;
    // The icon the desktop shows for the file at `path`.
    virtual QPixmap icon(const QString& path) = 0;

    // Linux applications carry no bundle identifiers, so the live provider finds
    // none and callers draw their own symbols.
    static std::shared_ptr<AppIconProvider> live();
};

} // namespace orvane
