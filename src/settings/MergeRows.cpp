/*
 * Turns merge records and list states into the texts and kinds of line the card shows, without
 * touching widgets or keeping state. The row functions pick a name for each person and fall back
 * to a fixed phrase when there is none. For a list, listBlock first decides between rows, a
 * message and nothing, and the footer functions then describe what stands below the rows.
 */
#include "settings/MergeRows.h"

#include "graph/IdentifierDisplay.h"

#include <algorithm>

namespace orvane::MergeRows {

PendingRow pendingRow(const PendingMerge& merge)
{
    const std::optional<QString> a = IdentifierDisplay::displayName(merge.person_a.name, merge.person_a.identifier);
    const std::optional<QString> b = IdentifierDisplay::displayName(merge.person_b.name, merge.person_b.identifier);
    const QString unnamed = QString::fromLatin1(kUnnamedSide);
    PendingRow row;
    row.title = QStringLiteral("Is ") + a.value_or(unnamed) + QStringLiteral(" the same as ") + b.value_or(unnamed)
                + u'?';
    // An empty reason counts as none, so detail is either unset or has text in it.
    if (merge.reason && !merge.reason->isEmpty())
        row.detail = *merge.reason;
    // Both sides need a display name. With “Ana” and none, the title reads “Is Ana the same as an
    // unnamed contact?” and Accept is off, with the help text set.
    row.acceptEnabled = a && b;
    if (!row.acceptEnabled)
        row.acceptHelp = QString::fromLatin1(kAcceptHelp);
    return row;
}

NameRow nameRow(const NameSuggestion& suggestion)
{
    NameRow row;
    row.title = QStringLiteral("Name ") + suggestion.shown_as + QStringLiteral(" “") + suggestion.name
                + QStringLiteral("”?");
    if (suggestion.reason && !suggestion.reason->isEmpty())
        row.detail = *suggestion.reason;
    return row;
}

LinkedRow linkedRow(const PersonInfo& person)
{
    LinkedRow row;
    row.chips = IdentifierDisplay::deduplicated(person.identifiers);
    // The first distinct handle stands in for a missing name.
    const std::optional<QString> first = row.chips.isEmpty() ? std::nullopt : std::optional(row.chips.first());
    row.name = IdentifierDisplay::displayName(person.name, first).value_or(QString::fromLatin1(kUnnamedContact));
    return row;
}

QString dismissedTitle(const MergeStatusEntry& entry)
{
    const QString unnamed = QString::fromLatin1(kUnnamedContact);
    // No handle is passed along, so only the names count in this title.
    return IdentifierDisplay::displayName(entry.person_a.name, std::nullopt).value_or(unnamed) + QStringLiteral(" / ")
           + IdentifierDisplay::displayName(entry.person_b.name, std::nullopt).value_or(unnamed);
}

int linkedRowsShown(int held, bool showMoreLinked)
{
    // Has to agree with linkedFooter: of 35 held, 20 are drawn and the button says “Show more
    // (15)”; once expanded, all 35 are drawn and the button goes.
    return std::min(held, showMoreLinked ? MergesSectionModel::kRowCap : kLinkedPreview);
}

Footer linkedFooter(int held, int total, bool showMoreLinked)
{
    if (!showMoreLinked && held > kLinkedPreview)
        return {Footer::Kind::button, QStringLiteral("Show more (%1)").arg(held - kLinkedPreview)};
    // The model caps held but not total: 200 held of 260 gives “60 more not shown.”
    if (held < total)
        return {Footer::Kind::quietLine, QString::number(total - held) + QStringLiteral(" more not shown.")};
    return {};
}

Footer dismissedFooter(const MergeListPaging<MergeStatusEntry>& dismissed, bool loadingMore, MergeListLoad firstPage)
{
    if (dismissed.hasMore) {
        if (loadingMore)
            return {Footer::Kind::loadingLine, QStringLiteral("Loading…")};
        // Disabled while the first page is being loaded again, because loadMoreDismissed ignores
        // the click then.
        return {Footer::Kind::button, QStringLiteral("Show more"), firstPage == MergeListLoad::loaded};
    }
    // takeDismissedPage turns hasMore off at the cap, so a full list ends up here.
    if (dismissed.rows.size() >= MergesSectionModel::kRowCap)
        return {Footer::Kind::quietLine,
                QStringLiteral("Showing the first ") + QString::number(MergesSectionModel::kRowCap) + u'.'};
    return {};
}

ListBlock listBlock(MergeList list, MergeListLoad load, int rowsHeld)
{
    using Kind = ListBlock::Kind;
    struct Texts {
        const char* failed;
        const char* empty;
        // A failure hides the rows held (the others keep showing theirs).
        bool failureHidesRows;
        // Loading without rows shows "Loading…" rather than nothing.
        bool showsLoading;
    };
    const Texts texts = [list]() -> Texts {
        switch (list) {
        case MergeList::pending:
            return {"Couldn’t load merge suggestions.", "No pending merge suggestions.", true, true};
        case MergeList::linked:
            return {"Couldn’t load linked people.", "No linked people yet.", true, true};
        case MergeList::dismissed:
            return {"Couldn’t load dismissed suggestions.", "No dismissed suggestions.", false, true};
        case MergeList::names:
            return {"Couldn’t load suggested names.", nullptr, false, false};
        }
        Q_UNREACHABLE();
    }();
    // The order of the tests is the priority: failure, rows, loading, empty. With 3 rows held, a
    // failed load gives the error line for pending but the rows for names, and a reload in
    // progress keeps the rows of either.
    if (load == MergeListLoad::failed && (texts.failureHidesRows || rowsHeld == 0))
        return {Kind::errorLine, QString::fromUtf8(texts.failed)};
    if (rowsHeld > 0)
        return {Kind::rows, {}};
    if (load == MergeListLoad::loading)
        return texts.showsLoading ? ListBlock{Kind::loadingLine, QStringLiteral("Loading…")} : ListBlock{};
    return texts.empty ? ListBlock{Kind::emptyLine, QString::fromUtf8(texts.empty)} : ListBlock{};
}

} // namespace orvane::MergeRows
