#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace orvane::engine {

// Builds a ZIP archive of stored (uncompressed) entries in memory: enough for the account export, which
// readers of any platform open. No comment, so the archive ends with its end-of-central-directory record.
class ZipWriter {
public:
    // Every entry is stamped with `modified` (local time as ZIP keeps it; seconds are rounded down to even).
    explicit ZipWriter(const QDateTime& modified);

    // `name` is a relative path with "/" between folders, stored as UTF-8.
    void add(const QString& name, const QByteArray& data);
    // The whole archive; the writer is spent afterwards.
    QByteArray finish();

private:
    quint16 m_time = 0;
    quint16 m_date = 0;
    QByteArray m_body;
    QByteArray m_directory;
    quint16 m_entries = 0;
};

} // namespace orvane::engine
