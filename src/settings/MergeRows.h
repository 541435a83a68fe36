#pragma once

#include "graph/MergeStatusEntry.h"
#include "graph/NameSuggestion.h"
#include "graph/PendingMerge.h"
#include "graph/PersonInfo.h"
#include "settings/MergesSectionModel.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// What the rows, footers and list lines of the "Merges" card say, as pure functions of the records and the
// card's state.
namespace MergeRows {

inline constexpr const char* kUnnamedSide = "an unnamed contact";
inline constexpr const char* kUnnamedContact = "Unnamed contact";
inline constexpr const char* kAcceptHelp = "One side has no name or handle to recognise.";
// Linked rows shown until the user asks for more.
inline constexpr int kLinkedPreview = 20;

struct PendingRow {
    QString title;
    std::optional<QString> detail;
    bool acceptEnabled = true;
    QString acceptHelp;
    bool operator==(const PendingRow&) const = default;
};
// "Is A the same as B?"; Accept only when both sides have something to recognise them by.
PendingRow pendingRow(const PendingMerge& merge);

struct NameRow {
    QString title;
    std::optional<QString> detail;
    bool operator==(const NameRow&) const = default;
};
// "Name X “Y”?".
NameRow nameRow(const NameSuggestion& suggestion);

struct LinkedRow {
    QString name;
    QStringList chips;
    bool operator==(const LinkedRow&) const = default;
};
LinkedRow linkedRow(const PersonInfo& person);

// "A / B".
QString dismissedTitle(const MergeStatusEntry& entry);

// A line under a list, or a button.
struct Footer {
    enum class Kind { none, button, quietLine, loadingLine };
    Kind kind = Kind::none;
    QString text;
    bool enabled = true;
    bool operator==(const Footer&) const = default;
};

// How many of the held linked persons are drawn.
int linkedRowsShown(int held, bool showMoreLinked);
// "Show more (N)", "N more not shown." or nothing.
Footer linkedFooter(int held, int total, bool showMoreLinked);
// The paging footer of the dismissed list: "Loading…", "Show more", "Showing the first 200." or nothing.
Footer dismissedFooter(const MergeListPaging<MergeStatusEntry>& dismissed, bool loadingMore, MergeListLoad firstPage);

// What a list block shows in place of, or as, its rows.
struct ListBlock {
    enum class Kind { nothing, rows, loadingLine, emptyLine, errorLine };
    Kind kind = Kind::nothing;
    QString text;
    bool operator==(const ListBlock&) const = default;
};
ListBlock listBlock(MergeList list, MergeListLoad load, int rowsHeld);

} // namespace MergeRows

} // namespace orvane
