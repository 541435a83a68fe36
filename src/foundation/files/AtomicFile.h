#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>

namespace orvane {

struct FileError {
    int code = 0; // errno
    QString step; // "open", "write", "fsync", "rename", …
    QString path;
    QString description() const;
};

// Steps of an atomic write, for tests that inject a failure after the temp file exists.
enum class AtomicWriteStep { Opened, Written, Synced, Renamed };

struct AtomicWriteOptions {
    QString tempName;       // file name of the temp file in the same folder (caller-chosen, e.g. "token.json.<UUID>")
    int mode = 0600;        // mode of the written file
    bool syncFolder = true; // fsync the folder after the rename
    // Test hook: called after each step; returning false fails the write at that step.
    std::function<bool(AtomicWriteStep)> faultInjector;
};

// Writes `data` to `path` atomically: temp opened with O_EXCL and `mode`, write loop, fsync,
// rename over `path`, fsync of the folder. The temp file is removed on every failure and the old
// file stays intact. The folder must exist (see ensurePrivateFolder).
std::expected<void, FileError> writeFileAtomically(const QString& path, const QByteArray& data,
                                                   const AtomicWriteOptions& options = {});

// Removes the temp files that atomic writes of `path` under the default temp name left behind (a process killed
// between creating one and renaming it), once they are older than `olderThan`: a younger one may belong to a write
// under way. Answers how many were removed.
int removeLeftoverTempFiles(const QString& path, std::chrono::seconds olderThan);

// Moves the file at `source` over `destination` in one step. It first lands beside the destination as
// ".<name>.<UUID>.partial" (renamed there on the same filesystem, copied otherwise), takes `mode` and is
// synced; then it is renamed over `destination` and the folder is synced. On every failure the ".partial"
// is removed and `destination` is left as it was. A copied `source` is removed once it is in place.
std::expected<void, FileError> moveFileIntoPlace(const QString& source, const QString& destination, int mode = 0600);

// Creates `path` (and missing parents) with mode 0700; an existing folder loses the group's and
// others' permissions and keeps its owner's.
std::expected<void, FileError> ensurePrivateFolder(const QString& path);

// Creates a new folder (mode 0700) named `prefix` followed by random characters inside `parent`,
// which must exist (mkdtemp); never an existing one. Returns its path.
std::expected<QString, FileError> makeUniquePrivateFolder(const QString& parent, const QString& prefix);

// Writes `data` to a file that must not exist yet (O_EXCL) and is not reached through a symbolic
// link (O_NOFOLLOW), with `mode`. A partly written file is removed.
std::expected<void, FileError> writeNewFile(const QString& path, const QByteArray& data, int mode = 0600);

} // namespace orvane
