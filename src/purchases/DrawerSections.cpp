/*
 * Builds what the purchases drawer shows: the sorted sections, the one-line counts and summary,
 * and the small texts of each row. sections() leaves out snoozed restocks, splits the rest by day
 * count and sorts every list; summaryLine() builds on its result, so the card it names is the
 * first one the drawer would list. Row texts collect the parts that are known and join them at the
 * end, so a missing part leaves no stray separator. The current time is always passed in, which
 * keeps all ages in one drawing consistent.
 */
#include "purchases/DrawerSections.h"

#include "engine/GraphSetup.h"
#include "foundation/strict/TextOrder.h"
#include "foundation/text/FixedDecimals.h"
#include "foundation/text/UnicodeText.h"
#include "purchases/PurchasesDrawerView.h"
#include "purchases/RestockPanelController.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Halves away from zero; written from the double, so a huge value never passes through an integer.
double rounded(double value)
{
    // std::round(-0.4) is -0.0, and adding 0.0 turns that into plain 0. Halves go outward: 2.5
    // becomes 3 and -2.5 becomes -3.
    return std::round(value) + 0.0; // + 0.0: no "-0"
}

// Expects a value already floored or rounded, as each caller passes.
QString number(double whole)
{
    return fixedDecimals(whole, 0);
}

QString counted(double whole, const QString& word)
{
    return number(whole) + u' ' + word + (whole == 1 ? QString() : QStringLiteral("s"));
}

QString count(qsizetype n)
{
    return QString::number(n);
}

// Largest first; every NaN after every number and equal to each other, so the order stays strict and weak.
bool moreOverdue(double a, double b)
{
    // With a bare a > b, a NaN would tie with every number while the numbers differ among
    // themselves, and std::stable_sort needs ties to be transitive. Here (3, NaN) is true, while
    // (NaN, 3) and (NaN, NaN) are false.
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN)
        return !aNaN && bNaN;
    return a > b;
}

// Asks in both directions, because a false from the first call may mean a tie as well as "less
// overdue". Only a real tie, two NaNs included, goes on to the ids.
bool restockOrder(const RestockCard& a, const RestockCard& b)
{
    if (moreOverdue(a.daysOverdue, b.daysOverdue))
        return true;
    if (moreOverdue(b.daysOverdue, a.daysOverdue))
        return false;
    return strict::textLess(a.suggestionId, b.suggestionId);
}

bool rackOrder(const RackCard& a, const RackCard& b)
{
    // Newest first; the ids settle equal times, so the order does not depend on how the list came
    // in.
    if (a.createdAtMs != b.createdAtMs)
        return a.createdAtMs > b.createdAtMs;
    return strict::textLess(a.suggestionId, b.suggestionId);
}

} // namespace

QString compactAge(qint64 sinceMs, const QDateTime& now)
{
    // Both times become double seconds before the subtraction, so an extreme `sinceMs` cannot
    // overflow a qint64.
    const double elapsed = std::max(0.0, static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0
                                             - static_cast<double>(sinceMs) / 1000.0);
    const double minutes = std::floor(elapsed / 60);
    if (minutes < 1)
        return QStringLiteral("now");
    // Each limit is the last whole minute before the next unit: 59 gives "59m" and 60 gives "1h";
    // 1439 gives "23h" and 1440 gives "1d"; 10079 gives "6d" and 10080 gives "1w". Units are
    // floored, never rounded up, and weeks have no upper limit.
    if (minutes <= 59)
        return number(minutes) + u'm';
    if (minutes <= 1439)
        return number(std::floor(minutes / 60)) + u'h';
    if (minutes <= 10079)
        return number(std::floor(minutes / 1440)) + u'd';
    return number(std::floor(minutes / 10080)) + u'w';
}

QString sourceLabel(const QString& source)
{
    // Only the comparisons use the lower-cased copy; the fallback below keeps the source's own
    // spelling after its first character.
    const QString lower = lowercased(source);
    if (lower == u"overlay")
        return QStringLiteral("Search");
    // Asked through the desktop's buy shortcut; a texted ask reads the same whatever app carried it.
    if (lower == u"spotlight")
        return QStringLiteral("Shortcut");
    if (lower == u"imessage" || lower == u"sms")
        return QStringLiteral("Text");
    // Cuts after a whole grapheme, not one UTF-16 unit, so a surrogate pair or a letter with a
    // combining mark is not split.
    const QString first = firstGrapheme(source);
    return uppercased(first) + source.mid(first.size());
}

QString askWho(const AskCard& card)
{
    // May be empty here; askMeta then leaves the part out.
    if (!card.fromMe)
        return card.personName;
    if (card.personName.isEmpty())
        return QStringLiteral("You");
    return QStringLiteral("You to ") + card.personName;
}

QString askMeta(const AskCard& card, const QDateTime& now)
{
    QStringList parts;
    if (QString who = askWho(card); !who.isEmpty())
        parts.append(who);
    // A texted ask reads the same whatever app carried it on the phone.
    if (!card.platform.isEmpty())
        parts.append(lowercased(card.platform) == u"imessage" ? QStringLiteral("Text")
                                                              : sourceDisplayName(card.platform));
    // Zero or a negative time means unknown. Without this check a 0 would be read as 1970 and show
    // thousands of weeks.
    if (card.askedAtMs >= 1)
        parts.append(compactAge(card.askedAtMs, now));
    return parts.join(kDrawerSeparator);
}

QString restockAvatarName(const RestockCard& card)
{
    // Pointers spare copying the strings; the first one that is not empty wins.
    for (const QString* name : {&card.merchantDomain, &card.brand, &card.productName}) {
        if (!name->isEmpty())
            return *name;
    }
    return card.text;
}

QString restockDetail(const RestockCard& card)
{
    QStringList parts;
    const double interval = card.expectedIntervalDays;
    // From two weeks on, the interval reads in weeks: 13 gives "13 days", 17 / 7 = 2.43 gives "2
    // weeks", 18 / 7 = 2.57 gives "3 weeks". Zero, a negative value and NaN fail both tests and
    // add nothing.
    if (interval >= 14)
        parts.append(QStringLiteral("every ~") + counted(rounded(interval / 7), QStringLiteral("week")));
    else if (interval > 0)
        parts.append(QStringLiteral("every ~") + counted(rounded(interval), QStringLiteral("day")));
    // Only the source "ucp_live" makes the price read as current; with any other source it is the
    // last known one.
    if (const auto price = card.priceText())
        parts.append(*price + (card.priceSource == u"ucp_live" ? QStringLiteral(" now") : QStringLiteral(" last")));
    if (!card.merchantDomain.isEmpty())
        parts.append(card.merchantDomain);
    return parts.join(kDrawerSeparator);
}

std::optional<QString> restockOverdueText(const RestockCard& card)
{
    // Written as a negated comparison so that NaN also ends here. The limit applies before
    // rounding: 0.9 gives no text, though it would round to 1.
    if (!(card.daysOverdue >= 1))
        return std::nullopt;
    return counted(rounded(card.daysOverdue), QStringLiteral("day")) + QStringLiteral(" past your usual");
}

QString restockCycleText(const RestockCard& card)
{
    // Leaves three ranges: from 1 up the overdue text, strictly between -1 and 1 on cycle, from -1
    // down a count ahead. A value of -4.6 reads "Coming up in ~5 days".
    if (auto overdue = restockOverdueText(card))
        return *overdue;
    // A day count that is not a number says nothing about the cycle: read it as on cycle, never "~nan days".
    if (!(card.daysOverdue <= -1))
        return QStringLiteral("Right on cycle");
    return QStringLiteral("Coming up in ~") + counted(rounded(std::fabs(card.daysOverdue)), QStringLiteral("day"));
}

QString rackMeta(const RackCard& card, const QDateTime& now)
{
    // The age always comes first, and compactAge has a text for every time, so this line is never
    // empty.
    QStringList parts{compactAge(card.createdAtMs, now)};
    if (QString label = sourceLabel(card.source); !label.isEmpty())
        parts.append(label);
    parts.append(card.detailParts());
    if (auto last = card.lastPurchaseText())
        parts.append(*last);
    return parts.join(kDrawerSeparator);
}

// The drawer's sections and summary texts.

DrawerSections PurchasesDrawerView::sections(const QList<RestockCard>& restocks, const QList<RackCard>& racks,
                                             const QList<AskCard>& asks, const QList<OutreachRecord>& outreach,
                                             const QDateTime& now)
{
    DrawerSections result;
    // Loaded once before the loop, so all cards are judged against the same snoozes.
    const auto snoozes = RestockPanelController::loadSnoozes();
    for (const RestockCard& card : restocks) {
        // Skipped before the split, so a snoozed restock is missing from the counts and the
        // summary as well.
        if (RestockPanelController::isSnoozed(card, snoozes, now))
            continue;
        (card.daysOverdue >= 0 ? result.due : result.soon).append(card);
    }
    result.outreach = outreach;
    result.racks = racks;
    result.asks = asks;
    // One order serves both lists: the day counts in `soon` are negative, so largest first puts -1
    // before -9, with any NaN last.
    std::stable_sort(result.due.begin(), result.due.end(), restockOrder);
    std::stable_sort(result.soon.begin(), result.soon.end(), restockOrder);
    std::stable_sort(result.outreach.begin(), result.outreach.end(), outreachOrder);
    std::stable_sort(result.racks.begin(), result.racks.end(), rackOrder);
    std::stable_sort(result.asks.begin(), result.asks.end(), askCardOrder);
    return result;
}

QString PurchasesDrawerView::countsLine(const DrawerSections& sections)
{
    // Parts follow the order of the sections, and an empty section adds none. Only the sellers
    // need a singular form.
    QStringList parts;
    if (!sections.due.isEmpty())
        parts.append(count(sections.due.size()) + QStringLiteral(" due"));
    if (!sections.soon.isEmpty())
        parts.append(count(sections.soon.size()) + QStringLiteral(" soon"));
    if (!sections.outreach.isEmpty()) {
        parts.append(sections.outreach.size() == 1 ? QStringLiteral("1 seller")
                                                   : count(sections.outreach.size()) + QStringLiteral(" sellers"));
    }
    if (!sections.racks.isEmpty())
        parts.append(count(sections.racks.size()) + QStringLiteral(" to buy"));
    if (!sections.asks.isEmpty())
        parts.append(count(sections.asks.size()) + QStringLiteral(" from messages"));
    if (parts.isEmpty())
        return QStringLiteral("Nothing to reorder");
    return parts.join(kDrawerSeparator);
}

std::optional<std::pair<QString, QString>> PurchasesDrawerView::summaryLine(const QList<RestockCard>& restocks,
                                                                            const QList<RackCard>& racks,
                                                                            const QDateTime& now)
{
    // Outreach and asks are passed empty, since the summary speaks only of restocks and racks.
    const DrawerSections built = sections(restocks, racks, {}, {}, now);
    const qsizetype restockCount = built.due.size() + built.soon.size();
    // Restocks lead whenever one is left after snoozing, and due and soon are counted together:
    // two due, one soon and four racks give "3 reorders due · 4 to buy".
    if (restockCount > 0) {
        // The count above is not zero, so `soon` has a first card whenever `due` is empty.
        const RestockCard& top = built.due.isEmpty() ? built.soon.first() : built.due.first();
        QString headline = restockCount == 1 ? QStringLiteral("1 reorder due")
                                             : count(restockCount) + QStringLiteral(" reorders due");
        if (!built.racks.isEmpty())
            headline += kDrawerSeparator + count(built.racks.size()) + QStringLiteral(" to buy");
        QStringList detail{top.productName.isEmpty() ? top.text : top.productName};
        if (const auto price = top.priceText())
            detail.append(*price);
        detail.append(dueText(top));
        return std::pair{headline, detail.join(kDrawerSeparator)};
    }
    // Reached when there are no restocks or all of them are snoozed.
    if (!built.racks.isEmpty()) {
        const RackCard& newest = built.racks.first();
        const QString headline = built.racks.size() == 1 ? QStringLiteral("1 thing to buy")
                                                         : count(built.racks.size()) + QStringLiteral(" things to buy");
        return std::pair{headline, newest.productQuery.isEmpty() ? newest.text : newest.productQuery};
    }
    return std::nullopt;
}

QString PurchasesDrawerView::dueText(const RestockCard& card)
{
    // Everything strictly between -1 and 1 reads "due now", and so does NaN, which fails both
    // comparisons. 1.5 gives "2d past due" and -2.4 gives "in 2d".
    const double days = card.daysOverdue;
    if (days >= 1)
        return number(rounded(days)) + QStringLiteral("d past due");
    if (days <= -1)
        return QStringLiteral("in ") + number(rounded(std::fabs(days))) + u'd';
    return QStringLiteral("due now");
}

} // namespace orvane
