#pragma once

#include "commerce/CommerceBuyingOption.h"
#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// One figure of a product. `unit` and `number` never fail the page: a unit that is not a string, and a "value"
// that is not a number (a yes-or-no figure's boolean, a string of digits), are simply absent.
struct BuyerPickFigure {
    QString key; // what in-your-terms statements and comparison columns refer to
    QString label;
    std::optional<QString> unit;
    QString display;
    std::optional<double> number; // travels under "value"; present marks a headline figure

    static json::Decoded<BuyerPickFigure> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerPickFigure&) const = default;
};

// A figure restated in the user's own terms.
struct BuyerInYourTerms {
    std::optional<QString> figureKey;
    QString text;
    std::optional<QString> belief;

    static json::Decoded<BuyerInYourTerms> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerInYourTerms&) const = default;
};

// What to know before buying.
struct BuyerBeforeYouBuy {
    std::optional<QString> returns;
    std::optional<qint64> returnDays;
    std::optional<QString> returnsDeadline; // "yyyy-MM-dd" in UTC, kept as text
    std::optional<QString> warranty;
    std::optional<QStringList> inTheBox;
    std::optional<QString> delivery;

    static json::Decoded<BuyerBeforeYouBuy> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerBeforeYouBuy&) const = default;
};

// One product in the comparison with earlier purchases.
struct BuyerAgainstRow {
    QString name;
    QString status; // "this", "returned", or anything else for a purchase that was kept
    std::optional<QString> merchant;
    std::optional<double> price;
    std::optional<QString> currency;
    std::optional<qint64> purchasedAtMs;
    std::optional<QMap<QString, QString>> figures; // shown value per figure key; every value must be a string

    static json::Decoded<BuyerAgainstRow> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerAgainstRow&) const = default;
};

// The comparison with what the user bought before.
struct BuyerAgainstWhatYouHad {
    std::optional<QStringList> fields; // column keys: "price" or a figure's key
    QList<BuyerAgainstRow> rows;

    static json::Decoded<BuyerAgainstWhatYouHad> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerAgainstWhatYouHad&) const = default;
};

// One theme owners raise.
struct BuyerOwnerTheme {
    QString sign; // "+" for praise, anything else for a complaint
    QString text;
    std::optional<double> share; // fraction of 1

    static json::Decoded<BuyerOwnerTheme> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerOwnerTheme&) const = default;
};

// What owners say.
struct BuyerOwners {
    std::optional<qint64> count;
    std::optional<double> rating;
    std::optional<QStringList> sources;
    std::optional<QList<BuyerOwnerTheme>> themes; // in the server's order
    std::optional<QString> oneLine;

    static json::Decoded<BuyerOwners> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerOwners&) const = default;
};

// A pick's product page beyond the pick itself. A failure anywhere fails the whole page.
struct BuyerPickDetail {
    std::optional<QString> merchantDomain;
    std::optional<QString> title;
    std::optional<QString> categoryLabel;
    std::optional<QList<BuyerPickFigure>> figures;
    std::optional<QList<BuyerInYourTerms>> inYourTerms;
    std::optional<QString> about;
    std::optional<BuyerBeforeYouBuy> beforeYouBuy;
    std::optional<BuyerAgainstWhatYouHad> againstWhatYouHad;
    std::optional<BuyerOwners> owners;
    std::optional<bool> ownersPending; // still reading what owners say
    std::optional<bool> detailPending; // still reading the product page
    std::optional<QList<CommerceBuyingOption>> offers;
    std::optional<QString> offersCheckedAt; // ISO 8601, kept as text

    static json::Decoded<BuyerPickDetail> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerPickDetail&) const = default;
};

} // namespace orvane
