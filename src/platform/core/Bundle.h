#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace orvane {

// The application bundle (`Nembry.app/Contents/...`) and its Info.plist, read once.
class Bundle {
public:
    // The bundle that holds the running executable; falls back to the build tree's bundle
    // so tests and tools outside the bundle read the same Info.plist.
    static const Bundle& main();

    // A bundle rooted at `bundlePath` (the folder ending in ".app").
    explicit Bundle(QString bundlePath);

    QString bundlePath() const { return m_bundlePath; }
    QString contentsPath() const;
    QString executablesPath() const; // Contents/MacOS
    QString resourcesPath() const;   // Contents/Resources
    QString infoPlistPath() const;

    // The Info.plist value of `key`, as parsed (string, bool, integer, real, array, dict, data).
    QVariant infoValue(const QString& key) const;
    // The value when it is a string of at least one character; otherwise absent.
    std::optional<QString> infoPlistString(const QString& key) const;

    const QVariantMap& info() const { return m_info; }

    // The Info.plist exists and was read.
    bool isValid() const { return !m_info.isEmpty(); }
    std::optional<QString> bundleIdentifier() const { return infoPlistString(QStringLiteral("CFBundleIdentifier")); }
    std::optional<QString> executableName() const { return infoPlistString(QStringLiteral("CFBundleExecutable")); }
    std::optional<QString> shortVersionString() const
    {
        return infoPlistString(QStringLiteral("CFBundleShortVersionString"));
    }
    // Contents/MacOS/<executable name>; absent when the bundle names none.
    std::optional<QString> executablePath() const;

    // Parses an XML property list's top-level dictionary. Unknown elements are skipped.
    static std::optional<QVariantMap> parseInfoPlist(const QByteArray& xml);

private:
    QString m_bundlePath;
    QVariantMap m_info;
};

} // namespace orvane
