/*
 * Holds the decisions of the account flows that need no I/O of their own: how the session signed
 * in now relates to a deleted account, and which sentence a failure becomes. A failed Link request
 * is first reduced to one of two DeleteError cases, whose text then comes from the same table as
 * the others.
 */
#include "account/SettingsAccountActions.h"

namespace orvane {

// Tests run from the closest match to the loosest, and a field missing on either side just fails
// its test. Session "s1" of user "U1" against session "s2" of user "u1" gives thisAccount.
SettingsAccountActions::LiveSession SettingsAccountActions::liveSession(const AccountIdentity& deleted,
                                                                        const AccountIdentity& current)
{
    // Without a local session id nobody counts as signed in, even if the other fields are filled.
    if (!current.localSessionID)
        return LiveSession::none;
    if (deleted.localSessionID && *deleted.localSessionID == *current.localSessionID)
        return LiveSession::original;
    if (deleted.userID && current.userID && deleted.userID->toLower() == current.userID->toLower())
        return LiveSession::thisAccount;
    // Still tried when the user ids are missing or differ. This comparison is exact, while the one
    // for user ids ignores case.
    if (deleted.ownerNamespace && current.ownerNamespace && *deleted.ownerNamespace == *current.ownerNamespace)
        return LiveSession::thisAccount;
    // Also the answer when there was too little to compare, so an unknown session is not taken for
    // the deleted account's.
    return LiveSession::otherAccount;
}

SettingsAccountActions::LiveSession SettingsAccountActions::liveSession(
    const AccountIdentity& deleted, const std::function<AccountIdentity()>& readCurrent)
{
    // The reader is called once, here, so the answer describes the moment of this call; ask again
    // after a wait. An empty function would throw.
    return liveSession(deleted, readCurrent());
}

QString SettingsAccountActions::DeleteError::description() const
{
    // There is no default branch: a case added to the enum without a sentence here falls through
    // to the empty string at the end.
    switch (kind) {
    case serverRefused:
        return QStringLiteral("Couldn't delete your account. Check that you're online and signed in, then try again.");
    case serverFailed:
        return QStringLiteral(
            "The server started deleting your account but didn't finish. Try again; it picks up where it stopped.");
    case linkRevocationFailed:
        return QStringLiteral("Couldn't disconnect Link. Check your connection and try again.");
    case linkServerFailed:
        return QStringLiteral("Couldn't disconnect Link: the server had a problem. Try again in a moment.");
    case linkConnectionInProgress:
        return QStringLiteral("Wait for the Link connection to finish, then disconnect it.");
    case linkGrantMissing:
        return QStringLiteral("The Link grant is missing from the keyring, so revocation could not be confirmed. "
                              "Remove this computer's Nembry connection in Link before connecting again.");
    case linkKeychainUnavailable:
        return QStringLiteral(
            "Couldn't verify the Link grant and this computer's ID in the keyring. Unlock your keyring and try Disconnect again.");
    case linkCardCleanupFailed:
        return QStringLiteral("Link disconnected, but this computer couldn't remove a saved one-time card. "
                              "Unlock your keyring; Nembry will retry cleanup.");
    case loginCodeCleanupFailed:
        return QStringLiteral("Signed out, but this computer couldn't remove a saved login code. "
                              "Unlock your keyring; Nembry will retry cleanup.");
    }
    return {};
}

SettingsAccountActions::DeleteError SettingsAccountActions::linkRequestFailure(const RequestError& error)
{
    const auto* api = std::get_if<EngineAPIError>(&error);
    // Only an offline engine or a timeout counts as no answer. Any other API error, and any
    // RequestError that is not an EngineAPIError, is put down to the server.
    const bool unanswered = api
                            && (api->kind == EngineAPIError::Kind::engineOffline
                                || api->kind == EngineAPIError::Kind::timeout);
    return unanswered ? DeleteError::linkRevocationFailed : DeleteError::linkServerFailed;
}

QString description(const SettingsAccountActions::FlowError& error)
{
    if (const auto* own = std::get_if<SettingsAccountActions::DeleteError>(&error))
        return own->description();
    // FlowError has just two alternatives, so a RequestError is what remains; its own overload of
    // description() words it.
    return description(std::get<RequestError>(error));
}

} // namespace orvane
