#include "platform/core/UserRecord.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace orvane {

namespace {

QString text(const char* field)
{
    return field ? QString::fromLocal8Bit(field) : QString();
}

} // namespace

UserRecord userRecord(const passwd& entry)
{
    // The comment field holds the full name, then room, phones and other details after commas.
    return UserRecord{text(entry.pw_name), text(entry.pw_gecos).section(u',', 0, 0), text(entry.pw_dir)};
}

std::optional<UserRecord> currentUserRecord()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r, unlike getpwuid, leaves no shared static buffer for another thread to overwrite.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found)
        return std::nullopt;
    return userRecord(*found);
}

} // namespace orvane
