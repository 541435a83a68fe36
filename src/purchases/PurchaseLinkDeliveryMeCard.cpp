/*
 * Hands out the phone numbers and e-mail addresses on the user's own contact card, keeping the
 * last reading in a cache. Refreshes read on a pool thread, then return to the application's
 * thread, where they store the result. The generation counter ties the steps together: a wipe or a
 * denied request raises it, so a reading begun earlier can no longer fill the cache. Requests with
 * a time-out build on the refresh, and the free functions at the end forward to the shared
 * service.
 */
#include "purchases/PurchaseLinkDelivery.h"

#include "foundation/queue/HandOff.h"
#include "foundation/time/Scheduler.h"
#include "platform/Contacts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace orvane::PurchaseLinkDelivery {

namespace {

// Phone numbers first, then e-mail addresses, each as the card stores it; nothing without access or a card.
QStringList readHandles(const std::shared_ptr<Contacts>& contacts)
{
    if (!contacts || contacts->authorizationStatus() != ContactsAuthorizationStatus::authorized)
        return {};
    const auto card = contacts->meCard();
    if (!card)
        return {};
    return card->phoneNumbers + card->emailAddresses;
}

} // namespace

QStringList Service::readMeCardHandles() const
{
    return readHandles(m_deps.contacts());
}

bool Service::contactsAuthorized() const
{
    const auto contacts = m_deps.contacts();
    return contacts && contacts->authorizationStatus() == ContactsAuthorizationStatus::authorized;
}

// The contacts object is fetched on the calling thread; only the reading runs in the pool. If the
// service is destroyed meanwhile, `then` is not called. `then` gets the handles even when they are
// too stale to cache, so a caller who minds must compare generations itself.
void Service::refreshMeCardHandles(HandlesCompletion then)
{
    const quint64 generation = m_meCardGeneration;
    QPointer<Service> self = this;
    QThreadPool::globalInstance()->start(
        handedOff([self, contacts = m_deps.contacts(), generation, then = std::move(then)] {
            const QStringList handles = readHandles(contacts);
            QMetaObject::invokeMethod(QCoreApplication::instance(), handedOff([self, generation, handles, then] {
                                          if (!self)
                                              return;
                                          // A wipe or a lost access since the reading began makes it stale.
                                          if (self->m_meCardGeneration == generation)
                                              self->m_meCardCache = handles;
                                          if (then)
                                              then(handles);
                                      }),
                                      Qt::QueuedConnection);
        }));
}

void Service::meCardHandles(std::function<bool()> authorized, double timeoutSeconds, HandlesCompletion completion)
{
    if (!authorized)
        authorized = [this] { return contactsAuthorized(); };
    if (!authorized()) {
        m_meCardCache.reset();
        ++m_meCardGeneration;
        completion({});
        return;
    }
    // An empty cached list does not count as an answer: the card is read again and the caller
    // waits for it.
    if (m_meCardCache && !m_meCardCache->isEmpty()) {
        completion(*m_meCardCache);
        // The next request sees the newer reading.
        refreshMeCardHandles({});
        return;
    }
    const auto once = std::make_shared<Once>();
    const quint64 generation = m_meCardGeneration;
    // Using `this` here is sound because the refresh calls back only while the service lives.
    // Access is tested again since it may have been withdrawn during the reading.
    refreshMeCardHandles([this, once, generation, authorized, completion](const QStringList& handles) {
        if (once->done)
            return;
        once->done = true;
        completion(authorized() && m_meCardGeneration == generation ? handles : QStringList());
    });
    // A reading that comes after the time-out no longer reaches this completion, but it still
    // fills the cache for the next request if the generation is unchanged.
    m_deps.scheduler
        ->after(seconds(timeoutSeconds), this,
                [once, completion] {
                    if (once->done)
                        return;
                    once->done = true;
                    completion({});
                })
        .detach();
}

// Reads on the calling thread, past the cache and without a time-out, yet the completion is still
// queued and so does not run inside this call.
void Service::meCardHandles(bool granted, HandlesCompletion completion)
{
    const QStringList handles = granted ? readMeCardHandles() : QStringList();
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              handedOff([handles, completion = std::move(completion)] { completion(handles); }),
                              Qt::QueuedConnection);
}

void Service::clearMeCardCache()
{
    m_meCardCache.reset();
    ++m_meCardGeneration;
}

QStringList readMeCardHandles()
{
    return shared().readMeCardHandles();
}

void refreshMeCardHandles(HandlesCompletion then)
{
    shared().refreshMeCardHandles(std::move(then));
}

void meCardHandles(std::function<bool()> authorized, double timeoutSeconds, HandlesCompletion completion)
{
    shared().meCardHandles(std::move(authorized), timeoutSeconds, std::move(completion));
}

void meCardHandles(bool granted, HandlesCompletion completion)
{
    shared().meCardHandles(granted, std::move(completion));
}

void clearMeCardCache()
{
    shared().clearMeCardCache();
}

} // namespace orvane::PurchaseLinkDelivery
