// The ask-card actions and the per-session memory of announced cards.
#include "engine/EngineClient.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/strict/TextOrder.h"
#include "foundation/text/UrlEncoding.h"
#include "session/AuthSessionStore.h"

#include <algorithm>

namespace orvane {

namespace {

// Publishes the pending cards, carries out the user's actions on them and stores which cards were
// already announced. An ask action hides its card at once: it is recorded, taken off the list and
// posted, then the reply is brought to the GUI thread, where it either confirms the action or puts
// the card back with a message. Rack cards are hidden the same way but not restored. Announced ask
// and rack ids belong to one local session, while restock times belong to a user id.
const QString kSessionSuffix = QStringLiteral("Session");
const QString kNotifiedRestockPrefix = QStringLiteral("notifiedRestock.");
const QString kNotifiedRestockIds = QStringLiteral("notifiedRestockIds");
// Exactly 300 ids are still stored as they are; the 301st makes saveNotifiedIDs store the
// replacement instead.
constexpr qsizetype kMaxRememberedIDs = 300;
constexpr std::chrono::milliseconds kActionErrorShown{4000};

} // namespace

// Each of these keys has a companion with the session suffix, here "notifiedAskIdsSession", that
// names the session the ids belong to.
const QString EngineClient::kNotifiedAskIds = QStringLiteral("notifiedAskIds");
const QString EngineClient::kNotifiedRackIds = QStringLiteral("notifiedRackIds");
const QString EngineClient::kDismissFailed = QStringLiteral("Couldn't dismiss that — try again.");
const QString EngineClient::kMarkDoneFailed = QStringLiteral("Couldn't mark that done — try again.");

// Cards past the cap are dropped from the end, so the order of the list decides which stay. The
// minimum is needed because first() must not be asked for more elements than the list has.
void EngineClient::setPendingAskCards(QList<AskCard> cards)
{
    publish(m_pendingAskCards, cards.first(std::min(cards.size(), kMaxCardsKept)));
}

void EngineClient::setPendingRestockCards(QList<RestockCard> cards)
{
    publish(m_pendingRestockCards, cards.first(std::min(cards.size(), kMaxCardsKept)));
}

void EngineClient::setPendingRackCards(QList<RackCard> cards)
{
    publish(m_pendingRackCards, cards.first(std::min(cards.size(), kMaxCardsKept)));
}

void EngineClient::setAskActionError(std::optional<QString> message)
{
    publish(m_askActionError, message);
}

// Clears the message of an earlier action, then records the card before hiding it. settleAskAction
// relies on that record to bring the card back.
void EngineClient::beginAskAction(const AskCard& card)
{
    setAskActionError(std::nullopt);
    m_askActions.begin(card);
    QList<AskCard> remaining = m_pendingAskCards;
    // Removes every entry with this suggestion id, so a duplicate does not stay visible. The list
    // is published again only if something was removed.
    const auto removed = remaining.removeIf(
        [&card](const AskCard& shown) { return strict::textEqual(shown.suggestionId, card.suggestionId); });
    if (removed > 0)
        setPendingAskCards(std::move(remaining));
}

// The card disappears before the request is sent. The callback keeps copies of the id and the
// message because the references passed in may no longer be valid when the reply comes.
void EngineClient::sendAskAction(const AskCard& card, const QString& path, const std::optional<QJsonObject>& body,
                                 const QString& failureMessage)
{
    beginAskAction(card);
    QPointer<EngineClient> client(this);
    const QString cardID = card.suggestionId;
    requestJSON(QStringLiteral("POST"), path, body, RequestTimeout::s3, true, {},
                [client, cardID, failureMessage](RequestOutcome<QJsonObject> outcome) {
                    finishAskAction(std::move(outcome), client, cardID, failureMessage);
                });
}

// Ask and rack cards are dismissed through the same endpoint, told apart only by their suggestion
// id.
QString EngineClient::dismissPath(const QString& suggestionId)
{
    return QStringLiteral("/dismiss/") + pathSegment(suggestionId);
}

void EngineClient::dismissCard(const AskCard& card, const QString& failureMessage)
{
    sendAskAction(card, dismissPath(card.suggestionId), std::nullopt, failureMessage);
}

// Nothing is recorded for a rack card and the reply is ignored, so a failed dismissal shows no
// message. The card stays off the list until a later setPendingRackCards includes it.
void EngineClient::dismissRackCard(const RackCard& card)
{
    QList<RackCard> remaining = m_pendingRackCards;
    const auto removed = remaining.removeIf(
        [&card](const RackCard& shown) { return strict::textEqual(shown.suggestionId, card.suggestionId); });
    if (removed > 0)
        setPendingRackCards(std::move(remaining));
    requestJSON(QStringLiteral("POST"), dismissPath(card.suggestionId), std::nullopt, RequestTimeout::s3, true, {},
                [](RequestOutcome<QJsonObject>) {});
}

void EngineClient::postInteraction(const AskCard& card, const QJsonObject& body, const QString& failureMessage)
{
    sendAskAction(card, QStringLiteral("/interaction"), body, failureMessage);
}

void EngineClient::markAskCardDone(const AskCard& card)
{
    // Unlike a dismissal, the path does not name the card, so the body must. The time comes from
    // the client's own clock, in milliseconds since the epoch.
    const QJsonObject body{
        {QStringLiteral("suggestion_id"), card.suggestionId},
        {QStringLiteral("action"), QStringLiteral("complete")},
        {QStringLiteral("timestamp_ms"), QJsonValue(m_clock->now().toMSecsSinceEpoch())},
    };
    postInteraction(card, body, kMarkDoneFailed);
}

void EngineClient::dismissAskCardFromBasket(const AskCard& card)
{
    dismissCard(card, kDismissFailed);
}

// The client is tested here because the call needs a live object to post to, and again in the
// queued task because it may be destroyed in between.
void EngineClient::finishAskAction(RequestOutcome<QJsonObject> outcome, QPointer<EngineClient> client, QString cardID,
                                   QString failureMessage)
{
    if (!client)
        return;
    // A task of its own on the GUI thread; dropped with the client.
    QMetaObject::invokeMethod(
        client.data(),
        [client, outcome = std::move(outcome), cardID = std::move(cardID),
         failureMessage = std::move(failureMessage)]() {
            if (client)
                client->settleAskAction(outcome, cardID, failureMessage);
        },
        Qt::QueuedConnection);
}

// Success closes the record, a session error leaves both record and list untouched, and any other
// failure restores the card and shows the message for a while.
void EngineClient::settleAskAction(const RequestOutcome<QJsonObject>& outcome, const QString& cardID,
                                   const QString& failureMessage)
{
    if (outcome) {
        m_askActions.acknowledge(cardID);
        return;
    }
    // The session changed under the action: the card stays hidden until the record is reset.
    if (std::holds_alternative<AuthSessionError>(outcome.error()))
        return;
    // Without a recorded card there is nothing to restore, and then no message is shown either.
    const std::optional<AskCard> card = m_askActions.fail(cardID);
    if (!card)
        return;
    // An unchanged size means the card was not added, so nothing is published: two cards becoming
    // three is published, two staying two is not. The setter applies its cap again, so a card
    // restored beyond it is cut off.
    QList<AskCard> restored = card->inserted(m_pendingAskCards);
    if (restored.size() != m_pendingAskCards.size())
        setPendingAskCards(std::move(restored));
    setAskActionError(failureMessage);
    // After four seconds the message is cleared only if the same text is still showing, so a
    // different, later message is not wiped by this timer.
    m_scheduler
        ->after(kActionErrorShown, this,
                [this, failureMessage] {
                    if (m_askActionError == failureMessage)
                        setAskActionError(std::nullopt);
                })
        .detach();
}

const QString EngineClient::kAskNotificationsEnabled = QStringLiteral("askNotificationsEnabled");

// A setting that was never stored counts as enabled; only a stored false turns the notifications
// off.
bool EngineClient::askNotificationsEnabled() const
{
    return m_env.defaults()->boolValue(kAskNotificationsEnabled).value_or(true);
}

// No value means there is no usable memory for this session, which differs from an empty set,
// where the memory exists but holds nothing. Ids stored under another local session are ignored.
std::optional<QSet<QString>> EngineClient::loadNotifiedIDs(const QString& key) const
{
    const auto session = m_env.loadSession();
    if (!session)
        return std::nullopt;
    const auto defaults = m_env.defaults();
    const auto owner = defaults->stringValue(key + kSessionSuffix);
    if (!owner || *owner != session->localSessionID)
        return std::nullopt;
    const auto ids = defaults->stringListValue(key);
    if (!ids)
        return std::nullopt;
    return QSet<QString>(ids->cbegin(), ids->cend());
}

void EngineClient::saveNotifiedIDs(const QSet<QString>& ids, const QStringList& replacement, const QString& key)
{
    const auto session = m_env.loadSession();
    if (!session)
        return;
    // Past the cap the set is replaced, never cut: the caller's replacement is what the server lists now.
    const QStringList stored = ids.size() > kMaxRememberedIDs ? replacement : QStringList(ids.cbegin(), ids.cend());
    const auto defaults = m_env.defaults();
    // Both keys are needed: loadNotifiedIDs refuses a list whose stored owner is missing or is not
    // the current session.
    defaults->setStringList(key, stored);
    defaults->setString(key + kSessionSuffix, session->localSessionID);
}

void EngineClient::clearNotifiedIDs()
{
    const auto defaults = m_env.defaults();
    // Each list goes together with its owner key. The restock memory is not touched here, as it is
    // kept per user and not per session.
    for (const QString& key : {kNotifiedAskIds, kNotifiedRackIds}) {
        defaults->remove(key);
        defaults->remove(key + kSessionSuffix);
    }
}

// Without a user id or stored data the result is an empty hash, so callers cannot tell a missing
// memory from an empty one.
QHash<QString, QDateTime> EngineClient::loadNotifiedRestock(const std::optional<QString>& userID,
                                                            const Defaults& defaults)
{
    QHash<QString, QDateTime> out;
    if (!userID || userID->isEmpty())
        return out;
    const auto stored = defaults.dictionaryValue(kNotifiedRestockPrefix + *userID);
    if (!stored)
        return out;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        // Times are stored as seconds with a fraction: 1.5 becomes 1500 ms. Rounding matters
        // because such fractions are often inexact in binary, and cutting them off could lose a
        // millisecond. An entry that is not a number is skipped and the rest still load.
        if (it.value().isDouble())
            out.insert(it.key(), QDateTime::fromMSecsSinceEpoch(qRound64(it.value().toDouble() * 1000.0), Qt::UTC));
    }
    return out;
}

// Replaces the whole stored dictionary, so an entry missing from the given memory is forgotten.
// The user id should not be empty, since loadNotifiedRestock does not read anything back for an
// empty one.
void EngineClient::saveNotifiedRestock(const QString& userID, const QHash<QString, QDateTime>& memory,
                                       Defaults& defaults)
{
    QJsonObject stored;
    for (auto it = memory.cbegin(); it != memory.cend(); ++it)
        stored.insert(it.key(), it.value().toMSecsSinceEpoch() / 1000.0);
    defaults.set(kNotifiedRestockPrefix + userID, stored);
}

void EngineClient::clearNotifiedRestock(const std::optional<QString>& userID, Defaults& defaults)
{
    forgetRestockNotifications(userID, defaults);
}

// The second key carries no user id, so it is removed even when no account is given.
void forgetRestockNotifications(const std::optional<QString>& account, Defaults& defaults)
{
    if (account && !account->isEmpty())
        defaults.remove(kNotifiedRestockPrefix + *account);
    defaults.remove(kNotifiedRestockIds);
}

} // namespace orvane
