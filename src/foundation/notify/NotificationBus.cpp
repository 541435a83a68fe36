/*
 * Delivers named notifications by calling the handlers directly on the posting thread. Observers
 * sit in one mutex-guarded list as shared pointers, so a post can work from its own copy while the
 * list changes. Removal marks an entry and takes it out under the lock, then cuts its tie to the
 * context's destroyed signal outside it.
 */
#include "foundation/notify/NotificationBus.h"

#include <QPointer>

#include <mutex>
#include <vector>

namespace orvane {

struct NotificationBus::Impl {
    struct Observer {
        quint64 id = 0;
        QString name;
        QObject* context = nullptr; // identity only: removeObservers, and whether `guard` counts
        QPointer<QObject> guard;
        Handler handler;
        QMetaObject::Connection destroyedConnection;
        // Set under the mutex as the entry leaves the list, so a post that already holds it in its
        // snapshot skips it.
        bool removed = false;
    };

    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
    quint64 nextId = 1;

    // Takes the observers out of the list; the caller disconnects outside the lock.
    template <class Pred>
    std::vector<std::shared_ptr<Observer>> take(Pred pred)
    {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<Observer>> out;
        for (auto it = observers.begin(); it != observers.end();) {
            if (pred(**it)) {
                (*it)->removed = true;
                out.push_back(*it);
                it = observers.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }
};

NotificationBus& NotificationBus::defaultBus()
{
    static NotificationBus bus;
    return bus;
}

NotificationBus::NotificationBus(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
}

NotificationBus::~NotificationBus()
{
    const auto gone = d->take([](const Impl::Observer&) { return true; });
    for (const auto& o : gone)
        QObject::disconnect(o->destroyedConnection);
}

void NotificationBus::post(const QString& name, const QVariantMap& userInfo)
{
    // A snapshot, so handlers may add or remove observers (themselves included) while it runs.
    std::vector<std::shared_ptr<Impl::Observer>> targets;
    {
        std::lock_guard lock(d->mutex);
        for (const auto& o : d->observers) {
            if (o->name == name)
                targets.push_back(o);
        }
    }
    // The flag is read again before each handler, as an earlier one may have removed this
    // observer. The lock is released before the call: the mutex is not recursive, so a handler
    // calling back into the bus would deadlock.
    for (const auto& o : targets) {
        {
            std::lock_guard lock(d->mutex);
            if (o->removed)
                continue;
        }
        // An observer registered without a context is still called; a context with an empty guard
        // has been destroyed.
        if (o->context && !o->guard)
            continue;
        o->handler(userInfo);
    }
}

quint64 NotificationBus::observe(const QString& name, QObject* context, Handler handler)
{
    auto o = std::make_shared<Impl::Observer>();
    o->name = name;
    o->context = context;
    o->guard = context;
    o->handler = std::move(handler);
    {
        std::lock_guard lock(d->mutex);
        o->id = d->nextId++;
        d->observers.push_back(o);
    }
    if (context) {
        // Capturing the id rather than `o` keeps the connection from holding the observer alive.
        const quint64 id = o->id;
        o->destroyedConnection = connect(
            context, &QObject::destroyed, this, [this, id] { removeObserver(id); }, Qt::DirectConnection);
    }
    return o->id;
}

void NotificationBus::removeObserver(quint64 id)
{
    const auto gone = d->take([id](const Impl::Observer& o) { return o.id == id; });
    for (const auto& o : gone)
        QObject::disconnect(o->destroyedConnection);
}

void NotificationBus::removeObservers(QObject* context)
{
    // Null would match every observer registered without a context and drop them all.
    if (!context)
        return;
    const auto gone = d->take([context](const Impl::Observer& o) { return o.context == context; });
    for (const auto& o : gone)
        QObject::disconnect(o->destroyedConnection);
}

} // namespace orvane
