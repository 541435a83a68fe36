// When new and due cards are announced: first sight, quiet hours, three a day per family, the restock memory.
#include "engine/EngineClient.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/time/AppTimeZone.h"
#include "session/JwtClaims.h"

#include <QTimeZone>

namespace orvane {

namespace {

// A family's daily counter: the day as "yyyy-MM-dd" and how many went out that day.
struct DailyCounter {
    QString dayKey;
    QString countKey;
};

const DailyCounter kCardsToBuyCounter{QStringLiteral("askNotifDay"), QStringLiteral("askNotifCount")};
const DailyCounter kRestockCounter{QStringLiteral("restockNotifDay"), QStringLiteral("restockNotifCount")};
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
constexpr int kFirstAnnouncingHour = 8;
constexpr int kLastAnnouncingHour = 21;
constexpr qint64 kNotificationsPerDay = 3;
constexpr double kSecondsPerDay = 86'400;
constexpr double kRestockMemorySeconds = 2'592'000;

// Where a notification of the family may go out now: today's day text and the count before it.
struct AnnouncementSlot {
    QString today;
    qint64 countBefore = 0;
};

// Inside the announcing hours and under the family's daily limit.
std::optional<AnnouncementSlot> announcementSlot(const EngineClientEnvironment& env, const QDateTime& now,
                                                 const DailyCounter& counter)
{
    // The hour is the system's, as the desktop clock shows it; the day follows the zone the app shows dates in.
    const QTimeZone systemZone = env.systemTimeZone ? env.systemTimeZone() : QTimeZone::systemTimeZone();
    const int hour = now.toTimeZone(systemZone).time().hour();
    if (hour < kFirstAnnouncingHour || hour > kLastAnnouncingHour)
        return std::nullopt;
    const auto formatter = env.dateFormatter ? env.dateFormatter(kDayFormat, true) : dateFormatter(kDayFormat, true);
    AnnouncementSlot slot{formatter->string(now), 0};
    const auto defaults = env.defaults();
    if (defaults->stringValue(counter.dayKey) == slot.today) {
        slot.countBefore = defaults->integerValue(counter.countKey).value_or(0);
        if (slot.countBefore >= kNotificationsPerDay)
            return std::nullopt;
    }
    return slot;
}

// Written at once, whatever the permission answer turns out to be.
void countAnnouncement(Defaults& defaults, const DailyCounter& counter, const AnnouncementSlot& slot)
{
    defaults.setString(counter.dayKey, slot.today);
    defaults.setInteger(counter.countKey, slot.countBefore + 1);
}

} // namespace

const QString EngineClient::kRestockNotificationsEnabled = QStringLiteral("restockNotificationsEnabled");

void EngineClient::notifyNewCards(const QList<CardText>& cards, const QString& key)
{
    QStringList ids;
    for (const CardText& card : cards)
        ids << card.first;
    const std::optional<QSet<QString>> stored = loadNotifiedIDs(key);
    // First sight in this session: the backlog is taken as seen, never announced.
    if (!stored) {
        saveNotifiedIDs(QSet<QString>(ids.cbegin(), ids.cend()), ids, key);
        return;
    }
    QStringList fresh;
    for (const QString& id : std::as_const(ids)) {
        if (!stored->contains(id))
            fresh << id;
    }
    if (fresh.isEmpty())
        return;
    const QSet<QString> freshSet(fresh.cbegin(), fresh.cend());

    // With announcements off the new ids are recorded silently, so switching them on later announces none of them.
    if (askNotificationsEnabled()) {
        // Outside the hours or over the limit nothing is recorded: a later reply offers the same cards again.
        const auto slot = announcementSlot(m_env, m_clock->now(), kCardsToBuyCounter);
        if (!slot)
            return;
        QStringList texts;
        for (const CardText& card : cards) {
            if (freshSet.contains(card.first))
                texts << card.second;
        }
        postWhenAuthorized([texts, firstID = fresh.first()](bool granted, UserNotificationCenter& center) {
            postAskNotification(granted, center, texts, firstID);
        });
        countAnnouncement(*m_env.defaults(), kCardsToBuyCounter, *slot);
    }
    saveNotifiedIDs(*stored | freshSet, ids, key);
}

void EngineClient::notifyRestockCards(const QList<RestockCard>& cards)
{
    const auto defaults = m_env.defaults();
    if (defaults->boolValue(kRestockNotificationsEnabled) != true)
        return;
    const QDateTime now = m_clock->now();
    QList<RestockCard> due;
    for (const RestockCard& card : cards) {
        if (restockNotificationDue(card, notifiedRestock, now))
            due << card;
    }
    if (due.isEmpty())
        return;
    const auto slot = announcementSlot(m_env, now, kRestockCounter);
    if (!slot)
        return;
    postWhenAuthorized(
        [due](bool granted, UserNotificationCenter& center) { postRestockNotification(granted, due, center); });
    countAnnouncement(*defaults, kRestockCounter, *slot);

    for (const RestockCard& card : std::as_const(due)) {
        notifiedRestock.insert(card.notificationKey(), now);
        notifiedRestock.insert(card.suggestionId, now);
    }
    const qint64 lifetimeMs = qint64(kRestockMemorySeconds) * 1000;
    notifiedRestock.removeIf([&now, lifetimeMs](const QHash<QString, QDateTime>::iterator& entry) {
        return entry.value().msecsTo(now) >= lifetimeMs;
    });
    // Without a signed-in account the memory serves this run only.
    const auto session = m_env.loadSession();
    const std::optional<QString> userID = jwtSubject(session ? std::optional(session->accessToken) : std::nullopt);
    if (userID && !userID->isEmpty())
        saveNotifiedRestock(*userID, notifiedRestock, *defaults);
}

bool EngineClient::restockNotificationDue(const RestockCard& card, const QHash<QString, QDateTime>& memory,
                                          const QDateTime& now)
{
    // A suggestion is announced once while its entry lives.
    if (memory.contains(card.suggestionId))
        return false;
    const auto last = memory.constFind(card.notificationKey());
    if (last == memory.constEnd())
        return true;
    // A product comes back after its reorder interval, and after 30 days at most (also for a non-number interval).
    const double interval = card.expectedIntervalDays * kSecondsPerDay;
    const double threshold = interval > 0 && interval < kRestockMemorySeconds ? interval : kRestockMemorySeconds;
    return double(last->msecsTo(now)) / 1000.0 >= threshold;
}

} // namespace orvane
