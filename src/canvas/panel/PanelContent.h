#pragma once

#include "canvas/world/CanvasWorldModel.h"
#include "engine/EngineStatus.h"
#include "engine/GraphSetup.h"
#include "graph/ExpertiseItem.h"
#include "graph/GraphViewModel.h"
#include "graph/OAuthHealth.h"
#include "graph/PersonInfo.h"
#include "graph/Relationship.h"
#include "platform/gui/MessageDraft.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// What the right panel's sections show, as pure functions of their inputs; the widgets only lay these out.

// The people someone shares group channels with: most shared channels first (equal counts keep their stored
// order), only people in `byID` who sit on rings 1 to 4 by `effective_tier`, else `tier`; at most three.
QList<Relationship> mightKnow(const Relationship& person, const QHash<QString, Relationship>& byID,
                              const CoChannelNeighborMap& neighbors);

// Where a draft to the person may go, in the order to try: the phone numbers and e-mail addresses the service knows
// for them, those of the kind their channel uses first (e-mail for a mail channel, else the phone).
QStringList messageHandles(const Relationship& person, const QList<PersonIdentifierInfo>& identifiers);
// What the card says of a draft to `firstName` that came out as `outcome`; with none, why "Message" is not offered
// (this desktop opens no draft at all). `serviceReached`: the service answered with the person's handles.
QString draftNote(const QString& firstName, const std::optional<PersonDraftOutcome>& outcome,
                  bool serviceReached = true);

// `display_name` when present and not empty, else "Unknown".
QString panelName(const Relationship& person);

struct PinnedCardContent {
    QString name;
    int ring = 5;
    QString contextWord;
    QString age;
    // "T2 · Professional · last 3d ago".
    QString subtitle;
    std::optional<QString> summary;
    QList<ExpertiseItem> knownFor;
    // The lifetime message count with the locale's grouping.
    QString messages;
    QString nameHelp;
    QList<Relationship> neighbors;
    // Each neighbour's "T3 · 2w ago".
    QStringList neighborMetas;

    static constexpr qsizetype kKnownForItems = 3;

    bool operator==(const PinnedCardContent&) const = default;

    static PinnedCardContent of(const Relationship& person, const QHash<QString, Relationship>& byID,
                                const CoChannelNeighborMap& neighbors, const QDateTime& now, const QLocale& locale);

    // The dormant person's lasting summary first, else the recent one; a present empty or sealed text hides
    // the summary rather than falling back to the other one.
    static std::optional<QString> summaryOf(const Relationship& person);
    // The context capitalised word by word; "Unknown" when absent.
    static QString contextWordOf(const Relationship& person);
    static QString ageOf(const Relationship& person, const QDateTime& now);
    // "T3 · 2w ago" for a "Might know" row.
    static QString neighborMeta(const Relationship& person, const QDateTime& now);
};

struct GoingQuietContent {
    qint64 days = 0;
    QString firstName;
    QString title;   // "Ann is going quiet"
    QString dayText; // "23d"
    QString reason;

    bool operator==(const GoingQuietContent&) const = default;

    static GoingQuietContent of(const Relationship& person, const QDateTime& now);
};

struct SourcesSummaryContent {
    // "Checking sources…" before the first health reply, "No sources connected yet" after one without rows.
    std::optional<QString> emptyText;
    QList<CanvasWorldModel::Row> rows;
    std::optional<QString> readiness;
    QString readinessHelp;
    std::optional<QString> remembered;
    // Said first while the servers' answers for the graph keep coming broken, or the servers keep silent.
    std::optional<QString> outOfDate;

    bool operator==(const SourcesSummaryContent&) const = default;

    static QString repliesFailingText();
    static QString serversSilentText();

    static SourcesSummaryContent of(const std::optional<OAuthHealth>& health, bool isReady,
                                    const std::optional<GraphSetup>& graphSetup,
                                    const std::optional<EngineStatus>& status, const QDateTime& now,
                                    const QLocale& locale);
    // "Gmail · connected".
    static QString rowText(const CanvasWorldModel::Row& row);
    // What follows the name: " · connected".
    static QString rowState(const CanvasWorldModel::Row& row);
};

} // namespace orvane
