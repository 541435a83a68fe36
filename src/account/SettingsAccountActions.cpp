#include "account/SettingsAccountActions.h"

namespace orvane {

SettingsAccountActions::LiveSession SettingsAccountActions::liveSession(const AccountIdentity& deleted,
                                                                        const AccountIdentity& current)
{
    if (!current.localSessionID)
        return LiveSession::none;
    if (deleted.localSessionID && *deleted.localSessionID == *current.localSessionID)
        return LiveSession::original;
    if (deleted.userID && current.userID && deleted.userID->toLower() == current.userID->toLower())
        return LiveSession::thisAccount;
    if (deleted.ownerNamespace && current.ownerNamespace && *deleted.ownerNamespace == *current.ownerNamespace)
        return LiveSession::thisAccount;
    return LiveSession::otherAccount;
}

SettingsAccountActions::LiveSession SettingsAccountActions::liveSession(
    const AccountIdentity& deleted, const std::function<AccountIdentity()>& readCurrent)
{
    return liveSession(deleted, readCurrent());
}

} // namespace orvane
