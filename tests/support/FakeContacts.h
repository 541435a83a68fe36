#pragma once

#include "platform/Contacts.h"

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace orvane {

// An address book with a set status and a set answer to every fetch; records the names fetched and the
// threads they were fetched on. Me-card reads and name searches can be held back (holdMeCardReads, holdFetches)
// until released, to play a slow fetch. Install it for a test with FakeContacts::Installed (restores the
// previous one when it goes). Set it up before the code under test runs.
class FakeContacts final : public Contacts {
public:
    ContactsAuthorizationStatus status = ContactsAuthorizationStatus::authorized;
    std::expected<QList<ContactHandles>, QString> answer = QList<ContactHandles>{};

    ContactsAuthorizationStatus authorizationStatus() const override { return status; }

    std::expected<QList<ContactHandles>, QString> contactsMatching(const QString& name) const override
    {
        std::unique_lock lock(m_mutex);
        m_fetchedNames.append(name);
        m_fetchThreads.append(QThread::currentThread());
        m_released.wait(lock, [this] { return !m_holdFetches; });
        return answer;
    }

    // Name searches wait until released, as an address book whose service is slow to start.
    void holdFetches()
    {
        std::lock_guard lock(m_mutex);
        m_holdFetches = true;
    }
    void releaseFetches()
    {
        std::lock_guard lock(m_mutex);
        m_holdFetches = false;
        m_released.notify_all();
    }

    std::expected<ContactHandles, QString> meCardAnswer = std::unexpected(QStringLiteral("no Me card"));

    std::expected<ContactHandles, QString> meCard() const override
    {
        std::unique_lock lock(m_mutex);
        ++m_meCardReads;
        m_released.wait(lock, [this] { return !m_holdMeCardReads; });
        return meCardAnswer;
    }

    void holdMeCardReads()
    {
        std::lock_guard lock(m_mutex);
        m_holdMeCardReads = true;
    }
    void releaseMeCardReads()
    {
        std::lock_guard lock(m_mutex);
        m_holdMeCardReads = false;
        m_released.notify_all();
    }
    int meCardReads() const
    {
        std::lock_guard lock(m_mutex);
        return m_meCardReads;
    }
    void setMeCard(const ContactHandles& card)
    {
        std::lock_guard lock(m_mutex);
        meCardAnswer = card;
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
    mutable int m_meCardReads = 0;
    bool m_holdMeCardReads = false;
    bool m_holdFetches = false;
    mutable std::condition_variable m_released;
};

} // namespace orvane
