/*
 * Supplies sample recommendations and purchases and turns them into two screens, one of
 * recommendation rows and one of bought rows. The samples are plain values; a row widget is made
 * from each only when a screen's lambda runs, and the rows are then stacked in one box. Between
 * them the samples leave out different optional fields, so the pictures show how a row looks when
 * parts of its data are absent.
 */
#include "RecommendScreens.h"

#include "flags/BoughtRow.h"
#include "flags/MarkWrongRow.h"
#include "flags/RecommendRow.h"

#include <QVBoxLayout>

namespace orvane {

namespace {

// Sets only the id and the item. The other fields keep their defaults, so a sample below shows
// exactly what it adds.
RecommendItem recommendation(const QString& id, const QString& item)
{
    RecommendItem r;
    r.id = id;
    r.item = item;
    return r;
}

QList<RecommendRowState> recommendationStates()
{
    RecommendItem warning = recommendation(QStringLiteral("rec-1"), QStringLiteral("Peak Design Everyday Backpack"));
    warning.kind = QStringLiteral("product");
    warning.category = QStringLiteral("tech");
    warning.sentiment = QStringLiteral("negative");
    warning.reason = QStringLiteral("The zips gave out twice in one year of commuting");
    // A full timestamp here and a bare date in the next sample, so both forms of said_on pass
    // through the row.
    warning.said_on = QStringLiteral("2024-03-15T10:00:00Z");
    warning.in_expertise = true;
    warning.mentions = 3;

    RecommendItem place = recommendation(QStringLiteral("rec-2"), QStringLiteral("Café Lisboa on Dalry Road"));
    place.kind = QStringLiteral("place");
    place.category = QStringLiteral("food_drink");
    place.sentiment = QStringLiteral("positive");
    place.reason = QStringLiteral("Best pastéis de nata outside Portugal, and they open at seven");
    place.said_on = QStringLiteral("2026-10-02");

    // Has no date, sentiment or reason, and a title long enough to strain the row's width.
    RecommendItem book = recommendation(
        QStringLiteral("rec-3"),
        QStringLiteral("The Overstory by Richard Powers, the hardback edition with the woodcut cover"));
    book.kind = QStringLiteral("book");
    book.category = QStringLiteral("books");
    book.in_expertise = true;
    book.mentions = 2;

    RecommendItem service = recommendation(QStringLiteral("rec-4"), QStringLiteral("Leith Bike Repairs"));
    service.kind = QStringLiteral("service");
    service.said_on = QStringLiteral("2026-11-20");

    // Each state holds the item, the flagged reason, the note and whether the flag was refused.
    // The four cover unflagged, flagged with a note, flagged without one, and refused.
    return {
        {warning, std::nullopt, std::nullopt, false},
        {place, RecommendationFlagReason::other, QStringLiteral("She said the one on Leith Walk, not this one"), false},
        {book, RecommendationFlagReason::madeUp, std::nullopt, false},
        {service, std::nullopt, std::nullopt, true},
    };
}

// The optional strings are taken by value and moved into place; leaving one as nullopt keeps that
// field unset.
BoughtItem purchase(const QString& product, std::optional<QString> brand, std::optional<double> price,
                    std::optional<QString> currency, std::optional<QString> when)
{
    BoughtItem b;
    b.product = product;
    b.brand = std::move(brand);
    b.price = price;
    b.currency = std::move(currency);
    b.when = std::move(when);
    return b;
}

// The box takes over the rows as its children through the layout and is handed to the caller
// without a parent.
QWidget* column(const QList<QWidget*>& rows, int spacing)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* row : rows)
        layout->addWidget(row);
    return box;
}

} // namespace

QList<Screen> recommendationScreens(FeedbackVocabularyStore& vocabulary)
{
    return {
        {"recommend-rows", 420,
         [&vocabulary] {
             QList<QWidget*> rows{new MarkWrongHeading};
             // The flag callback is empty, so a row can be drawn without anything being sent.
             for (const RecommendRowState& state : recommendationStates())
                 rows.append(new RecommendRow(
                     state, [](RecommendationFlagReason, const std::optional<QString>&) {}, &vocabulary));
             QWidget* list = column(rows, 10);
             flaggableEdgeRule(list, true);
             return list;
         }},
        {"bought-rows", 420,
         [] {
             // Prices follow the user's locale; these show a United States English one.
             QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
             // The locale has to be set before these rows are built, and it applies to the whole
             // process, so later pictures in the run get it too. The purchases cover a full set of
             // fields, no brand, a price without a currency, and a product alone.
             return column(
                 {new BoughtRow(purchase(QStringLiteral("Chalk bag"), QStringLiteral("Black Diamond"), 24.95,
                                         QStringLiteral("USD"), QStringLiteral("last month"))),
                  new BoughtRow(purchase(QStringLiteral("Concert tickets for Nils Frahm at the Usher Hall"),
                                         std::nullopt, 45.0, QStringLiteral("EUR"), QStringLiteral("last week"))),
                  new BoughtRow(purchase(QStringLiteral("Climbing rope, 60 m"), QStringLiteral("Mammut"), 189.5,
                                         std::nullopt, QStringLiteral("in the spring"))),
                  new BoughtRow(purchase(QStringLiteral("Sourdough starter"), std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt))},
                 8);
         }},
    };
}

} // namespace orvane
