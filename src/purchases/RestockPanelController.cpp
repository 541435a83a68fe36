/*
 * Hides restock cards the user has snoozed, by keeping a map from card keys to end times in the
 * defaults, separately for each account. snooze stores one end time under several keys of a card,
 * and removeSnoozed filters a card list against the map and clears out ended entries on the way.
 * Each load and save works out the storage key again from the current session, so nothing is
 * cached across an account switch. Every write that reaches the defaults is followed by a change
 * notification.
 */
#include "purchases/RestockPanelController.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/text/UnicodeText.h"
#include "session/JwtClaims.h"

#include <QJsonObject>

#include <utility>

namespace orvane {

namespace {

RestockPanelController::Environment& environment()
{
    // One environment serves all the static methods. exchangeEnvironment swaps it and returns the
    // old one, so a caller can put that back.
    static RestockPanelController::Environment current = RestockPanelController::Environment::live();
    return current;
}

// The defaults key of the signed-in account; absent when nobody (or an account without an id) is signed in.
std::optional<QString> storageKey()
{
    const auto session = environment().loadSession();
    const auto account = jwtSubject(session ? std::optional(session->accessToken) : std::nullopt);
    if (!account || account->isEmpty())
        return std::nullopt;
    return QLatin1String(RestockPanelController::kDefaultsPrefix) + *account;
}

double secondsSince1970(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

// The snoozes that still run after `now`, and whether any had ended.
std::pair<RestockPanelController::Snoozes, bool> running(RestockPanelController::Snoozes snoozes, double now)
{
    // An entry ending exactly at `now` has ended, which matches the strict comparison in
    // isSnoozed. erase returns the next iterator, so the loop advances by itself only past entries
    // it keeps.
    bool dropped = false;
    for (auto it = snoozes.begin(); it != snoozes.end();) {
        if (it.value() > now) {
            ++it;
        } else {
            it = snoozes.erase(it);
            dropped = true;
        }
    }
    return {std::move(snoozes), dropped};
}

bool isAsciiLowerOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

} // namespace

RestockPanelController::Environment RestockPanelController::Environment::live()
{
    Environment env;
    env.defaults = [] { return Defaults::standard(); };
    env.loadSession = [] { return loadSessionSnapshot(); };
    env.notifications = []() -> NotificationBus& { return NotificationBus::defaultBus(); };
    return env;
}

RestockPanelController::Environment RestockPanelController::exchangeEnvironment(Environment replacement)
{
    return std::exchange(environment(), std::move(replacement));
}

RestockPanelController& RestockPanelController::shared()
{
    static RestockPanelController instance;
    return instance;
}

QString RestockPanelController::normalizedName(const QString& name)
{
    // Any code unit outside a–z and 0–9 separates, so accented letters and whole surrogate pairs do too.
    const QString lower = lowercased(name);
    QString out;
    out.reserve(lower.size());
    // A run of separators becomes one blank, written only before the next kept character, so none
    // leads or trails. "Café-Crème 2 " becomes "caf cr me 2".
    bool pendingBlank = false;
    for (const QChar c : lower) {
        if (!isAsciiLowerOrDigit(c)) {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank && !out.isEmpty())
            out.append(u' ');
        pendingBlank = false;
        out.append(c);
    }
    return out;
}

std::optional<QString> RestockPanelController::nameKey(const QString& name)
{
    const QString normalized = normalizedName(name);
    // A name with no a–z or 0–9 gets no key; otherwise all such names would share the bare prefix
    // and snooze each other.
    if (normalized.isEmpty())
        return std::nullopt;
    return QStringLiteral("name:") + normalized;
}

// A card with id "s1", product key "p9" and name "Oat Milk" gives "s1", "product:p9" and "name:oat
// milk". The extra keys let a snooze still match when the same product comes back under a new
// suggestion id.
QStringList RestockPanelController::snoozeKeys(const RestockCard& card)
{
    QStringList keys{card.suggestionId};
    if (!card.productKey.isEmpty())
        keys.append(QStringLiteral("product:") + card.productKey);
    if (auto key = nameKey(card.productName))
        keys.append(*key);
    return keys;
}

RestockPanelController::Snoozes RestockPanelController::loadSnoozes()
{
    const auto key = storageKey();
    if (!key)
        return {};
    const auto stored = environment().defaults()->dictionaryValue(*key);
    if (!stored)
        return {};
    Snoozes snoozes;
    for (auto it = stored->constBegin(); it != stored->constEnd(); ++it) {
        // Entries that are not numbers are skipped, and the next save leaves them out for good.
        if (it.value().isDouble())
            snoozes.insert(it.key(), it.value().toDouble());
    }
    return snoozes;
}

void RestockPanelController::saveSnoozes(const Snoozes& snoozes)
{
    const auto key = storageKey();
    if (!key)
        return;
    const auto defaults = environment().defaults();
    // An empty map removes the key instead of storing an empty object. The notification is posted
    // after the write, so a listener that loads the snoozes sees the new state; when nobody is
    // signed in, nothing is written or posted.
    if (snoozes.isEmpty()) {
        defaults->remove(*key);
    } else {
        QJsonObject stored;
        for (auto it = snoozes.constBegin(); it != snoozes.constEnd(); ++it)
            stored.insert(it.key(), it.value());
        defaults->set(*key, stored);
    }
    environment().notifications().post(QLatin1String(kChangedNotification));
}

void RestockPanelController::snooze(const RestockCard& card, const QDateTime& until, const QDateTime& now)
{
    // Ended entries are dropped before the new ones go in. A repeated snooze replaces the earlier
    // end time, even a later one.
    Snoozes snoozes = running(loadSnoozes(), secondsSince1970(now)).first;
    const double end = secondsSince1970(until);
    for (const QString& key : snoozeKeys(card))
        snoozes.insert(key, end);
    saveSnoozes(snoozes);
}

QList<RestockCard> RestockPanelController::removeSnoozed(const QList<RestockCard>& cards, const QDateTime& now)
{
    auto [snoozes, dropped] = running(loadSnoozes(), secondsSince1970(now));
    // Saves only when something ended, because a save also posts the notification. A listener that
    // filters again then finds nothing to drop and does not set off another round.
    if (dropped)
        saveSnoozes(snoozes);
    if (snoozes.isEmpty())
        return cards;
    QList<RestockCard> kept;
    kept.reserve(cards.size());
    for (const RestockCard& card : cards) {
        if (!isSnoozed(card, snoozes, now))
            kept.append(card);
    }
    return kept;
}

bool RestockPanelController::isSnoozed(const RestockCard& card, const Snoozes& snoozes, const QDateTime& now)
{
    if (snoozes.isEmpty())
        return false;
    const double at = secondsSince1970(now);
    const auto snoozedPast = [&](const QString& key) {
        const auto it = snoozes.constFind(key);
        return it != snoozes.constEnd() && at < it.value();
    };
    // One running key is enough. These three lookups must cover the same keys as snoozeKeys, or a
    // stored snooze would go unnoticed.
    if (snoozedPast(card.suggestionId))
        return true;
    if (!card.productKey.isEmpty() && snoozedPast(QStringLiteral("product:") + card.productKey))
        return true;
    const auto name = nameKey(card.productName);
    return name && snoozedPast(*name);
}

} // namespace orvane
