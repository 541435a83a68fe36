#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace orvane {

// The permission bits of `path` (07777 mask, so 0700 reads as 0700); -1 when it cannot be read.
inline int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

} // namespace orvane
