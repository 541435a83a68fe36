#pragma once

#include <QString>

#include <optional>

struct passwd;

namespace orvane {

// What the password database says of an account. Every caller that needs the user's names or home
// folder reads them here, so the database is read in one place.
struct UserRecord {
    QString loginName;  // pw_name
    QString fullName;   // the comment field up to its first comma, as written (may be empty)
    QString homeFolder; // pw_dir (may be empty)

    bool operator==(const UserRecord&) const = default;
};

UserRecord userRecord(const passwd& entry);

// The entry of the process's real user, read afresh on each call (callers that need it often keep
// what they take); none when the database has no entry for the uid.
std::optional<UserRecord> currentUserRecord();

} // namespace orvane
