/*
 * Tracks each tap from display to outcome. record() shows it and gives it an order number;
 * settle() takes it out of flight, then confirms it or puts the subject's last confirmed flag
 * back. Order numbers, not arrival, decide which confirmed tap wins, and pending and order must
 * hold the same taps.
 */
#include "flags/FlagLedger.h"

#include <utility>

namespace orvane {

FlagLedger::FlagLedger(std::optional<QString> account)
    : account(std::move(account))
{
}

void FlagLedger::record(const FlagGesture& gesture)
{
    shown.insert(gesture.subjectRef, gesture);
    pending.insert(gesture.tapID);
    ++nextOrder;
    order.insert(gesture.tapID, nextOrder);
    checkInvariants();
}

void FlagLedger::settle(const FlagGesture& gesture, FlagOutcome outcome)
{
    const QString& subject = gesture.subjectRef;
    const QUuid& tap = gesture.tapID;
    // Already settled, or dropped by a reset.
    if (!pending.remove(tap))
        return;
    const auto shownIt = shown.constFind(subject);
    const bool isShown = shownIt != shown.cend() && shownIt->tapID == tap;
    // Taken out together with the pending entry to keep the two in step.
    const qint64 tapOrder = order.take(tap);

    switch (outcome) {
    case FlagOutcome::recorded: {
        rateLimited = false;
        // An older tap never replaces a newer confirmed one.
        if (tapOrder > confirmedOrder.value(subject, 0)) {
            // With taps 1 and 2, if 2 is recorded first, a late 1 fails the test and 2 stays.
            // Numbers start at 1, so a first tap beats the default 0.
            confirmed.insert(subject, gesture);
            confirmedOrder.insert(subject, tapOrder);
        }
        const auto current = shown.constFind(subject);
        // A newer tap is still in flight: keep showing it.
        if (current != shown.cend() && pending.contains(current->tapID))
            break;
        showConfirmed(subject);
        break;
    }
    case FlagOutcome::rateLimited:
        rateLimited = true;
        // A refused tap that is no longer on display must not disturb the newer one.
        if (isShown)
            showConfirmed(subject);
        break;
    case FlagOutcome::unreadable:
    case FlagOutcome::failed:
        if (isShown)
            showConfirmed(subject);
        break;
    }
    checkInvariants();
}

void FlagLedger::reset(const std::optional<QString>& newAccount)
{
    if (newAccount == account)
        return;
    account = newAccount;
    shown.clear();
    confirmed.clear();
    pending.clear();
    order.clear();
    confirmedOrder.clear();
    rateLimited = false;
    checkInvariants();
}

void FlagLedger::showConfirmed(const QString& subject)
{
    const auto it = confirmed.constFind(subject);
    // With nothing confirmed, the subject goes back to unflagged.
    if (it != confirmed.cend())
        shown.insert(subject, *it);
    else
        shown.remove(subject);
}

void FlagLedger::checkInvariants() const
{
#ifndef QT_NO_DEBUG
    Q_ASSERT(pending.size() == order.size());
    for (const QUuid& tap : pending)
        Q_ASSERT(order.contains(tap));
    for (auto it = confirmed.cbegin(); it != confirmed.cend(); ++it)
        Q_ASSERT(confirmedOrder.contains(it.key()));
#endif
}

} // namespace orvane
