/*
 * Finds the application icon's PNG for one size by building its path and testing for a regular
 * file; the bundle lookup just supplies the folder.
 */
#include "platform/AppIconFiles.h"

#include "platform/core/Bundle.h"

#include <QFileInfo>

namespace orvane {

std::optional<QString> appIconFile(const QString& folder, int size)
{
    // Size 48 gives "com.orvane.app-48.png"; sizes aren't checked against a list.
    const QString path = folder + QStringLiteral("/%1-%2.png").arg(QLatin1String(kDesktopEntryId)).arg(size);
    if (QFileInfo(path).isFile())
        return path;
    return std::nullopt;
}

std::optional<QString> bundledAppIconFile(int size)
{
    const Bundle& bundle = Bundle::main();
    if (bundle.bundlePath().isEmpty())
        return std::nullopt;
    return appIconFile(
        bundle.resourcesPath() + QStringLiteral("/Orvane_Orvane.bundle/") + QLatin1String(kAppIconFolder), size);
}

} // namespace orvane
