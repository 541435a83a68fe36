#pragma once

#include "account/AuthManager.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvane {

class AppConfiguration;

// What a callback URL of the Gmail sign-in says.
struct GmailCallback {
    enum class Kind { code, denied, failed, invalid };
    Kind kind = Kind::invalid;
    QString code;  // `code` only
    QString state; // all but `invalid`

    bool operator==(const GmailCallback&) const = default;
};

// How strongly the Sources tab asks to reconnect one account.
enum class GmailAccountHealth { reconnectRequired, problem, healthy };

struct GmailPKCE {
    QString verifier;
    QString challenge;
};

// The receipts an account list feeds: the addresses that feed them, and those paused until a reconnect.
struct GmailCommerceFeeds {
    QStringList feeding;
    QStringList paused;

    bool operator==(const GmailCommerceFeeds&) const = default;
};

// The pieces around the Gmail sign-in: the disclosure shown before it, its PKCE pair, the reading of its
// callback, and the per-account texts of the Sources tab.
namespace GmailDisclosure {

// Shows what connecting Gmail means; true only when the user chose "Continue to Google".
bool confirm();

// The disclosure's help button: the privacy page's Google section on the maker's site.
struct PolicyOpener {
    static bool alertShowHelp();
    static bool alertShowHelp(const AppConfiguration& configuration);
};

// Fills `length` bytes; false when the source could not.
using RandomBytes = std::function<bool(unsigned char* bytes, int length)>;
// OpenSSL's secure random source.
bool secureRandomBytes(unsigned char* bytes, int length);

// An S256 pair: a verifier of 32 random bytes and its challenge, both base64url without padding. None when
// the random source fails: a sign-in cannot go on without it.
std::optional<GmailPKCE> makePKCE(const RandomBytes& random = secureRandomBytes);
// The S256 challenge of a verifier.
QString pkceChallenge(const QString& verifier);

GmailCallback parseCallback(const QUrl& url);

std::optional<QString> syncStatusText(const GmailAccountState& account, bool connectAvailable);
GmailAccountHealth health(const GmailAccountState& account);
GmailCommerceFeeds commerceFeeds(const QList<GmailAccountState>& accounts);

} // namespace GmailDisclosure

} // namespace orvane
