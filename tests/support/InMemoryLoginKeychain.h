#pragma once

#include "platform/core/KeychainInMemory.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace orvane {

// While alive, the login keychain that the live stores open is `keychain`, found under `home`
// (a stand-in for the password database's entry). The previous opener and lookup come back after.
class InMemoryLoginKeychain {
public:
    // Declared first: the opener captures it.
    const std::shared_ptr<InMemoryKeychain> keychain = InMemoryKeychain::create();

    explicit InMemoryLoginKeychain(const QString& home = QStringLiteral("/nonexistent-home"))
        : m_opener(Keychain::setLoginOpener(
            [k = keychain](const QString&) -> std::expected<KeychainRef, KeychainStatus> { return k; }))
        , m_lookup(setUserDatabaseHomeLookup([home] { return std::optional<QString>(home); }))
    {
    }
    ~InMemoryLoginKeychain()
    {
        Keychain::setLoginOpener(std::move(m_opener));
        setUserDatabaseHomeLookup(std::move(m_lookup));
    }
    InMemoryLoginKeychain(const InMemoryLoginKeychain&) = delete;
    InMemoryLoginKeychain& operator=(const InMemoryLoginKeychain&) = delete;

    // Puts an item this program wrote.
    void put(const QString& service, const QString& account, const QByteArray& data)
    {
        InMemoryKeychain::Item item;
        item.service = service;
        item.account = account;
        item.data = data;
        keychain->put(item);
    }
    bool has(const QString& service, const QString& account) const
    {
        return keychain->item(service, account).has_value();
    }

private:
    Keychain::LoginOpener m_opener;
    UserDatabaseHomeLookup m_lookup;
};

} // namespace orvane
