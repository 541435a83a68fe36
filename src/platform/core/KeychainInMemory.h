#pragma once

#include "platform/core/Keychain.h"

#include <QList>

#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace orvane {

// A keychain held in memory, for tests. It behaves like the login keychain (duplicateItem,
// itemNotFound, invalidOwnerEdit for items another program wrote) and lets a test script the status
// of the next calls of each operation.
class InMemoryKeychain final : public KeychainBackend {
public:
    enum class Operation { add, copy, update, remove };

    struct Item {
        QString service;
        QString account;
        std::optional<QString> label;
        std::optional<KeychainAccess> access;
        KeychainAccessibility accessibility = KeychainAccessibility::unspecified;
        QByteArray data;
        // Written by another program: this one may change its data but not delete it.
        bool foreign = false;
    };

    struct Call {
        Operation operation;
        QString service;
        QString account;
        KeychainStatus status;
    };

    static std::shared_ptr<InMemoryKeychain> create() { return std::make_shared<InMemoryKeychain>(); }

    // The next calls of `operation` answer these statuses in turn without doing anything; an absent
    // entry lets that call run normally. A scripted success of `copy` finds no data.
    void script(Operation operation, const std::vector<std::optional<KeychainStatus>>& statuses);
    void script(Operation operation, KeychainStatus status)
    {
        script(operation, std::vector<std::optional<KeychainStatus>>{status});
    }

    // Puts an item in place, replacing one with the same name.
    void put(Item item);
    std::optional<Item> item(const QString& service, const QString& account) const;
    QList<Item> items() const;

    // Every call so far with the status it answered.
    QList<Call> calls() const;
    int count(Operation operation) const;

    KeychainStatus add(const KeychainNewItem& item, const QByteArray& data) override;
    KeychainCopyResult copy(const QString& service, const QString& account, bool wantData) override;
    KeychainStatus update(const QString& service, const QString& account, const QByteArray& data) override;
    KeychainStatus remove(const QString& service, const QString& account) override;

private:
    std::optional<KeychainStatus> scripted(Operation operation);
    KeychainStatus record(Operation operation, const QString& service, const QString& account, KeychainStatus status);
    qsizetype indexOf(const QString& service, const QString& account) const;

    mutable std::mutex m_mutex;
    QList<Item> m_items;
    std::map<Operation, std::deque<std::optional<KeychainStatus>>> m_script;
    QList<Call> m_calls;
};

} // namespace orvane
