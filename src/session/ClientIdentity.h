#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <utility>

class QNetworkRequest;

namespace orvane {

// What the headers say of the machine, read once from the running system.
struct SystemIdentity {
    int osMajor = 0;
    int osMinor = 0;
    int osPatch = 0;
    QString nodeName; // uname nodename, unchanged (it may contain dots)
    QString machine;  // uname machine: the hardware architecture

    static SystemIdentity live();
};

// The four headers that tell the server which build, system and machine it talks to.
struct ClientIdentity {
    QString appShortVersion; // CFBundleShortVersionString, or "0.0.0"
    QString appBuildNumber;  // CFBundleVersion, or "0"
    QString clientVersion;   // "<short>+<build>"
    QString clientPlatform;  // "<platform>/<major>.<minor>.<patch>"
    QString clientID;        // "<node name>-<machine>"
    QString clientUserAgent; // "Nembry/<short> (<Platform>)"

    // Header name → value, in a fixed order.
    QList<std::pair<QByteArray, QByteArray>> clientIdentityHeaders() const;

    // `info` is an Info.plist dictionary; a key that is missing or not a string takes its default.
    static ClientIdentity from(const QVariantMap& info, const SystemIdentity& system);
};

// The running platform as people name it: "Linux" here, "macOS" on a Mac.
QString platformDisplayName();

// Computed once per process from the main bundle and the running system.
const ClientIdentity& clientIdentity();

// Sets the four headers with set-value semantics, so applying twice leaves one value of each.
void applyClientIdentityHeaders(QNetworkRequest& request);
void applyClientIdentityHeaders(QNetworkRequest& request, const ClientIdentity& identity);

// Header names a call's extra headers may not set (compared in lower case): the pipeline's own.
bool isProtectedHeader(const QString& name);

// Sets a call's extra headers, skipping protected names, so the identity headers, "Content-Type"
// and the bearer token are always the pipeline's.
void applyHeaders(QNetworkRequest& request, const QMap<QString, QString>& headers);

} // namespace orvane
