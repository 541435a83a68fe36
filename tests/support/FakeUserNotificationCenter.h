/*
 * Stands in for the notification centre by keeping requests, delivered and pending lists,
 * categories and authorization in memory behind one mutex. Each query copies its result under the
 * lock and passes it to answerLater, so the answer shows the state at the time of the call, even
 * if the test changes it before the answer runs. The request hook and the delegate are called with
 * the mutex released, which lets them call back into the fake.
 */
#pragma once

#include "platform/UserNotificationCenter.h"

#include <QList>

#include <memory>
#include <mutex>
#include <optional>

namespace orvane {

// Records every notification request and category set, answers with a scripted authorization and add result (later,
// on the GUI thread, as the live centre does), and lets a test send a response to the delegate. Added requests count
// as delivered until removed; pending requests are what the test sets.
// Install it with FakeUserNotificationCenter::Installed.
class FakeUserNotificationCenter final : public UserNotificationCenter {
public:
    using UserNotificationCenter::add;
    // Records the request even when it is scripted to fail, but only a successful one reaches the
    // delivered list. A null completion is accepted and simply gets no answer.
    void add(const UserNotificationRequest& request, UserNotificationAddCompletion completion) override
    {
        std::function<void(const UserNotificationRequest&)> hook;
        std::optional<UserNotificationAddError> error;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            error = m_addError;
            if (!error) {
                // A request with a known identifier replaces the delivered one and moves to the
                // end: adding "a" twice leaves one delivered entry but two recorded requests.
                m_delivered.removeIf(
                    [&](const UserNotificationDelivered& d) { return d.identifier == request.identifier; });
                m_delivered.append({request.identifier, request.content.categoryIdentifier});
            }
            // Copied so that it can run after the lock is released; std::mutex is not recursive,
            // and a hook calling requests() under it would deadlock.
            hook = onAdd;
        }
        if (hook)
            hook(request);
        if (!completion)
            return;
        // The error is captured by value, so a setAddError() made before the answer runs affects
        // later adds only.
        answerLater([completion = std::move(completion), error] {
            if (error)
                completion(std::unexpected(*error));
            else
                completion({});
        });
    }

    void getDeliveredNotifications(std::function<void(QList<UserNotificationDelivered>)> answer) override
    {
        std::lock_guard lock(m_mutex);
        answerLater([answer = std::move(answer), delivered = m_delivered] { answer(delivered); });
    }

    void getPendingNotificationRequests(std::function<void(QList<UserNotificationRequest>)> answer) override
    {
        std::lock_guard lock(m_mutex);
        answerLater([answer = std::move(answer), pending = m_pending] { answer(pending); });
    }

    void removeDeliveredNotifications(const QStringList& identifiers) override
    {
        std::lock_guard lock(m_mutex);
        // Identifiers are recorded as passed, whether or not a notification with that identifier
        // exists, so a test can check the call itself.
        m_removedDelivered.append(identifiers);
        m_delivered.removeIf([&](const UserNotificationDelivered& d) { return identifiers.contains(d.identifier); });
    }

    void removePendingNotificationRequests(const QStringList& identifiers) override
    {
        std::lock_guard lock(m_mutex);
        m_removedPending.append(identifiers);
        m_pending.removeIf([&](const UserNotificationRequest& r) { return identifiers.contains(r.identifier); });
    }

    void setNotificationCategories(const QList<UserNotificationCategory>& categories) override
    {
        std::lock_guard lock(m_mutex);
        m_categorySets.append(categories);
    }

    void getNotificationCategories(std::function<void(QList<UserNotificationCategory>)> answer) override
    {
        std::lock_guard lock(m_mutex);
        // The last set is the current one. Before the first set the index is -1, for which
        // QList::value() returns an empty list instead of failing.
        answerLater([answer = std::move(answer), categories = m_categorySets.value(m_categorySets.size() - 1)] {
            answer(categories);
        });
    }

    void getAuthorizationStatus(std::function<void(UserNotificationAuthorizationStatus)> answer) override
    {
        std::lock_guard lock(m_mutex);
        // Counts calls when they are made, not when their answers run.
        ++m_statusReads;
        answerLater([answer = std::move(answer), status = m_status] { answer(status); });
    }

    // Like the system: a first request settles the status; later ones repeat the decision.
    void requestAuthorization(std::function<void(bool granted)> answer) override
    {
        std::lock_guard lock(m_mutex);
        ++m_authorizationRequests;
        // Starting undetermined with m_grants true, the first request turns the status to
        // authorized and answers true. A later setGrantsAuthorization(false) changes nothing,
        // because the status is no longer undetermined; setAuthorizationStatus() can reset it.
        if (m_status == UserNotificationAuthorizationStatus::notDetermined)
            m_status = m_grants ? UserNotificationAuthorizationStatus::authorized
                                : UserNotificationAuthorizationStatus::denied;
        const bool granted = m_status == UserNotificationAuthorizationStatus::authorized
                             || m_status == UserNotificationAuthorizationStatus::provisional;
        answerLater([answer = std::move(answer), granted] { answer(granted); });
    }

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) override
    {
        std::lock_guard lock(m_mutex);
        m_delegate = std::move(delegate);
        // Stays true after the delegate dies or is set to null, so a test can tell "never set"
        // from "set and gone", which delegate() alone does not show.
        m_delegateSet = true;
    }

    // --- Script ---
    // Runs inside add(), before the request's `added` answer is queued; set it before the code under test runs.
    std::function<void(const UserNotificationRequest&)> onAdd;

    void setPendingRequests(const QList<UserNotificationRequest>& pending)
    {
        // Replaces the whole list. Nothing moves from pending to delivered by itself; add() leaves
        // this list alone.
        std::lock_guard lock(m_mutex);
        m_pending = pending;
    }
    void setDelivered(const QList<UserNotificationDelivered>& delivered)
    {
        std::lock_guard lock(m_mutex);
        m_delivered = delivered;
    }
    void setAuthorizationStatus(UserNotificationAuthorizationStatus status)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
    }
    // The error every later add answers with; none: added.
    void setAddError(std::optional<UserNotificationAddError> error)
    {
        std::lock_guard lock(m_mutex);
        m_addError = std::move(error);
    }
    // What the user answers when asked (status not determined).
    void setGrantsAuthorization(bool grants)
    {
        std::lock_guard lock(m_mutex);
        m_grants = grants;
    }
    // Hands a response to the delegate, as a press or a tap does.
    void respond(const UserNotificationResponse& response)
    {
        // Holds the delegate alive for the whole call, even if its owner lets go meanwhile. The
        // call runs directly on the caller's thread and not through answerLater; without a living
        // delegate the response is dropped.
        std::shared_ptr<UserNotificationCenterDelegate> receiver;
        {
            std::lock_guard lock(m_mutex);
            receiver = m_delegate.lock();
        }
        if (receiver)
            receiver->didReceive(response);
    }

    // --- Record ---
    QList<UserNotificationRequest> requests() const
    {
        // Returns a copy, as the other getters do, so the caller can go through it without the
        // lock while new requests arrive.
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    QList<QList<UserNotificationCategory>> categorySets() const
    {
        std::lock_guard lock(m_mutex);
        return m_categorySets;
    }
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const
    {
        std::lock_guard lock(m_mutex);
        return m_delegate.lock();
    }
    bool delegateSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_delegateSet;
    }
    int authorizationRequests() const
    {
        std::lock_guard lock(m_mutex);
        return m_authorizationRequests;
    }
    int statusReads() const
    {
        std::lock_guard lock(m_mutex);
        return m_statusReads;
    }
    QList<UserNotificationDelivered> delivered() const
    {
        std::lock_guard lock(m_mutex);
        return m_delivered;
    }
    // Every identifier passed to the removals, in call order.
    QStringList removedDelivered() const
    {
        std::lock_guard lock(m_mutex);
        return m_removedDelivered;
    }
    QStringList removedPending() const
    {
        std::lock_guard lock(m_mutex);
        return m_removedPending;
    }

    // Makes a fake the current centre for as long as this object lives, then puts the earlier one
    // back. Nested ones must end in reverse order, or the wrong centre is restored.
    struct Installed {
        std::shared_ptr<FakeUserNotificationCenter> fake = std::make_shared<FakeUserNotificationCenter>();
        // Must be declared after fake: members are initialized in declaration order, and this
        // initializer already uses it.
        std::shared_ptr<UserNotificationCenter> previous = UserNotificationCenter::setCurrent(fake);
        ~Installed() { UserNotificationCenter::setCurrent(previous); }
    };

private:
    // Mutable so that the const getters can lock it. It guards the members below but not onAdd,
    // which is public and set without a lock.
    mutable std::mutex m_mutex;
    QList<UserNotificationRequest> m_requests;
    // One entry for each call to setNotificationCategories, oldest first.
    QList<QList<UserNotificationCategory>> m_categorySets;
    QList<UserNotificationDelivered> m_delivered;
    QList<UserNotificationRequest> m_pending;
    QStringList m_removedDelivered;
    QStringList m_removedPending;
    std::weak_ptr<UserNotificationCenterDelegate> m_delegate;
    bool m_delegateSet = false;
    UserNotificationAuthorizationStatus m_status = UserNotificationAuthorizationStatus::notDetermined;
    bool m_grants = true;
    // Stays in force for every add until the test sets it again; it is not used up by the first.
    std::optional<UserNotificationAddError> m_addError;
    int m_authorizationRequests = 0;
    int m_statusReads = 0;
};

} // namespace orvane
