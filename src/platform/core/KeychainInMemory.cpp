/*
 * Keeps keychain items in a list and answers the backend operations from it, logging each of them
 * with its status. An operation first takes the next scripted answer, if there is one, and only
 * otherwise looks at the items. Public methods that touch the state lock the one mutex for their
 * whole run, which makes lookup and change a single step; the private helpers expect it to be held
 * already.
 */
#include "platform/core/KeychainInMemory.h"

#include <algorithm>

namespace orvane {

void InMemoryKeychain::script(Operation operation, const std::vector<std::optional<KeychainStatus>>& statuses)
{
    std::lock_guard lock(m_mutex);
    auto& queue = m_script[operation];
    // Appended, so statuses scripted earlier are used up first.
    queue.insert(queue.end(), statuses.begin(), statuses.end());
}

// Sets up state directly: it uses no scripted status and leaves no entry in the call log. A
// replaced item keeps its place in the list.
void InMemoryKeychain::put(Item item)
{
    std::lock_guard lock(m_mutex);
    const qsizetype index = indexOf(item.service, item.account);
    if (index >= 0)
        m_items[index] = std::move(item);
    else
        m_items.append(std::move(item));
}

std::optional<InMemoryKeychain::Item> InMemoryKeychain::item(const QString& service, const QString& account) const
{
    std::lock_guard lock(m_mutex);
    const qsizetype index = indexOf(service, account);
    if (index < 0)
        return std::nullopt;
    return m_items[index];
}

QList<InMemoryKeychain::Item> InMemoryKeychain::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

QList<InMemoryKeychain::Call> InMemoryKeychain::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Scripted and failed calls count too, since they are logged like the others.
int InMemoryKeychain::count(Operation operation) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const Call& call) { return call.operation == operation; }));
}

// Takes no lock itself, because the mutex is not recursive and the callers hold it. The index is
// good only until the lock is released or the list changes.
qsizetype InMemoryKeychain::indexOf(const QString& service, const QString& account) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].service == service && m_items[i].account == account)
            return i;
    }
    return -1;
}

std::optional<KeychainStatus> InMemoryKeychain::scripted(Operation operation)
{
    auto it = m_script.find(operation);
    if (it == m_script.end() || it->second.empty())
        return std::nullopt;
    // The front entry may itself be absent; it is still removed, so it uses up one turn. With
    // absent then itemNotFound queued, the first call runs normally, the second answers
    // itemNotFound and the third runs normally again.
    const auto status = it->second.front();
    it->second.pop_front();
    return status;
}

// Hands the status back so that a caller can log and answer in one statement. The caller holds the
// lock.
KeychainStatus InMemoryKeychain::record(Operation operation, const QString& service, const QString& account,
                                        KeychainStatus status)
{
    m_calls.append({operation, service, account, status});
    return status;
}

KeychainStatus InMemoryKeychain::add(const KeychainNewItem& item, const QByteArray& data)
{
    std::lock_guard lock(m_mutex);
    if (const auto status = scripted(Operation::add))
        return record(Operation::add, item.service, item.account, *status);
    if (indexOf(item.service, item.account) >= 0)
        return record(Operation::add, item.service, item.account, KeychainStatus::duplicateItem);
    // The last value marks the item as not foreign, so remove() may delete it later.
    m_items.append({item.service, item.account, item.label, item.access, item.accessibility, data, false});
    return record(Operation::add, item.service, item.account, KeychainStatus::success);
}

KeychainCopyResult InMemoryKeychain::copy(const QString& service, const QString& account, bool wantData)
{
    std::lock_guard lock(m_mutex);
    // Returns before the lookup, which is why a scripted success carries no data even when the
    // item exists.
    if (const auto status = scripted(Operation::copy))
        return {record(Operation::copy, service, account, *status), std::nullopt};
    const qsizetype index = indexOf(service, account);
    if (index < 0)
        return {record(Operation::copy, service, account, KeychainStatus::itemNotFound), std::nullopt};
    record(Operation::copy, service, account, KeychainStatus::success);
    if (!wantData)
        return {KeychainStatus::success, std::nullopt};
    return {KeychainStatus::success, m_items[index].data};
}

KeychainStatus InMemoryKeychain::update(const QString& service, const QString& account, const QByteArray& data)
{
    std::lock_guard lock(m_mutex);
    if (const auto status = scripted(Operation::update))
        return record(Operation::update, service, account, *status);
    const qsizetype index = indexOf(service, account);
    if (index < 0)
        return record(Operation::update, service, account, KeychainStatus::itemNotFound);
    // Only the data changes, and foreign is not consulted: another program's item can be updated
    // here but not removed.
    m_items[index].data = data;
    return record(Operation::update, service, account, KeychainStatus::success);
}

KeychainStatus InMemoryKeychain::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    if (const auto status = scripted(Operation::remove))
        return record(Operation::remove, service, account, *status);
    const qsizetype index = indexOf(service, account);
    if (index < 0)
        return record(Operation::remove, service, account, KeychainStatus::itemNotFound);
    // Checked after the lookup, so a missing item answers itemNotFound; a foreign one stays in the
    // list.
    if (m_items[index].foreign)
        return record(Operation::remove, service, account, KeychainStatus::invalidOwnerEdit);
    m_items.removeAt(index);
    return record(Operation::remove, service, account, KeychainStatus::success);
}

} // namespace orvane
