#pragma once

#include <QString>

#include <optional>

namespace orvane {

// "issuer|user id" split at its last "|": a "|" inside an issuer cannot cut the user id short.
struct AccountIdentityParts {
    QString issuer;
    QString userID;
};
std::optional<AccountIdentityParts> splitAccountIdentity(const QString& identity);

// scheme "://" host [":" port] path of an API base URL: scheme and host lower-cased, default ports
// and port 0 dropped, an IPv6 host in brackets, the path as written without trailing slashes.
// Absent for anything but an http(s) URL with a host and no user, password, query or fragment.
std::optional<QString> normalizedAPIOrigin(const QString& text);

// The name of one account's local data against one API deployment: SHA-256 over issuer, user id and
// normalised origin joined by line feeds, as 64 lower-case hex digits. Survives token refreshes.
std::optional<QString> ownerKey(const QString& accessToken, const QString& apiBaseURL);

} // namespace orvane
