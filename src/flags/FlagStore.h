#pragma once

#include "engine/FlagOutcome.h"
#include "engine/FlagReasons.h"
#include "flags/FlagGesture.h"
#include "flags/FlagLedger.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

class NotificationBus;

// The one refusal text the flag views show, while a store's ledger is rate-limited.
inline constexpr const char* kTooManyFlagsText = "Too many flags \u2014 try again later";

// What every flag store shares: the ledger of the signed-in account, the cycle of one tap (shown at
// once, sent, settled by its answer in a later turn of the GUI thread) and the account rule (another
// account empties the ledger; answers for taps from before are ignored). Lives on the GUI thread;
// `changed()` follows each record, settle or reset that changes something.
class FlagStore : public QObject {
    Q_OBJECT
public:
    using AccountReader = std::function<std::optional<QString>()>;
    using FlagCompletion = std::function<void(FlagOutcome)>;

    const FlagLedger& ledger() const { return m_ledger; }
    // The subject whose last pending tap the server refused for too many flags, in stores that mark it.
    const std::optional<QString>& refusedSubject() const { return m_refusedSubject; }
    // The refusal shows on its subject only while the ledger is still rate-limited.
    bool isRefused(const QString& subject) const { return m_ledger.rateLimited && m_refusedSubject == subject; }

signals:
    void changed();

protected:
    enum class Refusals { unmarked, marked };

    // The ledger starts with the account signed in now. Each "Orvane.authStateChanged" on `notifications`
    // runs `accountChanged()` in a later turn, for as long as the store lives.
    FlagStore(AccountReader currentAccount, NotificationBus& notifications, Refusals refusals, QObject* parent);

    // Records `gesture`, then calls `send` with a completion that may be called once from any thread. Its
    // outcome settles the gesture in a later turn, never inside this call, and is dropped once the store
    // is gone. When the tap was still pending, `settled` then runs with the outcome.
    void recordAndSend(const FlagGesture& gesture, const std::function<void(FlagCompletion)>& send,
                       FlagCompletion settled = {});

    // The ledger follows the account signed in now; the refusal mark is cleared in every case.
    virtual void accountChanged();

    const AccountReader& currentAccount() const { return m_currentAccount; }

    // The first of `reasons` whose key, as `keyOf(reason, note)` recomputes it with the note of the subject's
    // shown flag, is that flag's key; none without a shown flag, or when the item reads differently now.
    template <class R, class KeyOf>
    std::optional<R> recomputedReason(const QString& subject, const QList<R>& reasons, const KeyOf& keyOf) const
    {
        const auto shown = m_ledger.shown.constFind(subject);
        if (shown == m_ledger.shown.cend())
            return std::nullopt;
        for (R reason : reasons) {
            if (keyOf(reason, shown->note) == shown->idempotencyKey)
                return reason;
        }
        return std::nullopt;
    }

private:
    void settle(const FlagGesture& gesture, FlagOutcome outcome, const FlagCompletion& settled);

    AccountReader m_currentAccount;
    Refusals m_refusals;
    FlagLedger m_ledger;
    std::optional<QString> m_refusedSubject;
};

} // namespace orvane
