#pragma once

#include "commerce/CommerceCards.h"
#include "session/AuthSessionStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Defaults;
class NotificationBus;

// Restock snoozes of the signed-in account: a snoozed card stays hidden until its date, and so does any later card of
// the same product (same product key or same normalised name). The controller keeps nothing itself; every operation
// reads and writes the user defaults of the account signed in at the time of the call. Main thread.
class RestockPanelController {
public:
    // Snooze key → end of the snooze, seconds since 1970 (the stored form).
    using Snoozes = QHash<QString, double>;

    static constexpr const char* kDefaultsPrefix = "restockSnoozedUntil.";
    static constexpr const char* kChangedNotification = "orvane.restockSnoozeChanged";

    // Where the snoozes live and whom a change is told.
    struct Environment {
        std::function<std::shared_ptr<Defaults>()> defaults;
        std::function<std::optional<AuthSessionSnapshot>()> loadSession;
        std::function<NotificationBus&()> notifications;

        static Environment live();
    };
    // Installs `environment` for every later call and hands back the one it replaces (tests).
    static Environment exchangeEnvironment(Environment environment);

    static RestockPanelController& shared();

    // Lower-cased, every run of characters other than a–z and 0–9 made one blank, blanks trimmed.
    static QString normalizedName(const QString& name);
    // "name:" and the normalised name; absent when that is empty.
    static std::optional<QString> nameKey(const QString& name);
    // The id, "product:" and the product key when there is one, then the name key when there is one.
    static QStringList snoozeKeys(const RestockCard& card);

    // Empty when signed out or nothing is stored; stored values that are not numbers are skipped.
    static Snoozes loadSnoozes();
    // Stores `snoozes` (an empty map removes the entry) and tells the bus; nothing at all when signed out.
    static void saveSnoozes(const Snoozes& snoozes);
    // Drops the ended snoozes, then snoozes every key of `card` until `until`.
    static void snooze(const RestockCard& card, const QDateTime& until, const QDateTime& now);
    // The cards that are not snoozed, in their order; ended snoozes are dropped from the store on the way.
    static QList<RestockCard> removeSnoozed(const QList<RestockCard>& cards, const QDateTime& now);
    // Whether a key of `card` is snoozed past `now`; a snooze that ends exactly at `now` is over.
    static bool isSnoozed(const RestockCard& card, const Snoozes& snoozes, const QDateTime& now);

private:
    RestockPanelController() = default;
};

} // namespace orvane
