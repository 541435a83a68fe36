#pragma once

#include "foundation/files/AtomicFile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvane {

// UserDefaults in our terms: a typed key-value store that keeps JSON types (bool, number, string,
// array, dictionary; data as {"$data": base64}), persisted as one JSON object.
// The live store writes ~/.config/Orvane/defaults.json atomically (0600 in a 0700 folder).
class Defaults : public QObject {
    Q_OBJECT
public:
    // A file that did not read as a JSON object, renamed beside itself before anything replaced it.
    struct SetAside {
        QString path;       // where it lies now: "defaults.json.unreadable-20261217-101500"
        qsizetype kept = 0; // values recovered from it (the members complete before the damage)

        bool operator==(const SetAside&) const = default;
    };

    // In-memory, for tests.
    static std::shared_ptr<Defaults> inMemory();
    // Backed by the JSON file at `path` (read once on creation, written on every change). A file that does not read
    // as a JSON object is set aside; the store starts with what could be recovered from it, written at once.
    static std::shared_ptr<Defaults> file(const QString& path);
    // The application's standard store (file under the user's config folder; tests install their own).
    static std::shared_ptr<Defaults> standard();
    static void setStandard(std::shared_ptr<Defaults> defaults);

    ~Defaults() override;

    // Undefined when absent.
    QJsonValue value(const QString& key) const;
    bool contains(const QString& key) const;
    void set(const QString& key, const QJsonValue& value);
    void remove(const QString& key);
    QStringList keys() const;

    // Typed reads: absent or of another JSON type → nullopt ("absent or not a Bool").
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const; // integral numbers only
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const; // arrays of strings only
    std::optional<QJsonObject> dictionaryValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    void setBool(const QString& key, bool v) { set(key, v); }
    void setInteger(const QString& key, qint64 v) { set(key, QJsonValue(v)); }
    void setDouble(const QString& key, double v) { set(key, v); }
    void setString(const QString& key, const QString& v) { set(key, v); }
    void setStringList(const QString& key, const QStringList& v);
    void setData(const QString& key, const QByteArray& v);

    // Whether the last write reached the disk; a write that failed is tried once more first. The
    // in-memory store answers true unless told to fail.
    bool synchronize();
    // In-memory stores only (tests): synchronize() answers false while set.
    void setSynchronizeFails(bool fails);
    // Why the values in memory are not all on disk; none once a write got through.
    std::optional<FileError> unsavedBecause() const;
    // The file the store writes; empty in memory.
    QString filePath() const;
    // The file found unreadable when the store was made, if there was one.
    const std::optional<SetAside>& setAside() const;

signals:
    void changed(const QString& key);
    // A write failed after the last one had reached the disk: once for each stretch of failures, from
    // whichever thread wrote. The values stay in memory; `unsavedBecause()` says why.
    void saveFailed();

protected:
    Defaults();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orvane
