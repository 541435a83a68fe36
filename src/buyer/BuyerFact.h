#pragma once

#include "commerce/BuyerPickDetail.h"
#include "commerce/CommerceBuyerPick.h"
#include "commerce/CommerceBuyingOption.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// One cell of a pick's fact row. Built afresh whenever a view needs it.
struct BuyerFact {
    enum class Tone { plain, good, warning };

    QString label;
    QString value;
    QString sub; // empty when there is no note
    Tone tone = Tone::plain;

    bool operator==(const BuyerFact&) const = default;
};

// The headline price of a pick and what it covers ("delivered, before tax", "before shipping and tax" or empty).
struct BuyerHeadlinePrice {
    QString price;
    QString qualifier;

    bool operator==(const BuyerHeadlinePrice&) const = default;
};

// Where a pick opens: the store named, the link as the server sent it (trimmed) and its disclosure.
struct BuyerOpenTarget {
    QString store;
    QString link;
    QString disclosure;

    bool operator==(const BuyerOpenTarget&) const = default;
};

// The trimmed text, or none when it is absent or trims to nothing.
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text);
// The first character upper-cased, the rest unchanged.
QString capitalizedFirst(const QString& text);

// The texts of a pick. All are pure; dates read the effective time zone at each call.
QString shownTitle(const CommerceBuyerPick& pick);
QString shownStore(const CommerceBuyerPick& pick);
// The caption under a pick's photo: the product's brand, else the store shown.
QString photoCaption(const CommerceBuyerPick& pick);
std::optional<BuyerHeadlinePrice> headlinePrice(const CommerceBuyerPick& pick);
// The price of one that the buy button and the buy sheet draw, and a press holds the store's price against: the first
// offer's price (its total when it names no price), else the product's; none when the pick names none or its amounts
// don't read.
std::optional<double> pickUnitPrice(const CommerceBuyerPick& pick);
std::optional<QString> ratingText(const CommerceBuyerPick& pick);
// Arrival, store and returns, each only when it has a value.
QList<BuyerFact> facts(const CommerceBuyerPick& pick);
std::optional<QString> offerNote(const CommerceBuyerPick& pick);
std::optional<QString> tradeOffLine(const CommerceBuyerPick& pick, const std::optional<CommerceBuyerPick>& other);
std::optional<BuyerOpenTarget> openTarget(const CommerceBuyerPick& pick,
                                          const std::optional<CommerceBuyingOption>& option);
// Arrival, returns and stock of one offer joined with " · "; may be empty.
QString summaryLine(const CommerceBuyingOption& option);
std::optional<QString> variantLine(const CommerceBuyerPickProduct& product);
// "label display" of the first `limit` figures that carry a number.
QStringList figureLines(const BuyerPickDetail& detail, qsizetype limit);
QString figureLabel(const QString& key, const std::optional<QList<BuyerPickFigure>>& figures);
std::optional<QString> summaryLine(const std::optional<BuyerOwners>& owners);
std::optional<QString> percentText(std::optional<double> value);
QString tag(const BuyerAgainstRow& row);
std::optional<QString> sourceLine(const CommerceBuyerPickReason& reason, const QDateTime& now);

} // namespace orvane
