/*
 * Decides at launch whether the running bundle must change its name, and carries that out with a
 * way back. relocateIfNeeded() drives it: it settles a mark left by an earlier run, asks plan()
 * for a decision, renames through move(), stores marks for the next process and starts a waiter
 * through relaunch(). The decision and the rename reach the system through Environment and
 * FileManager, whose live() versions bind the real calls. A true result means this process has
 * been told to quit, so the caller must not go on launching.
 */
#include "shell/AppRelocation.h"

#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "platform/LoginItemService.h"
#include "platform/core/Bundle.h"
#include "platform/gui/RelaunchWaiter.h"
#include "shell/AppDelegate.h"
#include "shell/ShellLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::AppRelocation {

namespace {

QString infoText(const QVariantMap& info, const char* key)
{
    const QVariant value = info.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("?");
}

FileManager makeLiveFileManager()
{
    FileManager fm;
    fm.itemExists = [](const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
    };
    fm.isWritable = [](const QString& folder) { return ::access(QFile::encodeName(folder).constData(), W_OK) == 0; };
    fm.moveItem = [](const QString& from, const QString& to) -> std::expected<void, QString> {
        // Never over something that appeared since the plan was made.
        if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                        RENAME_NOREPLACE)
            == 0)
            return {};
        // errno is copied before any further call can overwrite it.
        const int error = errno;
        return std::unexpected(QString::fromLocal8Bit(std::strerror(error)));
    };
    return fm;
}

} // namespace

QString rawValue(Reason reason)
{
    switch (reason) {
    case Reason::notLegacyName:
        return QStringLiteral("notLegacyName");
    case Reason::targetExists:
        return QStringLiteral("targetExists");
    case Reason::parentNotWritable:
        return QStringLiteral("parentNotWritable");
    }
    return {};
}

// Compares against rawValue() so that the spellings live in one place; unknown text gives nullopt.
std::optional<Reason> reasonFromRawValue(const QString& raw)
{
    for (Reason reason : {Reason::notLegacyName, Reason::targetExists, Reason::parentNotWritable}) {
        if (rawValue(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

const FileManager& FileManager::live()
{
    static const FileManager fm = makeLiveFileManager();
    return fm;
}

Environment Environment::live()
{
    Environment env;
    env.isQASidecar = [] { return orvane::isQASidecar(); };
    env.bundlePath = [] { return Bundle::main().bundlePath(); };
    env.defaults = [] { return Defaults::standard(); };
    env.loginItems = [] { return LoginItemService::current(); };
    env.fileManager = FileManager::live();
    env.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    env.currentPid = [] { return ::getpid(); };
    env.relaunch = [](const QString& bundlePath, pid_t pid) { return AppRelocation::relaunch(bundlePath, pid); };
    // Queued, so that quit() runs from the event loop after relocateIfNeeded() has returned. A
    // direct call before the loop has started would have no effect.
    env.terminateApplication = [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return env;
}

Plan plan(const QString& bundlePath, const FileManager& fileManager)
{
    // Cleaning drops a trailing slash: "/opt/Orvane.app/" would otherwise have an empty file name
    // and never match the legacy name.
    const QString standardized = QDir::cleanPath(bundlePath);
    const QFileInfo bundle(standardized);
    if (bundle.fileName() != QLatin1String(kLegacyBundleName))
        return Plan::stay(Reason::notLegacyName);
    const QString parent = bundle.path();
    const QString target = QDir(parent).filePath(QLatin1String(kBundleName));
    // Checked before writability, so a taken name is the reason reported even when the folder is
    // read-only too. For /opt/Orvane.app the path looked at is /opt/Nembry.app.
    if (fileManager.itemExists(target))
        return Plan::stay(Reason::targetExists);
    return fileManager.isWritable(parent) ? Plan::move(target) : Plan::stay(Reason::parentNotWritable);
}

bool move(const QString& from, const QString& to, const FileManager& fileManager)
{
    const auto moved = fileManager.moveItem(from, to);
    if (moved) {
        qCInfo(lcRelocation, "moved %s to %s", qUtf8Printable(from), qUtf8Printable(to));
        return true;
    }
    qCWarning(lcRelocation, "move to %s failed: %s", qUtf8Printable(to), qUtf8Printable(moved.error()));
    return false;
}

bool relaunch(const QString& bundlePath, pid_t waitingFor)
{
    if (RelaunchWaiter::startAfterMove(waitingFor, bundlePath))
        return true;
    qCWarning(lcRelocation, "relaunch from %s failed to start: %s", qUtf8Printable(bundlePath),
              "/bin/sh could not be started");
    return false;
}

std::expected<void, QString> registerLoginItem(LoginItemService& loginItems)
{
    return loginItems.registerItem();
}

void reregisterLoginItemIfMarked(Defaults& defaults, LoginItemService& loginItems)
{
    const QString key = QLatin1String(kRelocationReregistersLoginItemKey);
    if (defaults.boolValue(key) != true)
        return;
    // Cleared before the attempt, so a registration that fails is logged once and not repeated at
    // the next launch.
    defaults.remove(key);
    const auto registered = registerLoginItem(loginItems);
    if (registered)
        qCInfo(lcRelocation, "login item registered again from the new path");
    else
        qCWarning(lcRelocation, "login item registration after the move failed: %s",
                  qUtf8Printable(registered.error()));
}

QString versionDescription(const QString& bundlePath)
{
    const Bundle bundle(bundlePath);
    if (!bundle.isValid())
        return QStringLiteral("unreadable");
    return infoText(bundle.info(), "CFBundleShortVersionString") + QStringLiteral(" (")
           + infoText(bundle.info(), "CFBundleVersion") + u')';
}

bool relocateIfNeeded(LaunchReason launchReason, AppDelegate& delegate, const Environment& env)
{
    if (env.isQASidecar())
        return false;
    const std::shared_ptr<Defaults> defaults = env.defaults();
    const std::shared_ptr<LoginItemService> loginItems = env.loginItems();
    // Must come before the plan: the copy started under the new name gets a stay plan and returns
    // below, and it is the one that finds the mark.
    reregisterLoginItemIfMarked(*defaults, *loginItems);

    const QString bundlePath = env.bundlePath();
    const Plan decided = plan(bundlePath, env.fileManager);
    if (decided.kind == Plan::Kind::stay) {
        // A bundle under any other name is the ordinary case and is not logged.
        if (decided.reason != Reason::notLegacyName)
            qCInfo(lcRelocation, "staying at %s: %s", qUtf8Printable(bundlePath),
                   qUtf8Printable(rawValue(decided.reason)));
        if (decided.reason == Reason::targetExists) {
            const QString target = QDir(QFileInfo(QDir::cleanPath(bundlePath)).path())
                                       .filePath(QLatin1String(kBundleName));
            qCInfo(lcRelocation, "%s is %s; this copy is %s", kBundleName, qUtf8Printable(versionDescription(target)),
                   qUtf8Printable(versionDescription(bundlePath)));
        }
        return false;
    }

    // Asked before the rename, so the answer describes the login item as it was while the bundle
    // still had its old name.
    const bool loginItemWasEnabled = loginItems->isEnabled();
    if (!move(bundlePath, decided.to, env.fileManager))
        return false;
    const QString reregisterKey = QLatin1String(kRelocationReregistersLoginItemKey);
    const QString markKey = QLatin1String(kUpdateRelaunchMarkedAtKey);
    // The marks are stored only once the rename has succeeded and before the waiter starts, so the
    // next process can find them. A launch by the user leaves no time mark; any other reason
    // stores the current time in seconds.
    if (loginItemWasEnabled)
        defaults->setBool(reregisterKey, true);
    if (launchReason != LaunchReason::user)
        defaults->setDouble(markKey, env.now());

    // The waiter is given this process's id and holds back until it has gone, so it has to be
    // started before the quit is requested.
    if (env.relaunch(decided.to, env.currentPid())) {
        delegate.setHandingOff(true);
        env.terminateApplication();
        return true;
    }

    // No waiter started, so the marks meant for the next process are withdrawn and the rename is
    // undone. With the old name back, false lets this launch carry on in place.
    defaults->remove(reregisterKey);
    defaults->remove(markKey);
    if (move(decided.to, bundlePath, env.fileManager))
        return false;
    // The bundle now sits under the new name while this process was started from the old one, so
    // it quits instead of running on from a path that is gone. True is returned here too, although
    // no new copy is on its way.
    qCCritical(lcRelocation, "could not move %s back; quitting", qUtf8Printable(decided.to));
    delegate.setHandingOff(true);
    env.terminateApplication();
    return true;
}

} // namespace orvane::AppRelocation
