#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

class CodeTrust;

// The identifier another installed copy must carry (a literal, not the running bundle's).
inline constexpr const char* kAppBundleIdentifier = "com.orvane.app";

// True for a bundle on a mounted volume or a translocated copy; build folders never count.
bool isRunningFromTransientLocation(const QString& bundlePath);

// Where an installed copy may be, in the order the install prompt tries them.
const QStringList& installedCopyCandidates();

// Another copy of this application, fit to be opened in place of the running one: not the running
// bundle itself, our identifier, an executable for this user, and (through `trust`) both copies
// validly signed with the candidate satisfying the running copy's designated requirement.
bool isTrustedInstalledCopy(const QString& candidatePath, const QString& runningBundlePath, CodeTrust& trust);

} // namespace orvane
