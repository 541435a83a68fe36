/*
 * Builds a runnable copy of an application bundle in a temporary folder and changes chosen
 * Info.plist values in it. The tree is linked first, then the plist is edited as text and put in
 * place of its link. A separate helper reads the agent's process id from its heartbeat file.
 */
#include "AppBundleCopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <unistd.h>

namespace orvane {

namespace {

bool linkOrCopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QFileInfo info = it.fileInfo();
        // Expects `from` without a trailing slash: what is cut off then starts with one, as in
        // "/Contents/Info.plist", and can be appended to `to`.
        const QString target = to + source.mid(from.size());
        // isDir() follows symbolic links, so the second test keeps a link to a folder from being
        // recreated as a real, empty folder.
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir().mkpath(target))
                return false;
            continue;
        }
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0
            && !QFile::copy(source, target))
            return false;
    }
    return true;
}

} // namespace

AppBundleCopy::AppBundleCopy(const QString& builtBundle, const QMap<QString, QString>& infoValues)
{
    if (!m_dir.isValid())
        return;
    m_bundle = m_dir.filePath(QFileInfo(builtBundle).fileName());
    if (!linkOrCopyTree(builtBundle, m_bundle))
        return;

    const QString plistPath = m_bundle + QStringLiteral("/Contents/Info.plist");
    QFile original(builtBundle + QStringLiteral("/Contents/Info.plist"));
    if (!original.open(QIODevice::ReadOnly))
        return;
    QString plist = QString::fromUtf8(original.readAll());
    for (auto it = infoValues.begin(); it != infoValues.end(); ++it) {
        // The key is escaped because a dot in it would match any character. A key that the plist
        // lacks, or whose value is not a string, changes nothing and is not reported.
        const QRegularExpression entry(
            QStringLiteral("(<key>%1</key>\\s*<string>)[^<]*(</string>)").arg(QRegularExpression::escape(it.key())));
        QString value = it.value().toHtmlEscaped();
        // Backslashes are doubled because the replacement text reads a backslash and digit as a
        // captured group.
        plist.replace(entry,
                      QStringLiteral("\\1") + value.replace(u'\\', QStringLiteral("\\\\")) + QStringLiteral("\\2"));
    }
    // The linked plist is replaced, never written through: the built one shares its inode.
    QFile::remove(plistPath);
    QFile out(plistPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(plist.toUtf8()) < 0)
        return;
    // Set only at the very end, so each early return above leaves the copy marked invalid.
    m_valid = true;
}

qint32 agentPidFromHeartbeat(const QString& configDirectory)
{
    QFile file(configDirectory + QStringLiteral("/agent_heartbeat.json"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Broken JSON or a missing `pid` also ends up as 0.
    return qint32(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("pid")).toInteger());
}

} // namespace orvane
