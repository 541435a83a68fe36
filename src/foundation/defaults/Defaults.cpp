#include "foundation/defaults/Defaults.h"

#include "foundation/files/AtomicFile.h"
#include "foundation/json/Json.h"
#include "foundation/strict/Strict.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace orvane {

namespace {

Q_LOGGING_CATEGORY(lcDefaults, "com.orvane.Defaults")

const QString kDataKey = QStringLiteral("$data");

// Reading stops trying to recover members after this many cuts that would not parse.
constexpr int kSalvageTries = 8;
// A write takes moments: a temp file this old was left by one that never finished.
constexpr std::chrono::seconds kLeftoverTempAge{60};

// The members of a JSON object whose text breaks off or goes wrong part-way: those complete before the place where
// reading failed, each exactly as written. Nothing when the text does not begin as an object. Text after a closed
// object is dropped, the object kept whole.
QJsonObject completeMembers(const QByteArray& text, qsizetype failedAt)
{
    qsizetype start = 0;
    while (start < text.size() && QByteArrayView(" \t\r\n").contains(text[start]))
        ++start;
    if (start >= text.size() || text[start] != '{')
        return {};
    // Each cut ends the text just before a top-level comma; closing the object there gives its complete members.
    QList<qsizetype> cuts{start + 1};
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    const qsizetype end = std::min(failedAt, text.size());
    for (qsizetype i = start; i < end; ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                const QJsonDocument whole = QJsonDocument::fromJson(text.left(i + 1));
                if (whole.isObject())
                    return whole.object();
                break;
            }
        } else if (c == ',' && depth == 1) {
            cuts.append(i);
        }
    }
    for (int tries = 0; tries < kSalvageTries && !cuts.isEmpty(); ++tries) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.left(cuts.takeLast()) + '}', &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            return doc.object();
    }
    return {};
}

struct ReadStore {
    QJsonObject values;
    bool unreadable = false;
};

ReadStore readStore(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDefaults) << "cannot read the defaults file" << path << file.errorString();
        return {{}, true};
    }
    const QByteArray text = file.readAll();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        return {doc.object(), false};
    const qsizetype failedAt = error.error == QJsonParseError::NoError ? 0 : error.offset;
    qCWarning(lcDefaults) << "the defaults file is not a JSON object:" << path << error.errorString() << "at"
                          << failedAt;
    return {completeMembers(text, failedAt), true};
}

// Renames the unreadable file beside itself, named with the time, never over another file; empty when it could not.
QString setFileAside(const QString& path)
{
    const QString base = path + QStringLiteral(".unreadable-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + u'-' + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        qCWarning(lcDefaults) << "cannot set the unreadable defaults file aside:" << std::strerror(errno);
        return {};
    }
    return aside;
}

// Equal as stored: Qt's operator== compares an integer and a double as doubles, which would
// take 2^53 + 1 for 2^53.
bool sameStored(const QJsonValue& a, const QJsonValue& b)
{
    return json::compactBytes(QJsonArray{a}) == json::compactBytes(QJsonArray{b});
}

} // namespace

struct Defaults::Impl {
    mutable std::mutex mutex;
    QJsonObject values;
    QString path;                     // empty: in memory
    std::optional<FileError> unsaved; // none: the last write reached the disk
    bool synchronizeFails = false;
    std::optional<SetAside> setAside;

    // Called with the mutex held, so writes land in the order of the changes. True when this write
    // starts a stretch of failures.
    [[nodiscard]] bool save()
    {
        if (path.isEmpty())
            return false;
        const bool wasSaved = !unsaved.has_value();
        std::expected<void, FileError> written = ensurePrivateFolder(QFileInfo(path).absolutePath());
        if (written)
            written = writeFileAtomically(path, QJsonDocument(values).toJson(QJsonDocument::Indented));
        if (!written) {
            if (wasSaved)
                qCWarning(lcDefaults) << "cannot save defaults:" << written.error().description();
            unsaved = written.error();
            return wasSaved;
        }
        if (!wasSaved)
            qCInfo(lcDefaults) << "defaults saved again";
        unsaved.reset();
        return false;
    }
};

namespace {

std::mutex& standardMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<Defaults>& standardStore()
{
    static std::shared_ptr<Defaults> store;
    return store;
}

} // namespace

Defaults::Defaults()
    : d(std::make_unique<Impl>())
{
}

Defaults::~Defaults() = default;

std::shared_ptr<Defaults> Defaults::inMemory()
{
    return std::shared_ptr<Defaults>(new Defaults);
}

std::shared_ptr<Defaults> Defaults::file(const QString& path)
{
    std::shared_ptr<Defaults> store(new Defaults);
    store->d->path = path;
    // Writes a killed process never finished leave their temp files beside the file.
    if (const int removed = removeLeftoverTempFiles(path, kLeftoverTempAge); removed > 0)
        qCInfo(lcDefaults) << "removed" << removed << "unfinished writes of" << path;
    ReadStore read = readStore(path);
    store->d->values = std::move(read.values);
    if (read.unreadable) {
        const QString aside = setFileAside(path);
        if (!aside.isEmpty()) {
            store->d->setAside = SetAside{aside, store->d->values.size()};
            qCWarning(lcDefaults) << "set the unreadable defaults file aside as" << aside << "keeping"
                                  << store->d->values.size() << "values";
            // What was recovered is on disk before anything else changes, so the next start finds it too.
            if (!store->d->values.isEmpty())
                (void)store->d->save();
        }
    }
    return store;
}

std::shared_ptr<Defaults> Defaults::standard()
{
    std::lock_guard lock(standardMutex());
    auto& store = standardStore();
    if (!store) {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        store = file(config + QStringLiteral("/Orvane/defaults.json"));
    }
    return store;
}

void Defaults::setStandard(std::shared_ptr<Defaults> defaults)
{
    std::lock_guard lock(standardMutex());
    standardStore() = std::move(defaults);
}

QJsonValue Defaults::value(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->values.value(key);
}

bool Defaults::contains(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->values.contains(key);
}

void Defaults::set(const QString& key, const QJsonValue& value)
{
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    bool failed = false;
    {
        std::lock_guard lock(d->mutex);
        const QJsonValue old = d->values.value(key);
        if (!old.isUndefined() && sameStored(old, value))
            return;
        d->values.insert(key, value);
        failed = d->save();
    }
    if (failed)
        emit saveFailed();
    emit changed(key);
}

void Defaults::remove(const QString& key)
{
    bool failed = false;
    {
        std::lock_guard lock(d->mutex);
        if (!d->values.contains(key))
            return;
        d->values.remove(key);
        failed = d->save();
    }
    if (failed)
        emit saveFailed();
    emit changed(key);
}

QStringList Defaults::keys() const
{
    std::lock_guard lock(d->mutex);
    return d->values.keys();
}

std::optional<bool> Defaults::boolValue(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Defaults::integerValue(const QString& key) const
{
    auto decoded = json::decode<qint64>(value(key));
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<double> Defaults::doubleValue(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> Defaults::stringValue(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> Defaults::stringListValue(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

std::optional<QJsonObject> Defaults::dictionaryValue(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

std::optional<QByteArray> Defaults::dataValue(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    if (o.size() != 1 || !o.value(kDataKey).isString())
        return std::nullopt;
    return strict::base64Decode(o.value(kDataKey).toString());
}

void Defaults::setStringList(const QString& key, const QStringList& v)
{
    set(key, QJsonArray::fromStringList(v));
}

void Defaults::setData(const QString& key, const QByteArray& v)
{
    set(key, QJsonObject{{kDataKey, QString::fromLatin1(v.toBase64())}});
}

bool Defaults::synchronize()
{
    std::lock_guard lock(d->mutex);
    if (d->synchronizeFails)
        return false;
    // Already failing: a second failure starts no new stretch.
    if (d->unsaved)
        (void)d->save();
    return !d->unsaved;
}

void Defaults::setSynchronizeFails(bool fails)
{
    std::lock_guard lock(d->mutex);
    d->synchronizeFails = fails;
}

QString Defaults::filePath() const
{
    return d->path;
}

const std::optional<Defaults::SetAside>& Defaults::setAside() const
{
    return d->setAside;
}

std::optional<FileError> Defaults::unsavedBecause() const
{
    std::lock_guard lock(d->mutex);
    return d->unsaved;
}

} // namespace orvane
