/*
 * Judges by path whether a bundle runs from a passing place, and whether another bundle may be
 * opened instead of it. The second test goes through paths, identifier, executable and signatures
 * in turn, and the first failure ends it.
 */
#include "platform/InstalledCopy.h"

#include "platform/CodeTrust.h"
#include "platform/core/Bundle.h"

#include <QDir>
#include <QFileInfo>

namespace orvane {

bool isRunningFromTransientLocation(const QString& path)
{
    // Build folders are tested first so that they win over the volume rule:
    // /Volumes/Work/.build/App.app is not transient, /Volumes/Work/App.app is.
    if (path.contains(QLatin1String("/.build/")))
        return false;
    if (path.contains(QLatin1String("/DerivedData/")))
        return false;
    if (path.startsWith(QLatin1String("/Volumes/")))
        return true;
    return path.contains(QLatin1String("/AppTranslocation/"));
}

const QStringList& installedCopyCandidates()
{
    static const QStringList candidates{QStringLiteral("/Applications/Nembry.app"),
                                        QStringLiteral("/Applications/Orvane.app")};
    return candidates;
}

bool isTrustedInstalledCopy(const QString& candidatePath, const QString& runningBundlePath, CodeTrust& trust)
{
    if (QDir::cleanPath(candidatePath) == QDir::cleanPath(runningBundlePath))
        return false;

    const Bundle candidate(QDir::cleanPath(candidatePath));
    if (candidate.bundleIdentifier() != QLatin1String(kAppBundleIdentifier))
        return false;

    const auto executable = candidate.executablePath();
    if (!executable)
        return false;
    const QFileInfo exe(*executable);
    if (!exe.exists() || !exe.isExecutable())
        return false;

    // The running copy is checked before its requirement is taken, because that requirement
    // becomes the measure for the candidate.
    if (!trust.checkValidity(runningBundlePath, std::nullopt))
        return false;
    const auto requirement = trust.designatedRequirement(runningBundlePath);
    if (!requirement)
        return false;
    return trust.checkValidity(candidatePath, requirement);
}

} // namespace orvane
