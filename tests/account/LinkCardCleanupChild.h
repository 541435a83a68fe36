#pragma once

#include "BuildPaths.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvane {

inline QString linkCardCleanupHelperPath()
{
    return buildBinaryDir() + QStringLiteral("/tests/link_card_cleanup_helper");
}

// What a crash inside a cleanup leaves: a second process starts one and is killed as soon as its
// pending marker is written. False when the helper did not get that far.
inline bool killLinkCardCleanupAfterPendingMarker(const QString& home, const QString& userID)
{
    QProcess child;
    child.start(linkCardCleanupHelperPath(), {QStringLiteral("stop-after-pending"), home, userID});
    while (!child.canReadLine() && child.waitForReadyRead(30000)) {}
    const bool paused = child.readLine().trimmed() == "paused";
    child.kill();
    child.waitForFinished(30000);
    return paused;
}

} // namespace orvane
