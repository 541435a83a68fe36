/*
 * Looks for a subfolder of the resource bundle on disk. The overload with explicit paths makes the
 * decision, and the one-argument overload hands it the running program's own paths.
 */
#include "uikit/ResourceBundle.h"

#include "platform/core/Bundle.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace orvane {

std::optional<QString> resourceBundleFolder(const QString& folder, const QString& resourcesPath,
                                            const QString& bundlePath, const QString& executableDir)
{
    const auto folderOf = [&](const QString& resourceBundle) -> std::optional<QString> {
        const QString path = resourceBundle + u'/' + folder;
        if (QFileInfo(path).isDir())
            return path;
        return std::nullopt;
    };
    const QString name = QStringLiteral("Orvane_Orvane.bundle");
    if (!resourcesPath.isEmpty() && QFileInfo(resourcesPath).isDir()) {
        const QString inResources = resourcesPath + u'/' + name;
        // A bundle found here settles the answer: if it lacks the folder, the result is absent and
        // the place beside the executable is not tried.
        if (QFileInfo(inResources).isDir())
            return folderOf(inResources);
    }
    if (QFileInfo(bundlePath).suffix() == u"app")
        return std::nullopt;
    if (executableDir.isEmpty())
        return std::nullopt;
    const QString beside = executableDir + u'/' + name;
    if (QFileInfo(beside).isDir())
        return folderOf(beside);
    return std::nullopt;
}

std::optional<QString> resourceBundleFolder(const QString& folder)
{
    const Bundle& bundle = Bundle::main();
    // Without an application object the directory stays empty, which ends the fallback before it
    // builds a path from it.
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const bool hasBundle = !bundle.bundlePath().isEmpty();
    return resourceBundleFolder(folder, hasBundle ? bundle.resourcesPath() : QString(),
                                hasBundle ? bundle.bundlePath() : exeDir, exeDir);
}

} // namespace orvane
