/*
 * Serves an in-memory secret store over D-Bus for tests. FakeSecretService owns a thread and a
 * Server living on it; handleMessage sorts each incoming call by interface and object path to a
 * handler, which changes the state and builds the reply. Calls the test makes directly reach the
 * same state from another thread, so one mutex guards both ways in. Unlock on a locked collection
 * only returns a prompt path; the client then calls Prompt on it and waits for the Completed
 * signal, which goes out when the prompt is answered or dismissed, or when the collection opens.
 */
#include "FakeSecretService.h"

#include "foundation/queue/HandOff.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace orvane::testing {

namespace {

const QString kFsSecretsName = QStringLiteral("org.freedesktop.secrets");
const QString kFsServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kFsCollectionPath = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kFsSessionPrefix = QStringLiteral("/org/freedesktop/secrets/session/");
const QString kFsPromptPrefix = QStringLiteral("/org/freedesktop/secrets/prompt/");
const QString kFsCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kFsPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kFsPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Stands for "no prompt needed" in replies: a D-Bus object path cannot be empty, so the root path
// is used.
const QString kFsNoPrompt = QStringLiteral("/");

} // namespace

// The Secret Service's (oayays): a session, its parameters, the value and its content type.
struct FakeSecretValue {
    QDBusObjectPath session;
    // Sent empty and ignored on receipt, as plain sessions carry the value unencrypted.
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields here is the wire signature (oayays), and the reading operator below must
// follow the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const FakeSecretValue& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FakeSecretValue& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace orvane::testing

using FakeSecretAttributes = QMap<QString, QString>;
using FakeSecretsByItem = QMap<QDBusObjectPath, orvane::testing::FakeSecretValue>;
// The macro specializes a Qt template and so has to stand outside the orvane namespace, which is
// closed above and reopened below. The map needs its alias because the comma in QMap<K, V> would
// split the macro's argument.
Q_DECLARE_METATYPE(orvane::testing::FakeSecretValue)
Q_DECLARE_METATYPE(FakeSecretsByItem)

namespace orvane::testing {

// Holds all the state of the fake service. The public functions take m_mutex themselves; the
// private ones, except completeLater, expect it to be held already, and since QMutex is not
// recursive they must not call back into a public one.
class FakeSecretService::Server : public QDBusVirtualObject {
public:
    struct Item {
        QString label;
        FakeSecretAttributes attributes;
        QByteArray value;
        QString contentType;
        // Seconds since the epoch, set by CreateItem and reported as both Created and Modified;
        // SetSecret leaves it as it is.
        quint64 created = 0;
    };

    bool start(const QString& address)
    {
        // Registered before anything is served, because QtDBus can only marshal these types once
        // it knows their operators.
        qDBusRegisterMetaType<FakeSecretValue>();
        qDBusRegisterMetaType<FakeSecretAttributes>();
        qDBusRegisterMetaType<FakeSecretsByItem>();
        m_bus = QDBusConnection::connectToBus(address, QStringLiteral("orvane-fake-secrets"));
        if (!m_bus.isConnected())
            return false;
        // SubPath makes this one registration cover every item, session and prompt path below the
        // service path, so new ones need no registration. The name is claimed last: a client that
        // sees the name appear finds the objects already in place. The first step that fails ends
        // the chain and gives false.
        return m_bus.registerVirtualObject(kFsServicePath, this, QDBusConnection::SubPath)
               && m_bus.registerVirtualObject(QString::fromLatin1(kControlPath), this)
               && m_bus.registerService(kFsSecretsName);
    }

    void stop()
    {
        // The name goes first, so that clients see the service leave before its objects do.
        m_bus.unregisterService(kFsSecretsName);
        m_bus.unregisterObject(kFsServicePath, QDBusConnection::UnregisterTree);
        m_bus.unregisterObject(QString::fromLatin1(kControlPath));
        // Drops only the name's hold on the connection; m_bus still refers to it until the Server
        // is deleted.
        QDBusConnection::disconnectFromBus(QStringLiteral("orvane-fake-secrets"));
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QMutexLocker lock(&m_mutex);
        const QString path = message.path();
        const QString member = message.member();
        const QVariantList in = message.arguments();
        QDBusMessage reply;
        // Has to come before the path checks, because property calls arrive on the same paths as
        // the service, the collection and the items.
        if (message.interface() == kFsPropertiesInterface)
            reply = properties(message, path, member, in);
        else if (path == QLatin1String(kControlPath))
            reply = control(message, member, in);
        else if (path == kFsServicePath)
            reply = service(message, member, in);
        else if (path == kFsCollectionPath)
            reply = collection(message, member, in);
        else if (m_items.contains(path))
            reply = item(message, path, member, in);
        else if (path.startsWith(kFsPromptPrefix))
            reply = prompt(message, path, member);
        else if (path.startsWith(kFsSessionPrefix))
            reply = message.createReply();
        // A handler returns a default QDBusMessage for a member it does not know. Turning that
        // into an error here gives the caller an answer at once instead of a wait for its timeout.
        if (reply.type() == QDBusMessage::InvalidMessage)
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                             member + QStringLiteral(" is not known here"));
        // Signals sent by a handler are already on their way at this point, so a caller of the
        // control object's Answer gets Completed before its reply.
        connection.send(reply);
        return true;
    }

    // From the test's thread.
    void setLocked(bool locked)
    {
        // Locking only sets the flag and sends no signal, while unlocking goes through unlock() so
        // that clients waiting on a shown prompt hear of it.
        QMutexLocker lock(&m_mutex);
        if (locked)
            m_locked = true;
        else
            unlock();
    }
    State state() const
    {
        QMutexLocker lock(&m_mutex);
        // The same four values in the same order make up the control object's State reply, which
        // stateOverBus() reads by position; change all of them together.
        return {m_locked, m_promptsShown, !m_shownPrompts.isEmpty(), m_shownDismissed};
    }
    bool answer(bool unlocking)
    {
        QMutexLocker lock(&m_mutex);
        if (m_shownPrompts.isEmpty())
            return false;
        if (unlocking) {
            unlock();
        } else {
            // std::exchange takes the whole list and leaves m_shownPrompts empty, so each prompt
            // is completed once and promptOpen turns false.
            for (const QString& open : std::exchange(m_shownPrompts, {}))
                complete(open, true);
        }
        return true;
    }
    int itemCount(const QString& service) const
    {
        QMutexLocker lock(&m_mutex);
        int count = 0;
        for (const Item& item : m_items)
            count += item.attributes.value(QStringLiteral("service")) == service ? 1 : 0;
        return count;
    }

private:
    // Builds a typed list so that it travels as an array of object paths (ao); a plain QStringList
    // would go out as an array of strings (as), which clients would not accept as paths.
    static QVariant objects(const QStringList& paths)
    {
        QList<QDBusObjectPath> list;
        for (const QString& path : paths)
            list << QDBusObjectPath(path);
        return QVariant::fromValue(list);
    }

    static QDBusMessage locked(const QDBusMessage& message)
    {
        return message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"),
                                        QStringLiteral("the collection is locked"));
    }

    // Gives an empty map for a path that is neither the service, the collection nor a held item.
    // Items have no lock of their own and report the collection's.
    QVariantMap propertiesOf(const QString& path) const
    {
        if (path == kFsServicePath)
            return {{QStringLiteral("Collections"), objects({kFsCollectionPath})}};
        if (path == kFsCollectionPath)
            return {{QStringLiteral("Items"), objects(m_items.keys())},
                    {QStringLiteral("Label"), QStringLiteral("Login")},
                    {QStringLiteral("Locked"), m_locked},
                    {QStringLiteral("Created"), QVariant::fromValue(quint64(1))},
                    {QStringLiteral("Modified"), QVariant::fromValue(quint64(1))}};
        const auto found = m_items.constFind(path);
        if (found == m_items.constEnd())
            return {};
        return {{QStringLiteral("Locked"), m_locked},
                {QStringLiteral("Attributes"), QVariant::fromValue(found->attributes)},
                {QStringLiteral("Label"), found->label},
                {QStringLiteral("Created"), QVariant::fromValue(found->created)},
                {QStringLiteral("Modified"), QVariant::fromValue(found->created)}};
    }

    QDBusMessage properties(const QDBusMessage& message, const QString& path, const QString& member,
                            const QVariantList& in)
    {
        // Property names are looked up by path alone; the interface name in in[0] is not compared.
        // Get on the collection with "Locked" thus gives the lock flag, and an unknown name ends
        // in the error below.
        const QVariantMap all = propertiesOf(path);
        if (member == QLatin1String("GetAll"))
            return message.createReply(QVariant(all));
        // Get is declared to return a variant, so the value is wrapped in QDBusVariant; without it
        // the bare type would be sent.
        if (member == QLatin1String("Get") && in.size() == 2 && all.contains(in[1].toString()))
            return message.createReply(QVariant::fromValue(QDBusVariant(all.value(in[1].toString()))));
        // Accepted so that clients can go on, but nothing is stored.
        if (member == QLatin1String("Set"))
            return message.createReply();
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                        QStringLiteral("no such property"));
    }

    QDBusMessage control(const QDBusMessage& message, const QString& member, const QVariantList& in)
    {
        if (member == QLatin1String("State"))
            return message.createReply({m_locked, m_promptsShown, !m_shownPrompts.isEmpty(), m_shownDismissed});
        if (member == QLatin1String("Answer") && in.size() == 1) {
            // Read before answering, because both branches empty m_shownPrompts.
            const bool open = !m_shownPrompts.isEmpty();
            if (in[0].toBool())
                unlock();
            else
                for (const QString& shown : std::exchange(m_shownPrompts, {}))
                    complete(shown, true);
            return message.createReply(open);
        }
        return {};
    }

    QDBusMessage service(const QDBusMessage& message, const QString& member, const QVariantList& in)
    {
        if (member == QLatin1String("OpenSession")) {
            // in.value(0) gives an invalid QVariant when the argument is missing, so such a call
            // gets this error too instead of reading out of range.
            if (in.value(0).toString() != QLatin1String("plain"))
                return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                                QStringLiteral("only plain sessions here"));
            // The number only makes the paths distinct (the first is .../session/1); sessions are
            // not stored, and later calls do not check them.
            const QString session = kFsSessionPrefix + QString::number(++m_sessions);
            return message.createReply(
                {QVariant::fromValue(QDBusVariant(QString())), QVariant::fromValue(QDBusObjectPath(session))});
        }
        if (member == QLatin1String("ReadAlias"))
            return message.createReply(QVariant::fromValue(QDBusObjectPath(kFsCollectionPath)));
        // The reply has two lists, unlocked matches and then locked ones. One lock covers all
        // items, so the matches fall wholly on one side: two matches in a locked collection give
        // an empty first list and two paths in the second.
        if (member == QLatin1String("SearchItems")) {
            const QStringList found = search(qdbus_cast<FakeSecretAttributes>(in.value(0)));
            return message.createReply(
                {objects(m_locked ? QStringList() : found), objects(m_locked ? found : QStringList())});
        }
        if (member == QLatin1String("Unlock")) {
            const QStringList asked = paths(in.value(0));
            // Nothing to ask, so the requested paths come back as unlocked, together with the "no
            // prompt" path.
            if (!m_locked)
                return message.createReply({objects(asked), QVariant::fromValue(QDBusObjectPath(kFsNoPrompt))});
            // While locked, the first such call returns no unlocked paths and .../prompt/1. The
            // lock stays on until that prompt is shown and answered, or the test unlocks the
            // collection itself.
            const QString made = kFsPromptPrefix + QString::number(++m_prompts);
            m_madePrompts << made;
            return message.createReply({objects({}), QVariant::fromValue(QDBusObjectPath(made))});
        }
        if (member == QLatin1String("Lock")) {
            m_locked = true;
            return message.createReply({in.value(0), QVariant::fromValue(QDBusObjectPath(kFsNoPrompt))});
        }
        if (member == QLatin1String("GetSecrets")) {
            if (m_locked)
                return locked(message);
            FakeSecretsByItem secrets;
            const QString session = qdbus_cast<QDBusObjectPath>(in.value(1)).path();
            for (const QString& path : paths(in.value(0))) {
                // A path without an item is left out of the result rather than failing the whole
                // call.
                if (const auto found = m_items.constFind(path); found != m_items.constEnd())
                    secrets.insert(QDBusObjectPath(path),
                                   {QDBusObjectPath(session), {}, found->value, found->contentType});
            }
            return message.createReply(QVariant::fromValue(secrets));
        }
        return {};
    }

    QDBusMessage collection(const QDBusMessage& message, const QString& member, const QVariantList& in)
    {
        if (member == QLatin1String("SearchItems"))
            return message.createReply(objects(search(qdbus_cast<FakeSecretAttributes>(in.value(0)))));
        if (member == QLatin1String("CreateItem") && in.size() == 3) {
            if (m_locked)
                return locked(message);
            // Nested D-Bus containers arrive as an undecoded QDBusArgument inside the QVariant,
            // hence qdbus_cast here and for the attributes below.
            const QVariantMap properties = qdbus_cast<QVariantMap>(in[0]);
            const FakeSecretValue secret = qdbus_cast<FakeSecretValue>(in[1]);
            Item made;
            made.label = properties.value(QStringLiteral("org.freedesktop.Secret.Item.Label")).toString();
            made.attributes = qdbus_cast<FakeSecretAttributes>(
                properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")));
            made.value = secret.value;
            made.contentType = secret.contentType;
            made.created = quint64(QDateTime::currentSecsSinceEpoch());
            QString path;
            // The third argument asks for replacement: the first match of search() keeps its path
            // and gets the new contents. Without a match, or without the flag, a new path is made,
            // .../login/1 for the first item. The counter never goes back, so a deleted item's
            // path is not given out again.
            if (in[2].toBool()) {
                const QStringList same = search(made.attributes);
                if (!same.isEmpty())
                    path = same.first();
            }
            if (path.isEmpty())
                path = kFsCollectionPath + u'/' + QString::number(++m_itemNumber);
            m_items.insert(path, made);
            return message.createReply(
                {QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(QDBusObjectPath(kFsNoPrompt))});
        }
        return {};
    }

    QDBusMessage item(const QDBusMessage& message, const QString& path, const QString& member, const QVariantList& in)
    {
        if (member == QLatin1String("Delete")) {
            m_items.remove(path);
            return message.createReply(QVariant::fromValue(QDBusObjectPath(kFsNoPrompt)));
        }
        // Reading and writing a secret need an open collection; Delete has already been answered
        // above and does not depend on the lock.
        if (m_locked)
            return locked(message);
        // handleMessage sends only paths found in m_items here, so operator[] does not insert an
        // empty item. The reference stays valid because the mutex is held throughout.
        Item& held = m_items[path];
        if (member == QLatin1String("GetSecret")) {
            return message.createReply(QVariant::fromValue(
                FakeSecretValue{qdbus_cast<QDBusObjectPath>(in.value(0)), {}, held.value, held.contentType}));
        }
        if (member == QLatin1String("SetSecret") && in.size() == 1) {
            const FakeSecretValue secret = qdbus_cast<FakeSecretValue>(in[0]);
            // Only the secret changes; label, attributes and creation time stay.
            held.value = secret.value;
            held.contentType = secret.contentType;
            return message.createReply();
        }
        return {};
    }

    // A prompt is in m_madePrompts from Unlock until it completes, and also in m_shownPrompts
    // while it waits for an answer. Once completed, its path is unknown and further calls on it
    // get the error reply.
    QDBusMessage prompt(const QDBusMessage& message, const QString& path, const QString& member)
    {
        if (!m_madePrompts.contains(path))
            return {};
        if (member == QLatin1String("Prompt")) {
            ++m_promptsShown;
            // The collection was opened between Unlock and Prompt, so there is nothing left to
            // answer. Completion is queued for two reasons: the Prompt reply goes out first, and
            // completeLater() takes the mutex that is still held here, so a direct call would
            // deadlock. Removing the path now keeps a second Prompt call from completing it again.
            if (!m_locked) {
                m_madePrompts.removeAll(path);
                QMetaObject::invokeMethod(
                    this, [this, path] { completeLater(path, false); }, Qt::QueuedConnection);
            } else {
                m_shownPrompts << path;
            }
            return message.createReply();
        }
        if (member == QLatin1String("Dismiss")) {
            // A prompt that was made but not yet shown can be dismissed too; it completes as
            // dismissed but is not counted.
            if (m_shownPrompts.removeAll(path) > 0)
                ++m_shownDismissed;
            complete(path, true);
            return message.createReply();
        }
        return {};
    }

    // An item matches when it has every wanted attribute with the same value; extra attributes on
    // the item do not matter. Wanting {service: a} finds an item with {service: a, user: b}, and
    // an empty map finds all items. Paths come back in the map's key order.
    QStringList search(const FakeSecretAttributes& wanted) const
    {
        QStringList found;
        for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
            bool matches = true;
            for (auto want = wanted.constBegin(); want != wanted.constEnd() && matches; ++want)
                matches = it->attributes.value(want.key()) == want.value();
            if (matches)
                found << it.key();
        }
        return found;
    }

    static QStringList paths(const QVariant& list)
    {
        QStringList found;
        for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(list))
            found << path.path();
        return found;
    }

    // Under the mutex: the collection opens and every shown prompt completes with it.
    void unlock()
    {
        m_locked = false;
        QDBusMessage changed = QDBusMessage::createSignal(kFsCollectionPath, kFsPropertiesInterface,
                                                          QStringLiteral("PropertiesChanged"));
        // PropertiesChanged carries the interface, the changed values and the names of invalidated
        // properties, here none. It is sent before the Completed signals, so a client woken by its
        // prompt has already been told of the open lock.
        changed << kFsCollectionInterface << QVariantMap{{QStringLiteral("Locked"), false}} << QStringList();
        m_bus.send(changed);
        for (const QString& shown : std::exchange(m_shownPrompts, {}))
            complete(shown, false);
    }

    // Runs from the event loop, after handleMessage has let go of the mutex, and so takes it
    // itself.
    void completeLater(const QString& path, bool dismissed)
    {
        QMutexLocker lock(&m_mutex);
        complete(path, dismissed);
    }

    // Sends Completed(false, [collection path]) after an unlock and Completed(true, []) after a
    // dismissal. It removes the path from m_madePrompts only; callers take it out of
    // m_shownPrompts themselves.
    void complete(const QString& path, bool dismissed)
    {
        m_madePrompts.removeAll(path);
        QDBusMessage completed = QDBusMessage::createSignal(path, kFsPromptInterface, QStringLiteral("Completed"));
        completed << dismissed
                  << QVariant::fromValue(
                         QDBusVariant(objects(dismissed ? QStringList() : QStringList{kFsCollectionPath})));
        m_bus.send(completed);
    }

    mutable QMutex m_mutex;
    // QDBusConnection has no default constructor, so this is a placeholder until start() assigns
    // the real connection.
    QDBusConnection m_bus{QString()};
    bool m_locked = false;
    // Keyed by the item's full object path, which is also how handleMessage recognizes a call to
    // an item.
    QMap<QString, Item> m_items;
    int m_itemNumber = 0;
    int m_sessions = 0;
    // Numbers the prompts made by Unlock, while m_promptsShown counts calls to Prompt; a prompt
    // that is never shown raises only the first.
    int m_prompts = 0;
    int m_promptsShown = 0;
    int m_shownDismissed = 0;
    QStringList m_madePrompts;
    QStringList m_shownPrompts;
};

namespace {

// Runs `work` on `context`'s thread and waits for it to end. Not a blocking queued call: Qt's semaphore is invisible
// to the thread sanitizer, which would then take what the two threads share (the call's arguments on this stack, the
// fake's members) for unordered.
template <class Work>
void runAndWait(QObject* context, Work work)
{
    struct Done {
        std::mutex mutex;
        std::condition_variable wake;
        bool ended = false;
    };
    // Shared with the queued call, because the waiter may wake and return while the other thread
    // is still letting go of the mutex. On this stack, Done could be gone by then.
    const auto done = std::make_shared<Done>();
    QMetaObject::invokeMethod(context, handedOff([done, work = std::move(work)]() mutable {
                                  work();
                                  std::lock_guard guard(done->mutex);
                                  done->ended = true;
                                  done->wake.notify_all();
                              }),
                              Qt::QueuedConnection);
    std::unique_lock guard(done->mutex);
    // The predicate covers work that ended before the wait began, as well as spurious wakeups. The
    // context's thread must be running an event loop and must not be the calling thread, or this
    // waits forever.
    done->wake.wait(guard, [&] { return done->ended; });
}

} // namespace

FakeSecretService::FakeSecretService(const QString& busAddress)
{
    m_thread.setObjectName(QStringLiteral("fake-secrets"));
    m_thread.start();
    // Made without a parent, since moveToThread() refuses an object that has one; the destructor
    // therefore deletes it by hand.
    m_server = new Server;
    m_server->moveToThread(&m_thread);
    // Connecting on the server's own thread and waiting for it means m_serving is final when the
    // constructor returns, so serving() can read it without a lock.
    runAndWait(m_server, [this, busAddress] { m_serving = m_server->start(busAddress); });
}

// The server is stopped and deleted on its own thread, where its events are handled, while that
// thread's event loop still runs. Only then does the thread quit, and it is waited for because
// destroying a running QThread aborts the program.
FakeSecretService::~FakeSecretService()
{
    runAndWait(m_server, [this] {
        m_server->stop();
        delete m_server;
    });
    m_thread.quit();
    m_thread.wait();
}

void FakeSecretService::setLocked(bool locked)
{
    m_server->setLocked(locked);
}

FakeSecretService::State FakeSecretService::state() const
{
    return m_server->state();
}

bool FakeSecretService::answerPrompt(bool unlock)
{
    return m_server->answer(unlock);
}

int FakeSecretService::itemCount(const QString& service) const
{
    return m_server->itemCount(service);
}

std::optional<FakeSecretService::State> FakeSecretService::stateOverBus(const QDBusConnection& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kFsSecretsName, QString::fromLatin1(kControlPath),
                                                       QString::fromLatin1(kControlInterface), QStringLiteral("State"));
    // Blocks for at most 5 seconds. An error, a timeout or a reply without exactly four values
    // gives nullopt, so a missing service is not mistaken for an unlocked one.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 4)
        return std::nullopt;
    const QVariantList out = reply.arguments();
    return State{out[0].toBool(), out[1].toInt(), out[2].toBool(), out[3].toInt()};
}

bool FakeSecretService::answerPromptOverBus(bool unlock, const QDBusConnection& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kFsSecretsName, QString::fromLatin1(kControlPath),
                                                       QString::fromLatin1(kControlInterface),
                                                       QStringLiteral("Answer"));
    call << unlock;
    const QDBusReply<bool> reply = bus.call(call, QDBus::Block, 5000);
    // False means either that no prompt was open or that the call failed; the two cannot be told
    // apart here.
    return reply.isValid() && reply.value();
}

} // namespace orvane::testing
