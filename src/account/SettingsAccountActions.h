#pragma once

#include "account/AccountIdentity.h"

#include <functional>

namespace orvane {

// The account flows of the settings window, as static operations.
struct SettingsAccountActions {
    // Who is signed in now, measured against a deleted account.
    enum class LiveSession {
        none,         // no session on this Mac
        original,     // the very session that asked for the deletion
        thisAccount,  // another session of the deleted account
        otherAccount, // another account, or one that cannot be told
    };

    // `deleted` is the account as captured before the delete request.
    static LiveSession liveSession(const AccountIdentity& deleted, const AccountIdentity& current);
    static LiveSession liveSession(const AccountIdentity& deleted,
                                   const std::function<AccountIdentity()>& readCurrent = [] {
                                       return currentAccountIdentity();
                                   });
};

} // namespace orvane
