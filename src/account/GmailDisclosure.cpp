/*
 * Supplies the steps around a Gmail sign-in and turns account records into what the user sees. The
 * sign-in pieces are a modal disclosure, a PKCE pair made from injectable random bytes, and a
 * parser that sorts the callback URL into code, denied, failed or invalid. The other functions are
 * pure readings of GmailAccountState: a status sentence, a health level and the split of accounts
 * that feed purchases. They share lastErrorOf, so an error made of blanks counts as no error in
 * all three.
 */
#include "account/GmailDisclosure.h"

#include "agent/SafeURLOpener.h"
#include "config/Configuration.h"
#include "foundation/strict/Strict.h"
#include "foundation/text/UrlEncoding.h"
#include "platform/gui/AlertPresenter.h"

#include <QByteArray>

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace orvane {

namespace {

// Used when the configuration names no site of its own.
constexpr const char* kDefaultWebsiteURL = "https://nembry.example";

// The last error worth showing: trimmed, and only when something is left.
std::optional<QString> lastErrorOf(const GmailAccountState& account)
{
    if (!account.lastError)
        return std::nullopt;
    const QString trimmed = account.lastError->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

} // namespace

namespace GmailDisclosure {

bool confirm()
{
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.messageText = QStringLiteral("Connect Gmail to Nembry");
    alert.informativeText =
        QStringList{
            QStringLiteral("Nembry asks Google for read-only access to this Gmail account. It never sends, deletes or "
                           "changes mail."),
            QStringLiteral("What it reads: the text, subject, senders, recipients, dates and labels of your emails. It "
                           "does not open attachments."),
            QStringLiteral(
                "What it’s for: finding your purchases in order receipts for the Purchases drawer and restock "
                "cards. If Context is on for the account, the people you email also appear on your "
                "relationship rings."),
            QStringLiteral(
                "How it’s handled: email text is sent to OpenAI to be processed, and OpenAI does not train on "
                "it. Your email is stored with your account, and its text is encrypted with a key specific to "
                "you, until you delete your account. It is never sold, never used for ads, never used to "
                "train general-purpose AI models, and never shown to other people unless you choose to share "
                "your purchases."),
            QStringLiteral("Disconnecting stops new mail and removes Nembry’s access in your Google account."),
        }
            .join(QStringLiteral("\n\n"));
    // The order matters: cancelButton and the comparison with the modal's result below are both
    // positions in this list.
    alert.buttons = {QStringLiteral("Continue to Google"), QStringLiteral("Cancel")};
    alert.cancelButton = 1;
    alert.showsHelp = true;
    alert.helpAction = [] { PolicyOpener::alertShowHelp(); };
    // Position 0 is the continue button; any other result counts as a refusal.
    return AlertPresenter::current()->runModal(alert) == 0;
}

bool PolicyOpener::alertShowHelp()
{
    return alertShowHelp(AppConfiguration::shared());
}

bool PolicyOpener::alertShowHelp(const AppConfiguration& configuration)
{
    QString site = configuration.makerWebSiteURL();
    if (site.isEmpty())
        site = QString::fromLatin1(kDefaultWebsiteURL);
    SafeURLOpener::open(site + QStringLiteral("/privacy#google"));
    return true;
}

bool secureRandomBytes(unsigned char* bytes, int length)
{
    // RAND_bytes reports failure as 0 or -1, so the test is for exactly 1 rather than for
    // non-zero.
    return RAND_bytes(bytes, length) == 1;
}

QString pkceChallenge(const QString& verifier)
{
    // The hash covers the verifier's text as it is sent, not the 32 random bytes behind it;
    // hashing those would give a challenge that the token exchange rejects.
    const QByteArray text = verifier.toUtf8();
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(text.constData()), static_cast<size_t>(text.size()),
           reinterpret_cast<unsigned char*>(digest.data()));
    return strict::base64UrlEncode(digest);
}

std::optional<GmailPKCE> makePKCE(const RandomBytes& random)
{
    // 32 bytes are 256 bits, which at 6 bits a character make a verifier of 43 characters, the
    // shortest length PKCE allows.
    QByteArray bytes(32, '\0');
    if (!random(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())))
        return std::nullopt;
    GmailPKCE pair;
    pair.verifier = strict::base64UrlEncode(bytes);
    pair.challenge = pkceChallenge(pair.verifier);
    return pair;
}

// Reads the URL in a fixed order: address, state, code, error. A URL that carries both a code and
// an error is therefore read as a code, and one with neither is invalid.
GmailCallback parseCallback(const QUrl& url)
{
    if (url.scheme().toLower() != QLatin1String("orvane") || url.host().toLower() != QLatin1String("gmail-oauth"))
        return {};
    // Without a state the reply cannot be matched to the sign-in that was started, so even a URL
    // with a code is invalid.
    const std::optional<QString> state = firstQueryValue(url, QStringLiteral("state"));
    if (!state)
        return {};
    if (const auto code = firstQueryValue(url, QStringLiteral("code")))
        return {GmailCallback::Kind::code, *code, *state};
    const std::optional<QString> error = firstQueryValue(url, QStringLiteral("error"));
    if (!error)
        return {};
    // error=access_denied gives denied, while any other value, such as server_error, gives failed.
    const auto kind = *error == QLatin1String("access_denied") ? GmailCallback::Kind::denied
                                                               : GmailCallback::Kind::failed;
    return {kind, {}, *state};
}

// The sentence to show under an account, or none when there is nothing to say. connectAvailable
// picks the wording: the texts that mention reconnecting are used only when it is true.
std::optional<QString> syncStatusText(const GmailAccountState& account, bool connectAvailable)
{
    // Switching sync off hides ordinary errors but not a needed reconnect.
    if (!account.syncEnabled && !account.needsReconnect)
        return std::nullopt;
    const std::optional<QString> lastError = lastErrorOf(account);
    if (connectAvailable) {
        // Here the server's own message is preferred and the fixed sentence is the fallback; for a
        // plain error below, the message only decides that a fixed sentence is shown.
        if (account.needsReconnect)
            return lastError.value_or(
                QStringLiteral("Google signed Nembry out of this account. Reconnect to keep syncing."));
        if (lastError)
            return QStringLiteral("Gmail sync hit a problem. Reconnect if it doesn’t clear on its own.");
        return std::nullopt;
    }
    if (account.needsReconnect)
        return QStringLiteral("Google signed Nembry out of this account, so it isn’t syncing.");
    if (lastError)
        return QStringLiteral("Sync hit a problem and is retrying.");
    return std::nullopt;
}

// The checks run from most to least severe, so an account that needs a reconnect and also has an
// error is reconnectRequired. The sync switch plays no part.
GmailAccountHealth health(const GmailAccountState& account)
{
    if (account.needsReconnect)
        return GmailAccountHealth::reconnectRequired;
    if (!account.connected || lastErrorOf(account))
        return GmailAccountHealth::problem;
    return GmailAccountHealth::healthy;
}

GmailCommerceFeeds commerceFeeds(const QList<GmailAccountState>& accounts)
{
    GmailCommerceFeeds feeds;
    for (const GmailAccountState& account : accounts) {
        // An account with either switch off lands in neither list: it was turned off, not paused
        // by a fault.
        if (!account.useForCommerce || !account.syncEnabled)
            continue;
        // The same condition as health() being healthy; a change to one should be carried to the
        // other.
        if (account.connected && !account.needsReconnect && !lastErrorOf(account))
            feeds.feeding.append(account.email);
        else
            feeds.paused.append(account.email);
    }
    return feeds;
}

} // namespace GmailDisclosure

} // namespace orvane
