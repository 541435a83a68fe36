#include "flags/FlagStore.h"

#include "foundation/notify/NotificationBus.h"
#include "foundation/queue/GuiTurn.h"
#include "foundation/text/UnicodeText.h"
#include "session/AuthSessionStore.h"

namespace orvane {

FlagStore::FlagStore(AccountReader currentAccount, NotificationBus& notifications, Refusals refusals, QObject* parent)
    : QObject(parent)
    , m_currentAccount(std::move(currentAccount))
    , m_refusals(refusals)
    , m_ledger(m_currentAccount())
{
    // The store is the observer's context, so the observer goes with it.
    notifications.observe(QString::fromLatin1(kAuthStateChangedNotification), this,
                          [this](const QVariantMap&) { runInLaterGuiTurn(this, [this] { accountChanged(); }); });
}

void FlagStore::recordAndSend(const FlagGesture& gesture, const std::function<void(FlagCompletion)>& send,
                              FlagCompletion settled)
{
    m_ledger.record(gesture);
    emit changed();
    // The completion may outlive the store: it holds it only through the guard.
    send([guard = QPointer<QObject>(this), gesture, settled = std::move(settled)](FlagOutcome outcome) {
        runInLaterGuiTurn(guard, [guard, gesture, settled, outcome] {
            static_cast<FlagStore*>(guard.data())->settle(gesture, outcome, settled);
        });
    });
}

void FlagStore::settle(const FlagGesture& gesture, FlagOutcome outcome, const FlagCompletion& settled)
{
    // A tap dropped by an account change (or settled already) changes nothing.
    if (!m_ledger.pending.contains(gesture.tapID))
        return;
    m_ledger.settle(gesture, outcome);
    if (m_refusals == Refusals::marked && outcome == FlagOutcome::rateLimited)
        m_refusedSubject = gesture.subjectRef;
    emit changed();
    if (settled)
        settled(outcome);
}

void FlagStore::accountChanged()
{
    const FlagLedger before = m_ledger;
    m_ledger.reset(m_currentAccount());
    const bool refusalCleared = m_refusedSubject.has_value();
    m_refusedSubject.reset();
    if (m_ledger != before || refusalCleared)
        emit changed();
}

} // namespace orvane
