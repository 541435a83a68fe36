#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace orvane {

// Appends a child's output to a log file and bounds its size by rotating it into numbered
// siblings: P (live), P.1 (newest rotated) … P.(keep-1) (oldest). Files 0600, folders created 0700.
// Shared by reference between its owner and the pump thread that feeds it.
class RotatingLogWriter {
public:
    static constexpr qint64 kDefaultMaxBytes = 2'000'000;
    static constexpr qint64 kDefaultKeep = 3;

    // Never fails: a log that cannot be opened leaves the writer closed (see isOpen()).
    RotatingLogWriter(QString path, qint64 maxBytes, qint64 keep, bool rotateNow);
    ~RotatingLogWriter();
    RotatingLogWriter(const RotatingLogWriter&) = delete;
    RotatingLogWriter& operator=(const RotatingLogWriter&) = delete;

    QString path() const { return m_path; }

    bool isOpen() const;
    void close();
    qint64 bytesWritten() const;

    // One chunk as a pump read it. Once the count has reached maxBytes the file is rotated first,
    // so the live file exceeds maxBytes by less than one chunk. A closed writer drops the chunk.
    void append(const QByteArray& chunk);

    static void rotate(const QString& path, qint64 keep);
    // Creates the folder, rotates a file larger than maxBytes, opens for appending; -1 on failure.
    static int openLogFile(const QString& path, qint64 maxBytes, qint64 keep);

private:
    void writeLocked(const QByteArray& chunk);

    const QString m_path;
    const qint64 m_maxBytes;
    const qint64 m_keep;
    mutable std::mutex m_lock;
    int m_fd = -1;
    qint64 m_bytesWritten = 0;
};

} // namespace orvane
