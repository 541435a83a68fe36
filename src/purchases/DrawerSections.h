#pragma once

#include "commerce/CommerceCards.h"
#include "commerce/OutreachRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// Between the parts of a drawer row's meta line.
inline const QString kDrawerSeparator = QStringLiteral(" \u00B7 ");

// What the purchases drawer shows, section by section, each list in its display order.
struct DrawerSections {
    QList<RestockCard> due;         // unsnoozed, `daysOverdue` 0 or more, most overdue first
    QList<RestockCard> soon;        // unsnoozed, the rest (a NaN lands here), closest to its day first
    QList<OutreachRecord> outreach; // newest first
    QList<RackCard> racks;          // newest first
    QList<AskCard> asks;            // newest first
};

// The short texts of the drawer's rows. Parts are joined with " · "; every time-dependent text takes `now`.

// "now", "5m", "3h", "6d", "2w" since `sinceMs`; a time in the future counts as now.
QString compactAge(qint64 sinceMs, const QDateTime& now);
// How a rack card's source reads: "Search", "Shortcut" (the desktop's buy shortcut), "Text" (a texted ask, however it
// came), else the source with its first character upper-cased; empty for an empty source.
QString sourceLabel(const QString& source);
// "You", "You to Sam", or the person's name as it stands (possibly empty).
QString askWho(const AskCard& card);
// "You · Text · 3h": who, the platform's display name and the age, each only when known.
QString askMeta(const AskCard& card, const QDateTime& now);
// The merchant, else the brand, else the product name, else the card's text.
QString restockAvatarName(const RestockCard& card);
// "every ~2 weeks · $12.99 last · shop.example": cadence, price and merchant, each only when known.
QString restockDetail(const RestockCard& card);
// "3 days past your usual" from one whole day overdue on; absent before.
std::optional<QString> restockOverdueText(const RestockCard& card);
// The overdue text, else "Right on cycle", else "Coming up in ~5 days".
QString restockCycleText(const RestockCard& card);
// The card's age, source label, chips and last purchase.
QString rackMeta(const RackCard& card, const QDateTime& now);

} // namespace orvane
