/*
 * Registers the bundled font files once per process and builds fonts from them by face name.
 * registerBundledFonts() finds the folder, and the registrar loads each font file and files its
 * faces under their PostScript names with family, weight and style. OVFonts::face() triggers that
 * registration, looks up the name that fontFaceName() composes, and sets up a QFont from the
 * entry. The call_once guards make registration happen a single time, and a mutex guards the face
 * table and file count.
 */
#include "uikit/OVFonts.h"

#include "foundation/log/Log.h"
#include "uikit/ResourceBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRawFont>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <utility>

namespace orvane {

// The result is a key for the registrar's table: "Geist" with semibold gives "Geist-SemiBold".
// Weights without a suffix of their own share one, so heavy and black use Bold, and light and
// thinner use Regular.
QString fontFaceName(const QString& family, FontWeight weight)
{
    switch (weight) {
    case FontWeight::medium:
        return family + QStringLiteral("-Medium");
    case FontWeight::semibold:
        return family + QStringLiteral("-SemiBold");
    case FontWeight::bold:
    case FontWeight::heavy:
    case FontWeight::black:
        return family + QStringLiteral("-Bold");
    case FontWeight::ultraLight:
    case FontWeight::thin:
    case FontWeight::light:
    case FontWeight::regular:
        break;
    }
    return family + QStringLiteral("-Regular");
}

// Looks for name ID 6, the PostScript name, in an OpenType name table. The first non-empty Unicode
// or Windows entry wins; a Macintosh entry serves only when there is none. A table too short for
// its header, or without a usable entry, gives nullopt.
std::optional<QString> postScriptNameFromNameTable(const QByteArray& table)
{
    // Each 16-bit read goes through this bounds check, so a truncated table yields nullopt and not
    // a read past its end.
    const auto u16 = [&](qsizetype at) -> std::optional<quint16> {
        if (at < 0 || at + 2 > table.size())
            return std::nullopt;
        return qFromBigEndian<quint16>(table.constData() + at);
    };
    const auto count = u16(2);
    const auto storage = u16(4);
    if (!count || !storage)
        return std::nullopt;
    std::optional<QString> mac;
    for (int i = 0; i < *count; ++i) {
        // Records follow the 6-byte header at 12 bytes each. Record 2 starts at 6 + 24 = 30, which
        // puts its name ID at 36, its length at 38 and its string offset at 40.
        const qsizetype rec = 6 + qsizetype(i) * 12;
        const auto platform = u16(rec), nameId = u16(rec + 6), length = u16(rec + 8), offset = u16(rec + 10);
        if (!platform || !nameId || !length || !offset || *nameId != 6)
            continue;
        // String offsets count from the storage area, not from the table's start. The sum is made
        // in qsizetype, so two large 16-bit values cannot wrap before the check against the table
        // size.
        const qsizetype start = qsizetype(*storage) + *offset;
        if (start + *length > table.size())
            continue;
        const QByteArray bytes = table.mid(start, *length);
        if (*platform == 3 || *platform == 0) {
            QString s;
            // These platforms store big-endian UTF-16, two bytes per unit; the condition leaves
            // out an odd last byte.
            for (qsizetype k = 0; k + 1 < bytes.size(); k += 2)
                s.append(QChar(qFromBigEndian<quint16>(bytes.constData() + k)));
            if (!s.isEmpty())
                return s;
        } else if (*platform == 1 && !mac) {
            // Only remembered for now, because a preferred Unicode or Windows record may still
            // follow.
            mac = QString::fromLatin1(bytes);
        }
    }
    if (mac && !mac->isEmpty())
        return mac;
    return std::nullopt;
}

namespace {

// One table of an sfnt file, read alone: the table directory, then the table's bytes. Absent for a file
// that is not a single sfnt face (a collection, a damaged file) or has no such table.
std::optional<QByteArray> sfntTable(QFile& file, const char* tag)
{
    // The limit is 1,048,576 bytes. It is tested before the read, so a damaged length field cannot
    // ask for a huge buffer.
    constexpr qint64 kMaxTableBytes = 1 << 20;
    if (!file.seek(0))
        return std::nullopt;
    const QByteArray header = file.read(12);
    if (header.size() != 12 || header.startsWith("ttcf"))
        return std::nullopt;
    // The table count sits at byte 4 of the 12-byte header, and the directory that follows has 16
    // bytes per table: 15 tables make 240 bytes. A short read means a cut-off file.
    const quint16 tables = qFromBigEndian<quint16>(header.constData() + 4);
    const QByteArray directory = file.read(qint64(tables) * 16);
    if (directory.size() != qsizetype(tables) * 16)
        return std::nullopt;
    for (quint16 i = 0; i < tables; ++i) {
        const char* record = directory.constData() + qsizetype(i) * 16;
        // Compares exactly four bytes, so tag must have four characters.
        if (std::memcmp(record, tag, 4) != 0)
            continue;
        // Within a record the tag comes first, the table's offset from the start of the file is at
        // byte 8, and its length is at byte 12.
        const quint32 offset = qFromBigEndian<quint32>(record + 8);
        const quint32 length = qFromBigEndian<quint32>(record + 12);
        if (length > kMaxTableBytes || !file.seek(offset))
            return std::nullopt;
        QByteArray table = file.read(length);
        if (table.size() != qsizetype(length))
            return std::nullopt;
        return table;
    }
    return std::nullopt;
}

// The OS/2 table's weight class and italic bit: the face's real weight (QRawFont only knows bold or not).
std::optional<std::pair<int, QFont::Style>> weightAndStyleFromOs2(const QByteArray& os2)
{
    // The selection flags read below occupy bytes 62 and 63, so 64 bytes is the least that will
    // do.
    if (os2.size() < 64)
        return std::nullopt;
    const bool italic = (qFromBigEndian<quint16>(os2.constData() + 62) & 0x1) != 0;
    // Keeps the weight in the 1 to 1000 range that QFont accepts: a stored 0 becomes 1, while 600
    // passes unchanged.
    return std::pair(qBound(1, int(qFromBigEndian<quint16>(os2.constData() + 4)), 1000),
                     italic ? QFont::StyleItalic : QFont::StyleNormal);
}

// The face as its OS/2 table and its PostScript name tell.
std::optional<std::pair<QString, RegisteredFace>> faceFromTables(const QByteArray& os2, const QByteArray& name,
                                                                 const QString& family)
{
    const std::optional<QString> postScriptName = postScriptNameFromNameTable(name);
    const auto weightAndStyle = weightAndStyleFromOs2(os2);
    // All three parts are needed; if one is missing, the caller falls back to reading the whole
    // file.
    if (!weightAndStyle || !postScriptName || family.isEmpty())
        return std::nullopt;
    RegisteredFace face;
    face.family = family;
    face.weight = weightAndStyle->first;
    face.style = weightAndStyle->second;
    return std::pair(QString(*postScriptName).remove(u' '), face);
}

// The same from the whole file through QRawFont, for a face whose tables could not be read alone.
QHash<QString, RegisteredFace> facesFromData(const QByteArray& data, const QStringList& families)
{
    QHash<QString, RegisteredFace> faces;
    // The size of 12 only serves to construct the raw font; nothing read from it here depends on
    // the size.
    const QRawFont raw(data, 12);
    if (raw.isValid()) {
        RegisteredFace face;
        face.family = families.value(0, raw.familyName());
        const auto weightAndStyle = weightAndStyleFromOs2(raw.fontTable("OS/2"));
        face.weight = weightAndStyle ? weightAndStyle->first : raw.weight();
        face.style = weightAndStyle ? weightAndStyle->second
                                    : (raw.style() != QFont::StyleNormal ? QFont::StyleItalic : QFont::StyleNormal);
        // Without a PostScript name the key is made from family and style: "Geist" and "Semi Bold"
        // give "Geist-SemiBold" once spaces are removed.
        QString name = postScriptNameFromNameTable(raw.fontTable("name"))
                           .value_or(face.family + u'-' + raw.styleName())
                           .remove(u' ');
        faces.insert(name, face);
    }
    // Data that QRawFont cannot use gives an empty table, not an error, so the file still counts
    // as registered.
    return faces;
}

} // namespace

std::expected<QHash<QString, RegisteredFace>, QString> FontRegistrar::addApplicationFontFile(const QString& path)
{
    QFile file(path);
    // Opened first so that a missing or unreadable file is reported with the system's own error
    // text.
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    // By path, the font database reads what it needs of the file itself; the start-up then reads only the two
    // small tables below instead of every face whole.
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0)
        return std::unexpected(QStringLiteral("the font data could not be read"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    const std::optional<QByteArray> os2 = sfntTable(file, "OS/2");
    const std::optional<QByteArray> name = sfntTable(file, "name");
    if (os2 && name) {
        if (auto face = faceFromTables(*os2, *name, families.value(0)))
            return QHash<QString, RegisteredFace>{{face->first, face->second}};
    }
    // The table reads moved the file position, and readAll() starts from wherever it stands.
    if (!file.seek(0))
        return std::unexpected(file.errorString());
    return facesFromData(file.readAll(), families);
}

FontRegistrar::FontRegistrar(AddFile addFile)
    : m_addFile(std::move(addFile))
{
}

void FontRegistrar::registerOnce(const std::optional<QString>& folder)
{
    // Callers that arrive during the first run wait for it to finish. Later calls do nothing,
    // whatever folder they pass, and that includes calls after a run that found no folder.
    std::call_once(m_once, [&] {
        const QDir dir(folder.value_or(QString()));
        if (!folder || !dir.exists() || !QFileInfo(dir.absolutePath()).isReadable()) {
            systemLog(QStringLiteral("[Orvane] fonts: resource bundle not found; using system fonts"));
            return;
        }
        // Sorted by name so the outcome is repeatable: when two files hold the same face name,
        // insert() lets the later file win.
        const QFileInfoList entries = dir.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString ext = entry.suffix().toLower();
            if (ext != u"ttf" && ext != u"otf")
                continue;
            auto added = m_addFile(entry.absoluteFilePath());
            if (!added) {
                systemLog(
                    QStringLiteral("[Orvane] fonts: could not register %1: %2").arg(entry.fileName(), added.error()));
                // One file that fails is logged and passed over; the rest are still registered.
                continue;
            }
            // Taken after the file has been loaded, so face() on another thread does not wait for
            // file access.
            std::lock_guard lock(m_mutex);
            ++m_fileCount;
            for (auto it = added->cbegin(); it != added->cend(); ++it)
                m_faces.insert(it.key(), it.value());
        }
    });
}

std::optional<RegisteredFace> FontRegistrar::face(const QString& faceName) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_faces.constFind(faceName);
    if (it == m_faces.cend())
        return std::nullopt;
    // Returned as a copy, so the caller can use it after the lock is released.
    return *it;
}

int FontRegistrar::registeredFileCount() const
{
    std::lock_guard lock(m_mutex);
    return m_fileCount;
}

std::optional<QString> fontsDirectory(const QString& resourcesPath, const QString& bundlePath,
                                      const QString& executableDir)
{
    return resourceBundleFolder(QStringLiteral("Fonts"), resourcesPath, bundlePath, executableDir);
}

std::optional<QString> fontsDirectory()
{
    return resourceBundleFolder(QStringLiteral("Fonts"));
}

namespace {
FontRegistrar& processRegistrar()
{
    // A function-local static is created on first use, and the language makes that safe between
    // threads.
    static FontRegistrar registrar;
    return registrar;
}
} // namespace

void registerBundledFonts()
{
    // A guard besides the one in registerOnce(), because the argument is evaluated before that
    // call: without this flag every font request would search for the folder again.
    static std::once_flag once;
    std::call_once(once, [] { processRegistrar().registerOnce(fontsDirectory()); });
}

const FontRegistrar& bundledFontRegistrar()
{
    // Does not start registration, so the table is empty until registerBundledFonts() has run.
    return processRegistrar();
}

namespace OVFonts {

QFont face(const QString& faceName, qreal size)
{
    registerBundledFonts();
    QFont font;
    // A name that was not registered leaves QFont's default family, weight and style, and only the
    // size below is applied.
    if (const auto registered = processRegistrar().face(faceName)) {
        font.setFamilies({registered->family});
        font.setWeight(QFont::Weight(registered->weight));
        font.setStyle(registered->style);
    }
    // Pixel sizes are whole and must be above zero: 12.5 becomes 13, and 0.3 rounds to 0 and is
    // raised to 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

QFont font(const FontSpec& fontSpec)
{
    return face(fontSpec.face, fontSpec.size);
}

FontSpec sansSpec(qreal size, FontWeight weight)
{
    return {fontFaceName(QStringLiteral("Geist"), weight), size};
}

FontSpec monoSpec(qreal size, FontWeight weight)
{
    return {fontFaceName(QStringLiteral("GeistMono"), weight), size};
}

QFont sans(qreal size, FontWeight weight)
{
    return font(sansSpec(size, weight));
}

QFont mono(qreal size, FontWeight weight)
{
    return font(monoSpec(size, weight));
}

// Defines a function that builds its font on the first call and returns the same object by
// reference afterwards. That first call also registers the bundled fonts, by way of face().
#define OV_FONT(name, maker, size, weight)                                                                             \
    const QFont& name()                                                                                                \
    {                                                                                                                  \
        static const QFont f = maker(size, FontWeight::weight);                                                        \
        return f;                                                                                                      \
    }

// The second argument names the maker, sans or mono. In the last entry the new function is itself
// called mono, and the two arguments select the existing overload, so it does not call itself.
OV_FONT(display, sans, 23, semibold)
OV_FONT(title, sans, 17, semibold)
OV_FONT(headline, sans, 15, semibold)
OV_FONT(body, sans, 13, regular)
OV_FONT(bodyMedium, sans, 13, medium)
OV_FONT(bodyStrong, sans, 13, semibold)
OV_FONT(callout, sans, 12, regular)
OV_FONT(caption, sans, 11, regular)
OV_FONT(micro, sans, 10, regular)
OV_FONT(monoLabel, mono, 9, bold)
OV_FONT(monoSmall, mono, 10, medium)
OV_FONT(mono, mono, 11, medium)

#undef OV_FONT

} // namespace OVFonts

} // namespace orvane
