#pragma once

#include "foundation/strict/TextOrder.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>

namespace orvane {

// Keeps cards the user acted on out of the list until the server has seen the action: a card is hidden while its
// request is open, and after the server confirmed it, until the reply of a poll started after the confirmation has been
// applied. Polls are numbered so an overtaken reply is dropped. Card needs only `id()`, its text id. Lives on the GUI
// thread; the owner resets it by assigning a new value.
template <class Card>
struct PendingCardActions {
    // Ids are kept in composed form so that equivalent texts name one card.
    QMap<QString, Card> inFlight;
    QMap<QString, qint64> acknowledgedAt; // id → `pollsStarted` when the server confirmed
    qint64 pollsStarted = 0;
    qint64 newestApplied = 0;

    // The sequence number of the poll about to be sent.
    qint64 startPoll() { return ++pollsStarted; }

    // The cards to show from a poll reply, in the reply's order; absent when a later-started poll's reply was already
    // applied (the reply is stale and changes nothing).
    std::optional<QList<Card>> apply(const QList<Card>& cards, qint64 poll)
    {
        if (poll <= newestApplied)
            return std::nullopt;
        newestApplied = poll;

        QSet<QString> hidden;
        for (auto it = inFlight.cbegin(); it != inFlight.cend(); ++it)
            hidden.insert(it.key());
        for (auto it = acknowledgedAt.cbegin(); it != acknowledgedAt.cend(); ++it)
            hidden.insert(it.key());

        // A poll numbered above P was started after a confirmation recorded at P, so its reply already reflects the
        // action.
        for (auto it = acknowledgedAt.begin(); it != acknowledgedAt.end();) {
            if (it.value() < poll)
                it = acknowledgedAt.erase(it);
            else
                ++it;
        }

        QList<Card> shown;
        shown.reserve(cards.size());
        for (const Card& card : cards) {
            if (!hidden.contains(strict::textKey(card.id())))
                shown.append(card);
        }
        return shown;
    }

    void begin(const Card& card) { inFlight.insert(strict::textKey(card.id()), card); }

    void acknowledge(const QString& id)
    {
        const QString key = strict::textKey(id);
        if (inFlight.remove(key) == 0)
            return;
        acknowledgedAt.insert(key, pollsStarted);
    }

    // The card to put back; absent when the id was not in flight.
    std::optional<Card> fail(const QString& id)
    {
        const auto it = inFlight.find(strict::textKey(id));
        if (it == inFlight.end())
            return std::nullopt;
        Card card = it.value();
        inFlight.erase(it);
        return card;
    }
};

// `cards` with `card` added and the whole list sorted by `order`, or unchanged when a card with its id is listed: how
// a card that comes back after a failed action, or one an action returned, joins a list.
template <class Card, class Order>
QList<Card> insertedInOrder(QList<Card> cards, const Card& card, Order order)
{
    const bool listed = std::any_of(cards.cbegin(), cards.cend(),
                                    [&card](const Card& c) { return strict::textEqual(c.id(), card.id()); });
    if (listed)
        return cards;
    cards.append(card);
    std::stable_sort(cards.begin(), cards.end(), order);
    return cards;
}

} // namespace orvane
