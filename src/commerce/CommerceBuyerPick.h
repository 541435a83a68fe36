#pragma once

#include "commerce/CommerceBuyerPickBand.h"
#include "commerce/CommerceBuyerPickPerson.h"
#include "commerce/CommerceBuyerPickProduct.h"
#include "commerce/CommerceBuyerPickReason.h"
#include "commerce/CommerceBuyerPickRoute.h"
#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// One product the shopping agent proposes for an intent. Every field is optional, and a value of the wrong type
// anywhere inside fails the pick and with it the reply that carries it.
struct CommerceBuyerPick {
    std::optional<qint64> rank;
    std::optional<QString> candidateId; // the product candidate the pick stands for; first source of `id()`
    std::optional<bool> prepared;       // the pick a prepare reply is about
    std::optional<QString> tag;         // heading label
    std::optional<CommerceBuyerPickProduct> product;
    std::optional<QList<CommerceBuyerPickReason>> reasons;
    std::optional<bool> overUsualBand; // priced above the user's usual band
    std::optional<CommerceBuyerPickBand> band;
    std::optional<QList<CommerceBuyerPickPerson>> people;
    std::optional<CommerceBuyerPickRoute> route;
    std::optional<QString> ownersOneLine;
    std::optional<QString> detailUrl; // server path of the pick's detail page
    std::optional<QString> storeNote;
    std::optional<bool> near;   // a closest match rather than what was asked for
    std::optional<QString> gap; // what a closest match lacks
    std::optional<QString> tradeOff;
    std::optional<QString> versusOf; // what `trade_off` sets the pick against; the two travel together

    static json::Decoded<CommerceBuyerPick> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceBuyerPick&) const = default;

    // The pick's identity: `candidate_id`, else the product's `url`, else its `title`, the first that is not empty;
    // the empty text when none is (all such picks share it).
    QString id() const;

    // This held pick with what `incoming`, the copy of the same id that arrived again, brings. The ranking, the
    // reasons, the people, the band and the route always stay this pick's.
    CommerceBuyerPick merged(const CommerceBuyerPick& incoming) const;

    // Tests on an incoming pick against the `current` one held, before any merge.
    bool bringsNewTitle(const CommerceBuyerPick& current) const;
    bool bringsImage(const CommerceBuyerPick& current) const;
    bool bringsNewStoreNote(const CommerceBuyerPick& current) const;
};

} // namespace orvane
