#pragma once

#include <QString>

namespace orvane {

// Whether the file ends like a ZIP archive without a comment: at least 22 bytes, and the end-of-central-directory
// signature "PK\5\6" exactly 22 bytes before the end. Any error while reading fails the check.
bool passesArchiveCheck(const QString& filePath);

} // namespace orvane
