// Card polling: the schedule, the rack, ask and restock polls and how their replies replace the lists, the
// restock mute and the rack-jot reply.
#include "engine/EngineClient.h"

#include "session/ApiLogger.h"

namespace orvane {

namespace {

// Reduces cards to the id and text that notifyNewCards takes, in the same order. It fits any card
// type with `suggestionId` and `text` members, so the rack and ask polls can share it.
template <class Card>
QList<EngineClient::CardText> cardTexts(const QList<Card>& cards)
{
    QList<EngineClient::CardText> texts;
    texts.reserve(cards.size());
    for (const Card& card : cards)
        texts.append({card.suggestionId, card.text});
    return texts;
}

} // namespace

// Sets up notifications and then three timers: one early full poll, a repeating full poll, and a
// repeating poll of the rack and ask cards alone. Restock cards are thus refreshed only by the
// full polls. The two repeating timers are kept in members, while the single first poll is
// detached.
void EngineClient::setUpCardPolling()
{
    setUpNotifications();
    // Every firing goes with the client: a destroyed client's timers never run.
    m_scheduler->after(kFirstCardPollDelay, this, [this] { pollCards(); }).detach();
    restockTimer = m_scheduler->every(kFullCardPollInterval, this, [this] { pollCards(); });
    cardTimer = m_scheduler->every(kCardPollInterval, this, [this] {
        // The two polls below check the gate themselves as well, since they can also be called on
        // their own.
        if (!cardPollGateOpen())
            return;
        pollRackCards();
        pollAskCards();
    });
}

// Runs the rack, ask and restock polls and the outreach refresh. The completion is tied to the
// restock reply alone, so the rack and ask replies may still be on their way when it runs. With
// the gate closed it runs at once, before this method returns.
void EngineClient::pollCards(std::function<void()> completion)
{
    if (!cardPollGateOpen()) {
        if (completion)
            completion();
        return;
    }
    pollRackCards();
    pollAskCards();
    // The hook is optional and gets the client itself; it is called before the restock request is
    // sent.
    if (m_env.hooks.refreshOutreach)
        m_env.hooks.refreshOutreach(*this);

    QPointer<EngineClient> self(this);
    request<RestockPollResponse>(
        QStringLiteral("POST"), QStringLiteral("/commerce/restock/poll"), QJsonObject(), RequestTimeout::s30, true, {},
        [self, loadSession = m_env.loadSession,
         completion = std::move(completion)](RequestOutcome<RestockPollResponse> outcome) {
            applyInArrivalSession<RestockPollResponse>(
                self, loadSession, std::move(outcome),
                [completion](EngineClient* c, const RequestOutcome<RestockPollResponse>& outcome) {
                    // A failed poll leaves the present restock cards in place. The completion
                    // below stands outside this test so that a waiting caller is released after a
                    // failure too.
                    if (c && outcome)
                        c->applyRestockCards(outcome->cards);
                    if (completion)
                        completion();
                });
        });
}

// Replaces the restock list with the reply, less the snoozed products when the hook is set. The
// list shown and the list announced are the same filtered one, so a snoozed product is not
// announced either.
void EngineClient::applyRestockCards(const QList<RestockCard>& replyCards)
{
    // Snoozed products stay out of the list until their snooze ends.
    QList<RestockCard> cards = m_env.hooks.removeSnoozedRestock
                                   ? m_env.hooks.removeSnoozedRestock(replyCards, m_clock->now())
                                   : replyCards;
    setPendingRestockCards(cards);
    notifyRestockCards(cards);
}

// Fetches the rack and replaces the whole list with the reply, so a card the server no longer
// lists disappears. After an error the old list stays.
void EngineClient::pollRackCards()
{
    if (!cardPollGateOpen())
        return;
    QPointer<EngineClient> self(this);
    request<RackPollResponse>(QStringLiteral("POST"), QStringLiteral("/commerce/rack/poll"), QJsonObject(),
                              RequestTimeout::s30, true, {},
                              [self, loadSession = m_env.loadSession](RequestOutcome<RackPollResponse> outcome) {
                                  applyInArrivalSession<RackPollResponse>(
                                      self, loadSession, std::move(outcome),
                                      [](EngineClient* c, const RequestOutcome<RackPollResponse>& outcome) {
                                          if (!c || !outcome)
                                              return;
                                          c->setPendingRackCards(outcome->cards);
                                          c->notifyNewCards(cardTexts(outcome->cards), kNotifiedRackIds);
                                      });
                              });
}

// Polls the ask cards. Unlike the rack, the reply is first passed through m_askActions, which
// decides what may be shown, because the user may have acted on a card while the request was under
// way.
void EngineClient::pollAskCards()
{
    if (!cardPollGateOpen())
        return;
    // Taken before the request is sent, so that the number reflects the order in which polls
    // started. If poll 1 is answered after poll 2 has been applied, apply() gives nothing for poll
    // 1 and the newer list stays.
    const qint64 poll = m_askActions.startPoll();
    QPointer<EngineClient> self(this);
    request<AskPollResponse>(
        QStringLiteral("POST"), QStringLiteral("/commerce/asks/poll"), QJsonObject(), RequestTimeout::s30, true, {},
        [self, loadSession = m_env.loadSession, poll](RequestOutcome<AskPollResponse> outcome) {
            applyInArrivalSession<AskPollResponse>(
                self, loadSession, std::move(outcome),
                [poll](EngineClient* c, const RequestOutcome<AskPollResponse>& outcome) {
                    if (!c || !outcome)
                        return;
                    const std::optional<QList<AskCard>> shown = c->m_askActions.apply(outcome->cards, poll);
                    if (!shown)
                        return; // a later poll's reply is already shown
                    c->setPendingAskCards(*shown);
                    // Hidden cards count as seen too: an acted-on card is never announced.
                    c->notifyNewCards(cardTexts(outcome->cards), kNotifiedAskIds);
                });
        });
}

// Fire and forget: the outcome is dropped without a log entry, so callers must not depend on the
// dismissal having reached the server.
void EngineClient::sendRestockDismiss(const QString& suggestionId)
{
    requestJSON(QStringLiteral("POST"), dismissPath(suggestionId), std::nullopt, RequestTimeout::s3, true, {},
                [](RequestOutcome<QJsonObject>) {});
}

// Mutes a product: dismisses its first card on the server, drops all its cards from the local
// list, then sends the mute. An empty key is refused up front, so neither the list nor the server
// is touched for it.
void EngineClient::muteRestock(const QString& productKey, const QString& productName)
{
    if (productKey.isEmpty())
        return;
    // Works on a copy and hands it to setPendingRestockCards in one step, so the list is replaced
    // once rather than card by card.
    QList<RestockCard> remaining = m_pendingRestockCards;
    const auto first = std::find_if(remaining.cbegin(), remaining.cend(), [&productKey](const RestockCard& card) {
        return card.matchesProductKey(productKey);
    });
    // Only the first match is dismissed by id; the mute request covers the product. With cards A1,
    // B1, A2 and product A muted, A1 is dismissed and B1 remains. This has to come before
    // removeIf, which would invalidate `first`.
    if (first != remaining.cend())
        sendRestockDismiss(first->suggestionId);
    remaining.removeIf([&productKey](const RestockCard& card) { return card.matchesProductKey(productKey); });
    setPendingRestockCards(std::move(remaining));

    const QJsonObject body{
        {QStringLiteral("product_key"), productKey},
        {QStringLiteral("product_name"), productName},
        {QStringLiteral("muted"), true},
    };
    // The cards stay gone locally whatever the server says; nothing is retried.
    request<RestockMuteResponse>(QStringLiteral("POST"), QStringLiteral("/commerce/restock/mute"), body,
                                 RequestTimeout::s3, true, {}, [](RequestOutcome<RestockMuteResponse> outcome) {
                                     if (!outcome)
                                         logRequestFailure(QStringLiteral("Restock mute error: "), outcome.error());
                                 });
}

// Handles the reply to a rack jot. On success the new cards are marked as notified before the
// completion runs, so the next rack poll does not announce what the user has just added. The
// completion may be empty and is tested on both paths.
void EngineClient::finishRackJot(RequestOutcome<RackJotResponse> outcome, RackJotCompletion completion)
{
    applyInArrivalSession<RackJotResponse>(
        this, m_env.loadSession, std::move(outcome),
        [completion = std::move(completion)](EngineClient* c, const RequestOutcome<RackJotResponse>& outcome) {
            if (!outcome) {
                logRequestFailure(QStringLiteral("Rack jot error: "), outcome.error());
                if (completion)
                    completion(std::unexpected(outcome.error()));
                return;
            }
            const QList<RackCard> cards = outcome->jottedCards();
            // `c` can be null here. The marking is then skipped, but the completion still gets the
            // cards, because the jot itself succeeded on the server.
            for (const RackCard& card : cards) {
                if (c)
                    c->markJottedCardNotified(card.suggestionId);
            }
            if (completion)
                completion(RackJot{cards, outcome->duplicate});
        });
}

// Adds one card to the stored set of announced rack ids, the same store that pollRackCards names
// in its call to notifyNewCards.
void EngineClient::markJottedCardNotified(const QString& suggestionID)
{
    // Only an existing store of this session learns the card; a missing or foreign one is left for the next
    // rack reply to start.
    std::optional<QSet<QString>> ids = loadNotifiedIDs(kNotifiedRackIds);
    if (!ids)
        return;
    ids->insert(suggestionID);
    // Past the cap the whole set stays until the next rack reply restarts the store from the server's list.
    saveNotifiedIDs(*ids, QStringList(ids->cbegin(), ids->cend()), kNotifiedRackIds);
}

} // namespace orvane
