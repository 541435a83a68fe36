#pragma once

#include "engine/FlagOutcome.h"
#include "flags/FlagGesture.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvane {

// Per-account record of the flags a store shows, the ones the server confirmed and the taps still
// in flight. A tap shows at once; its outcome either confirms it or rolls the subject back to its
// last confirmed flag. Completions may arrive in any order: the newest recorded tap stays
// confirmed and the newest in-flight tap stays on display.
struct FlagLedger {
    // Per subject: the newest tap while it is in flight, otherwise the confirmed one.
    QHash<QString, FlagGesture> shown;
    // Per subject: the newest tap the server recorded.
    QHash<QString, FlagGesture> confirmed;
    // Taps sent and not yet settled.
    QSet<QUuid> pending;
    // Taps recorded in this ledger so far; survives resets so order numbers never repeat.
    qint64 nextOrder = 0;
    // Order number of each pending tap.
    QHash<QUuid, qint64> order;
    // Order number of each subject's confirmed tap.
    QHash<QString, qint64> confirmedOrder;
    // The server refused a tap for too many flags and none has been recorded since.
    bool rateLimited = false;
    // The signed-in user id the ledger belongs to; absent when signed out.
    std::optional<QString> account;

    explicit FlagLedger(std::optional<QString> account = std::nullopt);

    bool operator==(const FlagLedger&) const = default;

    // Shows the tap at once and marks it in flight.
    void record(const FlagGesture& gesture);
    // Applies the outcome of a recorded tap; a tap that is no longer pending changes nothing.
    void settle(const FlagGesture& gesture, FlagOutcome outcome);
    // Empties the ledger when another account signs in; the same account changes nothing.
    void reset(const std::optional<QString>& newAccount);

private:
    void showConfirmed(const QString& subject);
    void checkInvariants() const;
};

} // namespace orvane
