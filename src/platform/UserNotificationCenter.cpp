/*
 * Shows notifications through the desktop's D-Bus service and maps the ids it returns back to the
 * application's identifiers. Adds, removals and probes are handed to the application's thread,
 * where the shared state makes asynchronous calls and their replies and the service's signals
 * arrive. A first notification waits until the service has told whether it reads markup; the reply
 * to each Notify then fills two maps, from identifier to id and from id to what was shown. Signals
 * look ids up in them to inform the delegate or to forget a closed notification. One mutex guards
 * the maps, send records, categories and delegate, and is released before any call out.
 */
#include "platform/UserNotificationCenter.h"

#include "foundation/queue/HandOff.h"
#include "foundation/text/UnicodeText.h"
#include "platform/AppIconFiles.h"
#include "platform/Replaceable.h"

#include "foundation/queue/GuiTurn.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <utility>

namespace orvane {

namespace {

Replaceable<UserNotificationCenter>& installedUserNotificationCenter()
{
    // Built at the first call instead of at program start, so it does not depend on the order in
    // which static objects of different files are initialized.
    static Replaceable<UserNotificationCenter> center(&UserNotificationCenter::live);
    return center;
}

// The freedesktop action key of a tap on the notification itself, also our default action.
const QString kDefaultActionKey = QLatin1String(UserNotificationResponse::kDefaultActionIdentifier);
// Only a readiness check: a service that takes longer counts as absent.
constexpr int kProbeTimeoutMs = 5000;

} // namespace

// Everything the queued work and the signal listener share; it outlives the centre while work is queued.
struct FreedesktopNotificationState : std::enable_shared_from_this<FreedesktopNotificationState> {
    FreedesktopNotificationState(QDBusConnection connection, QString service, QString applicationName)
        : connection(std::move(connection))
        , service(std::move(service))
        , applicationName(std::move(applicationName))
    {
    }

    // The connection, service and application name are set by the constructor and only read
    // afterwards, so they are used without the lock.
    QDBusConnection connection;
    QString service;
    QString applicationName;

    // What a shown notification maps back to, until the service reports it closed.
    struct Shown {
        QString identifier;
        QString categoryIdentifier;
        QVariantMap userInfo;
    };

    // Guards the two maps, the send bookkeeping, the categories and the delegate. It is not
    // recursive: release it before a D-Bus call, a completion or the delegate, since those may
    // come back into the centre and lock it again.
    std::mutex lock;
    // Holds just the newest id of an identifier, while shownById may hold several entries for it.
    // With "a" shown as 7 and then as a separate 8, this maps "a" to 8 and shownById keeps both 7
    // and 8.
    QHash<QString, uint> idByIdentifier;
    QHash<uint, Shown> shownById;
    // Notify calls whose id has not come back yet, by identifier; the ones removed meanwhile are closed on arrival.
    quint64 lastSend = 0;
    // A multi-hash, because the same identifier can be added again before the first reply is back;
    // the send number tells those requests apart.
    QMultiHash<QString, quint64> sendsInFlight;
    // Numbers marked by dropSends(). Each stays until the reply to its Notify call arrives, which
    // takes it out again whether the call succeeded or failed.
    QSet<quint64> droppedSends;
    QList<UserNotificationCategory> categories;
    // Weak, so registering a delegate does not keep it alive; actionInvoked() locks it for the
    // length of one call.
    std::weak_ptr<UserNotificationCenterDelegate> delegate;

    // Whether the service reads markup in bodies; asked once, before the first notification. Application thread
    // only: notifications that come while the question is out wait for the answer, in order.
    enum class BodyMarkup { unknown, asking, plain, markup };
    BodyMarkup bodyMarkup = BodyMarkup::unknown;
    // Calls held back while the capability question is out; the reply empties the list in one step
    // and runs them in the order they were added.
    QList<std::function<void()>> waitingForCapabilities;

    void send(const UserNotificationRequest& request, UserNotificationAddCompletion completion);
    void withBodyMarkup(std::function<void()> notify);
    void closeShown(const QStringList& identifiers);
    void dropSends(const QStringList& identifiers);
    void close(uint id);
    void probe(std::function<void(bool answered)> answer);
    void actionInvoked(uint id, const QString& actionKey);
    void closed(uint id);
};

namespace {

// D-Bus signals need a QObject with slots, which the shared state is not, so this object forwards
// them. It holds the state weakly: a signal that arrives after the state is gone does nothing.
class FreedesktopNotificationListener final : public QObject {
    Q_OBJECT
public:
    explicit FreedesktopNotificationListener(std::weak_ptr<FreedesktopNotificationState> state)
        : m_state(std::move(state))
    {
    }

public slots:
    void onActionInvoked(uint id, const QString& actionKey)
    {
        if (const auto state = m_state.lock())
            state->actionInvoked(id, actionKey);
    }
    // The reason is left out on purpose of the bookkeeping: expired, dismissed and closed by a
    // call all mean that the id is no longer shown.
    void onNotificationClosed(uint id, uint /*reason*/)
    {
        if (const auto state = m_state.lock())
            state->closed(id);
    }

private:
    std::weak_ptr<FreedesktopNotificationState> m_state;
};

// Also true when there is no application object: there is no event loop to hand work to then, so
// the caller's thread does it in place.
bool onApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::live()
{
    // Connects to the session bus on the first call; the language makes this initialization happen
    // once even when several threads arrive together.
    static const std::shared_ptr<UserNotificationCenter> center = std::make_shared<FreedesktopNotificationCenter>();
    return center;
}

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current()
{
    return installedUserNotificationCenter().get();
}

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::setCurrent(
    std::shared_ptr<UserNotificationCenter> center)
{
    return installedUserNotificationCenter().replace(std::move(center));
}

void UserNotificationCenter::add(const UserNotificationRequest& request, std::function<void()> added)
{
    // An empty function goes on as an empty completion, which send() can test for. Wrapped in the
    // lambda below it would look set, and calling it would throw std::bad_function_call.
    if (!added) {
        add(request, UserNotificationAddCompletion());
        return;
    }
    add(request, UserNotificationAddCompletion(
                     [added = std::move(added)](const std::expected<void, UserNotificationAddError>&) { added(); }));
}

void UserNotificationCenter::answerLater(std::function<void()> fn)
{
    runInLaterGuiTurn(std::move(fn));
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection connection, QString service,
                                                             QString applicationName)
    : m_state(std::make_shared<FreedesktopNotificationState>(std::move(connection), std::move(service),
                                                             std::move(applicationName)))
{
    // The order matters: the listener is moved to the application's thread before it is connected,
    // so that its slots run there even if the centre is created on another thread. A QObject can
    // only be pushed away from the thread it lives in, which is this one for a new object.
    auto listener = std::make_unique<FreedesktopNotificationListener>(m_state);
    if (QCoreApplication* app = QCoreApplication::instance(); app && listener->thread() != app->thread())
        listener->moveToThread(app->thread());
    QDBusConnection& bus = m_state->connection;
    // Without a bus the centre is still usable: an add completes with an error and a probe answers
    // false, but no signals are connected.
    if (bus.isConnected()) {
        const QString path = QLatin1String(kPath);
        const QString interface = QLatin1String(kInterface);
        // D-Bus signals connect by slot signature only.
        bus.connect(m_state->service, path, interface, QStringLiteral("ActionInvoked"), listener.get(),
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(m_state->service, path, interface, QStringLiteral("NotificationClosed"), listener.get(),
                    SLOT(onNotificationClosed(uint, uint)));
    }
    m_listener = std::move(listener);
}

// The state is shared and may outlive the centre in queued functions. The listener is released
// from its unique_ptr first, or it would be deleted here as well as by its own thread.
FreedesktopNotificationCenter::~FreedesktopNotificationCenter()
{
    // The listener belongs to the application's thread; from elsewhere it is handed back to be deleted there.
    if (!onApplicationThread() && QCoreApplication::instance())
        m_listener.release()->deleteLater();
}

// Work from one other thread is queued to the same object and so keeps its order. Work from the
// application's thread runs at once, ahead of anything still queued.
void FreedesktopNotificationCenter::onAppThread(std::function<void()> fn)
{
    // Replies and signals are read by the application's event loop; callers on other threads hand over.
    if (onApplicationThread())
        fn();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), handedOff(std::move(fn)), Qt::QueuedConnection);
}

void FreedesktopNotificationCenter::add(const UserNotificationRequest& request,
                                        UserNotificationAddCompletion completion)
{
    // Captures the shared state and not the centre, so a queued request still goes out after the
    // centre is destroyed. The lambda is mutable because the completion is moved out of it.
    onAppThread([state = m_state, request, completion = std::move(completion)]() mutable {
        state->send(request, std::move(completion));
    });
}

void FreedesktopNotificationCenter::getDeliveredNotifications(
    std::function<void(QList<UserNotificationDelivered>)> answer)
{
    // Copied under the lock and answered later without it. A notification appears here only after
    // its Notify reply, in no particular order, and an identifier can appear twice while the
    // service shows two notifications for it.
    QList<UserNotificationDelivered> delivered;
    {
        std::lock_guard lock(m_state->lock);
        for (const auto& shown : std::as_const(m_state->shownById))
            delivered.append({shown.identifier, shown.categoryIdentifier});
    }
    answerLater([answer = std::move(answer), delivered] { answer(delivered); });
}

void FreedesktopNotificationCenter::getPendingNotificationRequests(
    std::function<void(QList<UserNotificationRequest>)> answer)
{
    answerLater([answer = std::move(answer)] { answer({}); });
}

// Both removals go through the same hand-over as `add`, so a removal never overtakes the request it removes.
void FreedesktopNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers)
{
    onAppThread([state = m_state, identifiers] { state->closeShown(identifiers); });
}

// Nothing waits to be shown here, but a request may still be on its way to the service.
void FreedesktopNotificationCenter::removePendingNotificationRequests(const QStringList& identifiers)
{
    onAppThread([state = m_state, identifiers] { state->dropSends(identifiers); });
}

void FreedesktopNotificationCenter::setNotificationCategories(const QList<UserNotificationCategory>& categories)
{
    // Categories are read when a request is sent, so a new set leaves the buttons of notifications
    // already shown as they are. Register a category before adding a notification that names it.
    std::lock_guard lock(m_state->lock);
    m_state->categories = categories;
}

void FreedesktopNotificationCenter::getNotificationCategories(
    std::function<void(QList<UserNotificationCategory>)> answer)
{
    QList<UserNotificationCategory> categories;
    {
        std::lock_guard lock(m_state->lock);
        categories = m_state->categories;
    }
    answerLater([answer = std::move(answer), categories] { answer(categories); });
}

void FreedesktopNotificationCenter::getAuthorizationStatus(
    std::function<void(UserNotificationAuthorizationStatus)> answer)
{
    probeService([answer = std::move(answer)](bool answered) {
        answer(answered ? UserNotificationAuthorizationStatus::authorized
                        : UserNotificationAuthorizationStatus::denied);
    });
}

void FreedesktopNotificationCenter::requestAuthorization(std::function<void(bool granted)> answer)
{
    probeService(std::move(answer));
}

void FreedesktopNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate)
{
    std::lock_guard lock(m_state->lock);
    m_state->delegate = std::move(delegate);
}

// Empty before the first successful reply and again after the notification is closed or removed.
// While a replacement is on its way, this still gives the earlier id.
std::optional<uint> FreedesktopNotificationCenter::notificationId(const QString& identifier) const
{
    std::lock_guard lock(m_state->lock);
    const auto it = m_state->idByIdentifier.constFind(identifier);
    if (it == m_state->idByIdentifier.constEnd())
        return std::nullopt;
    return *it;
}

void FreedesktopNotificationCenter::probeService(std::function<void(bool answered)> answer)
{
    if (!m_state->connection.isConnected()) {
        // Answered through the event loop even though the result is known, to keep the promise
        // that no answer comes inside the call.
        answerLater([answer = std::move(answer)] { answer(false); });
        return;
    }
    onAppThread([state = m_state, answer = std::move(answer)]() mutable { state->probe(std::move(answer)); });
}

void FreedesktopNotificationState::probe(std::function<void(bool answered)> answer)
{
    // GetCapabilities takes no arguments and shows nothing, so it can be asked at any time. Only
    // success counts here; the returned list is not read, and bodyMarkup is left untouched.
    const QDBusMessage call = QDBusMessage::createMethodCall(service,
                                                             QLatin1String(FreedesktopNotificationCenter::kPath),
                                                             QLatin1String(FreedesktopNotificationCenter::kInterface),
                                                             QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, kProbeTimeoutMs));
    // The watcher is both sender and context, and has no parent: it lives until the reply or the
    // timeout, then deletes itself. A timeout, a missing service and any other D-Bus error all
    // give false.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* w) {
                         const bool answered = !w->isError();
                         w->deleteLater();
                         answer(answered);
                     });
}

// Records the request under the lock, gathers its actions and hints, then passes the actual Notify
// call to withBodyMarkup(), which may run it now or after the capability reply. The completion
// runs when Notify has been answered, not when this returns.
void FreedesktopNotificationState::send(const UserNotificationRequest& request,
                                        UserNotificationAddCompletion completion)
{
    if (!connection.isConnected()) {
        // Dropped: the caller still hears of it, as from a service.
        if (completion && QCoreApplication::instance())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [completion = std::move(completion)] {
                    completion(std::unexpected(UserNotificationAddError{QStringLiteral("no session bus")}));
                },
                Qt::QueuedConnection);
        return;
    }
    const QString& categoryID = request.content.categoryIdentifier;
    uint replaces = 0;
    quint64 sendNumber = 0;
    QStringList actions;
    {
        std::lock_guard guard(lock);
        // An id the service should replace, where 0 asks for a new notification. After "a" was
        // shown as 7, a second add of "a" sends 7; if the first reply is still out, it sends 0 and
        // the service may show both.
        replaces = idByIdentifier.value(request.identifier, 0);
        // Numbered and recorded before the capability question, so dropSends() also finds a
        // request that is still waiting for that answer. Its Notify call still goes out and is
        // closed on arrival.
        sendNumber = ++lastSend;
        sendsInFlight.insert(request.identifier, sendNumber);
        if (!categoryID.isEmpty()) {
            // The service takes actions as a flat list of key and label in turn. A category with
            // one action "open", titled "Open", gives "open", "Open", "default" and an empty
            // label. The first category with a matching identifier wins; an unregistered one still
            // gets the default action, and an empty one gets no actions at all.
            for (const UserNotificationCategory& category : std::as_const(categories)) {
                if (category.identifier != categoryID)
                    continue;
                for (const UserNotificationAction& action : category.actions)
                    actions << action.identifier << action.title;
                break;
            }
            // A tap reaches the delegate like any button.
            actions << kDefaultActionKey << QString();
        }
    }
    QVariantMap hints;
    // The desktop shows the app's name and icon from its entry; the icon file serves services
    // that read no entries.
    hints.insert(QStringLiteral("desktop-entry"), QLatin1String(kDesktopEntryId));
    if (request.content.defaultSound)
        hints.insert(QStringLiteral("sound-name"), QLatin1String(FreedesktopNotificationCenter::kDefaultSoundName));

    // Kept by value until the reply, because the caller's request is only borrowed for this call.
    const Shown shown{request.identifier, categoryID, request.content.userInfo};
    std::weak_ptr<FreedesktopNotificationState> weak = weak_from_this();
    // Holds the state weakly: the function can sit in the state's own waiting list, and a strong
    // pointer there would form a cycle that keeps the state alive.
    withBodyMarkup([weak, shown, sendNumber, replaces, actions, hints, title = request.content.title,
                    body = request.content.body, completion = std::move(completion)]() mutable {
        const auto self = weak.lock();
        if (!self)
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(self->service,
                                                           QLatin1String(FreedesktopNotificationCenter::kPath),
                                                           QLatin1String(FreedesktopNotificationCenter::kInterface),
                                                           QStringLiteral("Notify"));
        // Outside text (a store's name, a product's title) reads in the order it is held.
        body = withoutDirectionControls(body);
        // Escaped only for a service that reads markup; one that does not would show the entities
        // literally. The title is not escaped, since the capability covers bodies alone.
        if (self->bodyMarkup == BodyMarkup::markup)
            body = body.toHtmlEscaped();
        const std::optional<QString> icon = bundledAppIconFile(64);
        // Order and types must match the Notify signature: name, id to replace, icon, title, body,
        // actions, hints, timeout. The timeout is a signed 32-bit integer, and -1 leaves the
        // duration to the service. With no icon file an empty string is sent.
        call << self->applicationName << replaces << (icon ? QUrl::fromLocalFile(*icon).toString() : QString())
             << withoutDirectionControls(title) << body << actions << hints << qint32(-1);

        // Asynchronous: a missing or slow service must not hold up the caller.
        auto* watcher = new QDBusPendingCallWatcher(self->connection.asyncCall(call));
        // Captures the state weakly but the completion by value, so the caller is still told the
        // outcome when the state has gone before the reply.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [weak, shown, sendNumber, completion = std::move(completion)](QDBusPendingCallWatcher* w) {
                             // Not valid on a D-Bus error or when the reply does not carry an
                             // unsigned integer; nothing is recorded then.
                             QDBusPendingReply<uint> reply = *w;
                             w->deleteLater();
                             const auto self = weak.lock();
                             if (self) {
                                 bool dropped = false;
                                 {
                                     std::lock_guard guard(self->lock);
                                     // Removes this send only, leaving others under the same
                                     // identifier. After dropSends() the pair is already gone and
                                     // this does nothing; the next line then finds the number
                                     // among the dropped ones.
                                     self->sendsInFlight.remove(shown.identifier, sendNumber);
                                     dropped = self->droppedSends.remove(sendNumber);
                                     // Both maps are filled in one locked step, so a reader does
                                     // not see an id without its details. If the service reused id
                                     // 7 for a replacement, both entries are overwritten with the
                                     // new content.
                                     if (reply.isValid() && !dropped) {
                                         self->idByIdentifier.insert(shown.identifier, reply.value());
                                         self->shownById.insert(reply.value(), shown);
                                     }
                                 }
                                 if (reply.isValid() && dropped)
                                     self->close(reply.value());
                             }
                             if (!completion)
                                 return;
                             if (reply.isValid())
                                 completion({});
                             else
                                 completion(std::unexpected(UserNotificationAddError{reply.error().message()}));
                         });
    });
}

// Runs `notify` at once when the capability is known, and otherwise queues it. Three adds in a row
// at the start send one question: the first sets `asking`, the other two only join the list, and
// the reply runs all three in order. Call it on the application's thread without holding the lock.
void FreedesktopNotificationState::withBodyMarkup(std::function<void()> notify)
{
    if (bodyMarkup == BodyMarkup::plain || bodyMarkup == BodyMarkup::markup) {
        notify();
        return;
    }
    waitingForCapabilities.append(std::move(notify));
    if (bodyMarkup == BodyMarkup::asking)
        return;
    bodyMarkup = BodyMarkup::asking;
    const QDBusMessage call = QDBusMessage::createMethodCall(service,
                                                             QLatin1String(FreedesktopNotificationCenter::kPath),
                                                             QLatin1String(FreedesktopNotificationCenter::kInterface),
                                                             QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, kProbeTimeoutMs));
    // Weak, so an unanswered question does not keep the state alive; if the state is gone, the
    // waiting functions went with it.
    std::weak_ptr<FreedesktopNotificationState> weak = weak_from_this();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [weak](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        const auto self = weak.lock();
        if (!self)
            return;
        // Without an answer the waiting ones go as written, and the next notification asks again.
        if (reply.isValid())
            self->bodyMarkup = reply.value().contains(
                                   QLatin1String(FreedesktopNotificationCenter::kBodyMarkupCapability))
                                   ? BodyMarkup::markup
                                   : BodyMarkup::plain;
        else
            self->bodyMarkup = BodyMarkup::unknown;
        // The list is taken out before any function runs. One that leads to another add may append
        // to waitingForCapabilities, which would otherwise change the list during the loop.
        const auto waiting = std::exchange(self->waitingForCapabilities, {});
        for (const auto& notify : waiting)
            notify();
    });
}

// Closes the id last recorded for each identifier. Unknown identifiers are skipped, and so is a
// repeated one, since its entry is already erased. Requests whose reply is still out are not
// touched; dropSends() handles those.
void FreedesktopNotificationState::closeShown(const QStringList& identifiers)
{
    QList<uint> shownIds;
    {
        std::lock_guard guard(lock);
        for (const QString& identifier : identifiers) {
            const auto it = idByIdentifier.constFind(identifier);
            if (it == idByIdentifier.constEnd())
                continue;
            // Must come before the erase below, which ends the life of the id that the iterator
            // points to.
            shownIds.append(*it);
            // Forgotten now: the service's closing signal may never come for a notification it already dropped.
            shownById.remove(*it);
            idByIdentifier.erase(it);
        }
    }
    // Sent after the lock is released. When the closing signal does come, closed() finds no entry
    // and returns.
    for (const uint id : std::as_const(shownIds))
        close(id);
}

// A request whose id has not come back yet is closed as soon as it does.
void FreedesktopNotificationState::dropSends(const QStringList& identifiers)
{
    std::lock_guard guard(lock);
    for (const QString& identifier : identifiers) {
        // Equal keys lie next to each other in a QMultiHash, so the walk from the first match ends
        // at the first different key. If "a" has sends 3 and 5 on the way, both are marked.
        for (auto send = sendsInFlight.constFind(identifier);
             send != sendsInFlight.constEnd() && send.key() == identifier; ++send)
            droppedSends.insert(*send);
        // A later add of the same identifier gets a new number and is therefore not affected by
        // this removal.
        sendsInFlight.remove(identifier);
    }
}

void FreedesktopNotificationState::close(uint id)
{
    if (!connection.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QLatin1String(FreedesktopNotificationCenter::kPath),
                                                       QLatin1String(FreedesktopNotificationCenter::kInterface),
                                                       QStringLiteral("CloseNotification"));
    // Passed as an unsigned 32-bit integer, the type CloseNotification expects; D-Bus does not
    // convert arguments.
    call << id;
    // Nothing to do with the answer: a notification the user already closed is gone either way.
    connection.send(call);
}

// Turns a pressed button into a response: for id 7 recorded as "a", the key "open" reaches the
// delegate as notification "a", action "open", with the userInfo given at the add. The entry stays
// in the maps until the notification is closed or removed.
void FreedesktopNotificationState::actionInvoked(uint id, const QString& actionKey)
{
    std::shared_ptr<UserNotificationCenterDelegate> receiver;
    UserNotificationResponse response;
    {
        std::lock_guard guard(lock);
        const auto it = shownById.constFind(id);
        // Ids of other applications' notifications, and of ours once closed, are not ours to answer.
        if (it == shownById.constEnd())
            return;
        // The strong pointer keeps the delegate alive through the call below, even if its owner
        // lets go of it meanwhile.
        receiver = delegate.lock();
        response.notificationIdentifier = it->identifier;
        response.userInfo = it->userInfo;
    }
    if (!receiver)
        return;
    // The service's "default" is already our tap.
    response.actionIdentifier = actionKey;
    // Called without the lock, so the delegate may add or remove notifications from inside
    // didReceive().
    receiver->didReceive(response);
}

// Forgets one id. If "a" was shown as 7 and then separately as 8, closing 7 finds "a" mapped to 8
// and removes only the details of 7, so a later add of "a" still replaces 8. Closing 8 removes
// both of its entries.
void FreedesktopNotificationState::closed(uint id)
{
    std::lock_guard guard(lock);
    const auto it = shownById.constFind(id);
    if (it == shownById.constEnd())
        return;
    // The identifier may already name a newer notification the service did not merge with this one.
    if (idByIdentifier.value(it->identifier) == id)
        idByIdentifier.remove(it->identifier);
    // Comes last because the lines above still read the identifier through this iterator.
    shownById.erase(it);
}

} // namespace orvane

#include "UserNotificationCenter.moc"
