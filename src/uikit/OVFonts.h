#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <mutex>
#include <optional>

namespace orvane {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// "Geist" + semibold → "Geist-SemiBold"; every weight below medium is "-Regular", heavy and black "-Bold".
QString fontFaceName(const QString& family, FontWeight weight);

// A font by face name and size in pixels, so looks can name fonts without building them.
struct FontSpec {
    QString face;
    qreal size = 0;
    bool operator==(const FontSpec&) const = default;
};

// What one registered file provides, keyed by its PostScript name.
struct RegisteredFace {
    QString family;
    int weight = QFont::Normal;
    QFont::Style style = QFont::StyleNormal;
};

// Registers the font files of one folder with the font database, for this process only, once.
class FontRegistrar {
public:
    // Adds one file; answers the faces it provides (PostScript name → face) or a description of the error.
    using AddFile = std::function<std::expected<QHash<QString, RegisteredFace>, QString>(const QString& path)>;

    explicit FontRegistrar(AddFile addFile = addApplicationFontFile);

    // Every .ttf and .otf entry (extension in any case) of `folder`; an absent or unlistable folder logs
    // the not-found line. Later calls do nothing.
    void registerOnce(const std::optional<QString>& folder);

    // The face that `faceName` names, when a registered file provides it.
    std::optional<RegisteredFace> face(const QString& faceName) const;
    int registeredFileCount() const;

    static std::expected<QHash<QString, RegisteredFace>, QString> addApplicationFontFile(const QString& path);

private:
    AddFile m_addFile;
    std::once_flag m_once;
    mutable std::mutex m_mutex;
    QHash<QString, RegisteredFace> m_faces;
    int m_fileCount = 0;
};

// The PostScript name (name id 6) of an sfnt "name" table, when it has one.
std::optional<QString> postScriptNameFromNameTable(const QByteArray& table);

// Where the resource bundle's Fonts folder is: Orvane_Orvane.bundle in the main bundle's resources;
// for a bare executable outside an .app, the resource bundle beside it.
std::optional<QString> fontsDirectory(const QString& resourcesPath, const QString& bundlePath,
                                      const QString& executableDir);
std::optional<QString> fontsDirectory();

// The process-wide registration of the bundle's fonts, once; every font maker below runs it first.
void registerBundledFonts();
const FontRegistrar& bundledFontRegistrar();

namespace OVFonts {
// A fixed-size font by face name; the system font at that size when no registered file has the face.
QFont face(const QString& faceName, qreal size);
QFont sans(qreal size, FontWeight weight = FontWeight::regular);
QFont mono(qreal size, FontWeight weight = FontWeight::regular);
QFont font(const FontSpec& fontSpec);

const QFont& display();
const QFont& title();
const QFont& headline();
const QFont& body();
const QFont& bodyMedium();
const QFont& bodyStrong();
const QFont& callout();
const QFont& caption();
const QFont& micro();
const QFont& monoLabel();
const QFont& monoSmall();
const QFont& mono();

// The same fonts as specs, for looks.
FontSpec sansSpec(qreal size, FontWeight weight = FontWeight::regular);
FontSpec monoSpec(qreal size, FontWeight weight = FontWeight::regular);
} // namespace OVFonts

} // namespace orvane
