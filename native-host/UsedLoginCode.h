#pragma once

#include "foundation/files/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace orvane {

// The record the host leaves when it handed a job's sign-in code out; the app reads the folder.
struct UsedLoginCode {
    QString jobID; // lower-case canonical UUID text
    QString merchantOrigin;
    double usedAt = 0; // seconds since 1970

    // The host of merchantOrigin when it parses as a URL with a host; else merchantOrigin itself.
    QString merchant() const;

    // <directory>/<jobID>.json, 0600 in a 0700 folder, written through a dot-named temp file.
    std::expected<void, FileError> write(const QString& directory) const;

    static std::optional<UsedLoginCode> fromJson(const QByteArray& data, const QString& fileName);

    friend bool operator==(const UsedLoginCode&, const UsedLoginCode&) = default;
};

} // namespace orvane
