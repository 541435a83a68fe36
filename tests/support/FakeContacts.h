#pragma once

#include "platform/Contacts.h"

#include <QThread>

#include <memory>
#include <mutex>

namespace orvane {

// An address book with a set status and a set answer to every fetch; records the names fetched and the
// threads they were fetched on. Install it for a test with FakeContacts::Installed (restores the
// previous one when it goes). Set it up before the code under test runs.
class FakeContacts final : public Contacts {
public:
    ContactsAuthorizationStatus status = ContactsAuthorizationStatus::authorized;
    std::expected<QList<ContactCard>, QString> answer = QList<ContactCard>{};

    ContactsAuthorizationStatus authorizationStatus() const override { return status; }

    std::expected<QList<ContactCard>, QString> contactsMatching(const QString& name) const override
    {
        std::lock_guard lock(m_mutex);
        m_fetchedNames.append(name);
        m_fetchThreads.append(QThread::currentThread());
        return answer;
    }

    QStringList fetchedNames() const
    {
        std::lock_guard lock(m_mutex);
        return m_fetchedNames;
    }

    QList<QThread*> fetchThreads() const
    {
        std::lock_guard lock(m_mutex);
        return m_fetchThreads;
    }

    struct Installed {
        std::shared_ptr<FakeContacts> fake = std::make_shared<FakeContacts>();
        std::shared_ptr<Contacts> previous = Contacts::setCurrent(fake);
        ~Installed() { Contacts::setCurrent(previous); }
    };

private:
    mutable std::mutex m_mutex;
    mutable QStringList m_fetchedNames;
    mutable QList<QThread*> m_fetchThreads;
};

} // namespace orvane
