/*
 * Finds the application bundle on disk and turns its XML property list into a map of variants. The
 * first call of main() walks up from the executable to the bundle folder, and the constructor
 * reads and parses the list once, so later lookups only touch memory. Parsing is recursive, as a
 * dictionary or array may hold further ones. A missing, unreadable or malformed list leaves the
 * map empty.
 */
#include "platform/core/Bundle.h"

#include "BuildPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace orvane {

namespace {

QVariant readPlistValue(QXmlStreamReader& xml);

QVariantMap readDict(QXmlStreamReader& xml)
{
    QVariantMap out;
    QString key;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"key") {
            key = xml.readElementText();
        } else {
            // Read even when no key came before it, because the reader has to move past the
            // element; such a value is then dropped.
            const QVariant v = readPlistValue(xml);
            if (!key.isNull())
                out.insert(key, v);
            key.clear();
        }
    }
    return out;
}

// Each branch has to consume its element up to the end tag, or the caller's readNextStartElement
// loop would lose its place. An unknown element yields an invalid QVariant.
QVariant readPlistValue(QXmlStreamReader& xml)
{
    const auto name = xml.name();
    if (name == u"string")
        return xml.readElementText();
    if (name == u"true") {
        xml.skipCurrentElement();
        return true;
    }
    if (name == u"false") {
        xml.skipCurrentElement();
        return false;
    }
    if (name == u"integer")
        return xml.readElementText().trimmed().toLongLong();
    if (name == u"real")
        return xml.readElementText().trimmed().toDouble();
    if (name == u"data")
        return QByteArray::fromBase64(xml.readElementText().simplified().toLatin1());
    if (name == u"dict")
        return readDict(xml);
    if (name == u"array") {
        QVariantList list;
        while (xml.readNextStartElement())
            list.append(readPlistValue(xml));
        return list;
    }
    xml.skipCurrentElement();
    return {};
}

QString locateMainBundle()
{
    // …/Nembry.app/Contents/MacOS/<exe> or …/Nembry.app/Contents/Resources/agent/<exe>
    QDir dir(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
    // Four folders are enough for both layouts: from Contents/MacOS the bundle is the third one
    // looked at, from Contents/Resources/agent the fourth.
    for (int i = 0; i < 4 && !dir.isRoot(); ++i) {
        if (dir.dirName().endsWith(QStringLiteral(".app"))
            && QFileInfo::exists(dir.filePath(QStringLiteral("Contents/Info.plist"))))
            return dir.absolutePath();
        if (!dir.cdUp())
            break;
    }
    return buildBundleDir();
}

} // namespace

std::optional<QVariantMap> Bundle::parseInfoPlist(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    while (xml.readNextStartElement()) {
        if (xml.name() == u"plist")
            continue;
        if (xml.name() == u"dict") {
            QVariantMap dict = readDict(xml);
            // A syntax error also ends readDict's loop, so without this check a half-read
            // dictionary would pass for a whole one.
            if (xml.hasError())
                return std::nullopt;
            return dict;
        }
        xml.skipCurrentElement();
    }
    return std::nullopt;
}

const Bundle& Bundle::main()
{
    static const Bundle bundle(locateMainBundle());
    return bundle;
}

Bundle::Bundle(QString bundlePath)
    : m_bundlePath(std::move(bundlePath))
{
    QFile f(infoPlistPath());
    // With an empty path, infoPlistPath() would name /Contents/Info.plist at the file system's
    // root.
    if (!m_bundlePath.isEmpty() && f.open(QIODevice::ReadOnly))
        m_info = parseInfoPlist(f.readAll()).value_or(QVariantMap{});
}

QString Bundle::contentsPath() const
{
    return m_bundlePath + QStringLiteral("/Contents");
}

QString Bundle::executablesPath() const
{
    return contentsPath() + QStringLiteral("/MacOS");
}

QString Bundle::resourcesPath() const
{
    return contentsPath() + QStringLiteral("/Resources");
}

QString Bundle::infoPlistPath() const
{
    return contentsPath() + QStringLiteral("/Info.plist");
}

QVariant Bundle::infoValue(const QString& key) const
{
    return m_info.value(key);
}

std::optional<QString> Bundle::executablePath() const
{
    const auto name = executableName();
    if (!name)
        return std::nullopt;
    return executablesPath() + u'/' + *name;
}

std::optional<QString> Bundle::infoPlistString(const QString& key) const
{
    const QVariant v = m_info.value(key);
    // Checked by type because toString() would also convert numbers and booleans: an integer 5 is
    // absent here, not "5".
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    QString s = v.toString();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

} // namespace orvane
