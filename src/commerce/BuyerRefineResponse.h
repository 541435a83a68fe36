#pragma once

#include "commerce/CommerceBuyerPick.h"
#include "commerce/CommerceRankedCandidate.h"
#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// The action types the buyer window acts on, compared exactly; any other type is treated like "none".
struct BuyerRefineActionType {
    static constexpr QLatin1StringView kQuestion{"question"};   // `text` with `options`
    static constexpr QLatin1StringView kNone{"none"};           // nothing beyond the chat line
    static constexpr QLatin1StringView kRerank{"rerank"};       // a new order of the picks
    static constexpr QLatin1StringView kHighlight{"highlight"}; // `row` names the pick
    static constexpr QLatin1StringView kAnswer{"answer"};       // `section` of the open pick's page
    static constexpr QLatin1StringView kNewAsk{"new_ask"};      // `query` starts a new purchase request
};

// One answer button of an agent's question.
struct BuyerRefineOption {
    QString label;

    static json::Decoded<BuyerRefineOption> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerRefineOption&) const = default;
};

// What the refine changed, as the server reports it; carried and compared only.
struct BuyerRefineChanges {
    std::optional<QStringList> added;
    std::optional<QStringList> removed;
    std::optional<double> priceDelta;
    std::optional<QString> currency;

    static json::Decoded<BuyerRefineChanges> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerRefineChanges&) const = default;
};

// The budget constraints in force after the refine.
struct BuyerRefineConstraints {
    std::optional<double> budgetMax;
    std::optional<bool> noBudget; // no ceiling, whatever `budgetMax` says
    std::optional<QString> currency;
    std::optional<QStringList> excludeBrands;

    static json::Decoded<BuyerRefineConstraints> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerRefineConstraints&) const = default;
};

// What the window is to do with a refine reply; `type` says which of the other fields count.
struct BuyerRefineAction {
    QString type;                     // see BuyerRefineActionType
    std::optional<QStringList> order; // carried only: a rerank takes its order from the reply's `pick_ids`
    std::optional<QString> excludeBrand;
    std::optional<QString> includeBrand; // non-empty: the rerank widens the search
    std::optional<double> maxPrice;
    std::optional<bool> noBudget;
    std::optional<QString> row;                      // "highlight": the pick's identity
    std::optional<QString> text;                     // the chat line when `reply` is empty; the question of "question"
    std::optional<QString> section;                  // "answer": the section of the open pick's page
    std::optional<QString> query;                    // "new_ask": the new purchase request
    std::optional<QList<BuyerRefineOption>> options; // "question": the answers, in order

    static json::Decoded<BuyerRefineAction> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerRefineAction&) const = default;
};

// The reply to a chat message, an answer, or a pick set aside or brought back. One bad pick, candidate or option
// fails the whole reply.
struct BuyerRefineResponse {
    BuyerRefineAction action;
    std::optional<QString> reply;       // the agent's chat line when not empty
    std::optional<QString> pageChange;  // what changed on the page, shown with the line
    std::optional<QStringList> pickIds; // a rerank's new order of pick identities
    std::optional<QList<CommerceRankedCandidate>> rankedCandidates;
    std::optional<BuyerRefineChanges> changes;
    std::optional<BuyerRefineConstraints> constraints;
    std::optional<QList<CommerceBuyerPick>> picks; // picks that `pickIds` may name and the window may not know
    std::optional<bool> searching;                 // a new search started: the window polls the intent's picks
    std::optional<QStringList> steps;

    static json::Decoded<BuyerRefineResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerRefineResponse&) const = default;
};

} // namespace orvane
