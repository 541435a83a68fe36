#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace orvane {

// A private copy of the built bundle for running the real application: every file a hard link
// (a plain copy across file systems), the Info.plist rewritten with the given string values.
// The built bundle stays exactly as the build made it.
class AppBundleCopy {
public:
    // `infoValues`: Info.plist keys whose <string> value is replaced.
    AppBundleCopy(const QString& builtBundle, const QMap<QString, QString>& infoValues);

    bool isValid() const { return m_valid; }
    // ".../Nembry.app"
    QString bundlePath() const { return m_bundle; }
    QString executablePath() const { return m_bundle + QStringLiteral("/Contents/MacOS/Orvane"); }
    QString agentPath() const { return m_bundle + QStringLiteral("/Contents/Resources/agent/orvane-agent"); }

private:
    QTemporaryDir m_dir;
    QString m_bundle;
    bool m_valid = false;
};

// The pid the agent daemon's heartbeat in `configDirectory` names; 0 without a readable heartbeat.
qint32 agentPidFromHeartbeat(const QString& configDirectory);

} // namespace orvane
