#pragma once

#include "commerce/BuyerSearchNote.h"
#include "commerce/CommerceBuyerPick.h"
#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// One answer option of a clarifying question; an answer goes back as the option's position, never its id.
struct CommerceIntentPicksOption {
    QString id;
    QString label; // the answer button's text

    static json::Decoded<CommerceIntentPicksOption> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceIntentPicksOption&) const = default;
};

// The picks found so far for an intent, as the buyer window polls them. Every field is optional; one bad pick,
// option or note fails the whole reply.
struct CommerceIntentPicks {
    std::optional<QList<CommerceBuyerPick>> picks; // in the server's order
    std::optional<bool> pending;                   // still searching: the only thing that keeps polling going
    std::optional<bool> webPending;  // when present, decides over `pending` whether more are shown as coming
    std::optional<QString> question; // asked instead of giving picks
    std::optional<QList<CommerceIntentPicksOption>> questionOptions;
    std::optional<QString> searchReply; // the agent's words on a search that followed a refine request
    std::optional<BuyerSearchNote> note;
    std::optional<bool> replacesPicks; // the picks are the new list as it stands

    static json::Decoded<CommerceIntentPicks> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceIntentPicks&) const = default;
};

} // namespace orvane
