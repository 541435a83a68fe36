#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvane {

// The running copy's claim on one set of data (one bundle identifier, one HOME): a lock file in the
// private channel folder that the copy holds for its whole life, with its pid written in it. A start
// that takes the lock knows with two system calls that no other copy runs; one that finds the lock
// held reads which copy holds it. The kernel drops the lock when the holder ends, however it ends.
class InstanceClaim {
public:
    struct Result {
        bool ours = false;
        // The holder's pid when another process holds the lock and has written it.
        std::optional<qint32> holder;
    };

    explicit InstanceClaim(QString path);
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    // Takes the lock for `pid` unless another process holds it; none when the file cannot be opened.
    std::optional<Result> claim(qint32 pid);
    bool held() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }

    // The claim file of copies of `bundleIdentifier` started with `home`, in the channel folder.
    static QString pathFor(const QString& directory, const QString& bundleIdentifier, const QByteArray& home);

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace orvane
