#pragma once

#include "platform/core/Keychain.h"

#include <memory>

namespace orvane {

// The login keychain on Linux: the Secret Service's default collection, through libsecret's synchronous
// calls (and its asynchronous unlock, run to its end on the calling thread). Items carry the attributes
// "service" and "account" (any item with those two attributes is found, whoever wrote it); the access
// list and the accessibility are kept as further attributes for the record only: the Secret Service has
// no per-program access control, so any program of this user can read an item while the collection is
// unlocked.
class SecretServiceKeychain final : public KeychainBackend {
public:
    // noSuchKeychain when no Secret Service answers on the session bus or it has no default collection.
    static std::expected<KeychainRef, KeychainStatus> openDefault();
    // Ends the wait on an unlock prompt under way, leaving the prompt to the user; called by Keychain::endPrompts once
    // no later prompt may open.
    static void leavePrompts();

    ~SecretServiceKeychain() override;

    KeychainStatus add(const KeychainNewItem& item, const QByteArray& data) override;
    KeychainCopyResult copy(const QString& service, const QString& account, bool wantData) override;
    KeychainStatus update(const QString& service, const QString& account, const QByteArray& data) override;
    KeychainStatus remove(const QString& service, const QString& account) override;

    struct Collection;

private:
    explicit SecretServiceKeychain(std::unique_ptr<Collection> collection);
    KeychainStatus ensureUnlocked();

    std::unique_ptr<Collection> m_collection;
};

} // namespace orvane
