#pragma once

#include "mandate/MandateError.h"

#include <QString>

#include <expected>

namespace orvane {

// Makes each mandate good for one press permit: its nonce is recorded as an empty file
// "<nonce>.<expiresAt>" created exclusively in one folder, which is atomic across host processes.
// Expired records are swept whenever a new one is written. Holds no state besides the folder.
class PressPermitLedger {
public:
    explicit PressPermitLedger(QString directory)
        : m_directory(std::move(directory))
    {
    }

    const QString& directory() const { return m_directory; }

    // invalidPayload for a nonce that is not a lower-case canonical UUID (nothing on disk changes),
    // replayed when the pair was recorded before, unavailable when the folder or entry cannot be made.
    std::expected<void, MandateError> record(const QString& nonce, qint64 expiresAt, qint64 now) const;

    // Removes entries whose name ends in a number below `now`; never fails.
    void prune(qint64 now) const;

private:
    QString m_directory;
};

} // namespace orvane
