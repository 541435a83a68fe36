#pragma once

#include "purchases/DrawerSections.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace orvane {

// The purchases drawer. Its sections and summary texts are pure and shared with the menu-bar panel; they are defined
// in DrawerSections.cpp.
class PurchasesDrawerView {
public:
    // The four lists as the drawer shows them: snoozed restock cards left out (the snoozes read once), restock cards
    // split into due and soon, each list in its order with equal keys by id.
    static DrawerSections sections(const QList<RestockCard>& restocks, const QList<RackCard>& racks,
                                   const QList<AskCard>& asks, const QList<OutreachRecord>& outreach,
                                   const QDateTime& now);
    // "2 due · 1 soon · 3 to buy", or "Nothing to reorder".
    static QString countsLine(const DrawerSections& sections);
    // The menu-bar panel's headline and detail ("3 reorders due · 2 to buy" over "Dish soap · $4.99 · 2d past due");
    // absent when there is nothing to restock or buy.
    static std::optional<std::pair<QString, QString>> summaryLine(const QList<RestockCard>& restocks,
                                                                  const QList<RackCard>& racks, const QDateTime& now);
    // "2d past due", "in 4d" or "due now".
    static QString dueText(const RestockCard& card);
};

} // namespace orvane
