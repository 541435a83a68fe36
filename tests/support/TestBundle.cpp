/*
 * Lays out a small macOS application bundle: the folders, then the property list as hand-built
 * XML, then the executable, named from the same map. A file that cannot be opened is left out and
 * the path is returned all the same.
 */
#include "TestBundle.h"

#include <QDir>
#include <QFile>

namespace orvane {

QString writeTestBundle(const QString& root, const QString& name, const std::optional<QVariantMap>& info,
                        const std::optional<QByteArray>& executableText)
{
    const QString bundle = root + u'/' + name;
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    if (info) {
        QString plist = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>");
        for (auto it = info->cbegin(); it != info->cend(); ++it) {
            // Only an int, such as 7, becomes an integer element; a bool or a qlonglong is written
            // as a string.
            const bool integer = it.value().typeId() == QMetaType::Int;
            // The three-argument arg fills every place in one pass, so a value that itself holds
            // %1 stays as written.
            plist += QStringLiteral("<key>%1</key><%2>%3</%2>")
                         .arg(it.key().toHtmlEscaped(), integer ? QStringLiteral("integer") : QStringLiteral("string"),
                              it.value().toString().toHtmlEscaped());
        }
        plist += QStringLiteral("</dict></plist>\n");
        QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
        if (file.open(QIODevice::WriteOnly))
            file.write(plist.toUtf8());
    }
    if (executableText) {
        // No map or no such key gives an empty name, and the file is then called Orvane.
        const QString executable = info ? info->value(QStringLiteral("CFBundleExecutable")).toString() : QString();
        QFile file(bundle + QStringLiteral("/Contents/MacOS/")
                   + (executable.isEmpty() ? QStringLiteral("Orvane") : executable));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(*executableText);
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        }
    }
    return bundle;
}

} // namespace orvane
