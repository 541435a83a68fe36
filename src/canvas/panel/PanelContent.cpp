/*
 * Turns graph and service data into the texts and lists the panel shows, without creating a
 * widget. The `of` functions each fill a plain content struct from their arguments, with the
 * current time and, where numbers are grouped, the locale passed in. PinnedCardContent::of draws
 * on mightKnow for its neighbours and on the small helpers for name, age and context, so the same
 * wording appears for the person and the neighbours. messageHandles and draftNote serve the
 * message action: one orders the handles, the other words the outcome.
 */
#include "canvas/panel/PanelContent.h"

#include "foundation/text/SealedText.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/RelativeAge.h"
#include "graph/LensClassifier.h"
#include "graph/RingsMotionState.h"

#include <QCoreApplication>

#include <algorithm>

namespace orvane {

namespace {

// Looks texts up under one fixed context. Translations must be filed under the same context, or
// the source text comes back untranslated.
QString tr(const char* text)
{
    return QCoreApplication::translate("CanvasRightPanel", text);
}

constexpr qsizetype kMightKnowCount = 3;
constexpr int kOuterRing = 5;

// The effective tier wins over the plain one when both exist: effective 5 with tier 2 is refused,
// effective 4 with tier 5 is accepted. Someone with neither is refused.
bool suggestable(const Relationship& person)
{
    const std::optional<qint64> ring = person.effective_tier ? person.effective_tier : person.tier;
    return ring && *ring < kOuterRing;
}

} // namespace

QList<Relationship> mightKnow(const Relationship& person, const QHash<QString, Relationship>& byID,
                              const CoChannelNeighborMap& neighbors)
{
    const auto entry = neighbors.constFind(person.peer_id);
    if (entry == neighbors.constEnd())
        return {};
    // Sorted as a copy, since the map is const. The stable sort keeps the map's order among
    // equals: shared counts 4, 9, 4 become 9, then the first 4, then the second.
    QList<CoChannelNeighbor> sorted = *entry;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CoChannelNeighbor& a, const CoChannelNeighbor& b) { return a.shared > b.shared; });
    QList<Relationship> out;
    for (const CoChannelNeighbor& n : sorted) {
        const auto found = byID.constFind(n.peer);
        // Neighbours who are unknown or too far out are passed over before the count, so they do
        // not use up one of the three places.
        if (found == byID.constEnd() || !suggestable(*found))
            continue;
        out << *found;
        if (out.size() == kMightKnowCount)
            break;
    }
    return out;
}

// Gives trimmed handles without repeats, in their incoming order within each kind; other types are
// left out. Phones come first unless the channel contains "mail" in any case: for "Gmail", a phone
// P and an address A come back as A, P.
QStringList messageHandles(const Relationship& person, const QList<PersonIdentifierInfo>& identifiers)
{
    QStringList phones;
    QStringList addresses;
    for (const PersonIdentifierInfo& handle : identifiers) {
        const QString value = handle.identifier.trimmed();
        if (value.isEmpty())
            continue;
        if (handle.type == QLatin1String("phone") && !phones.contains(value))
            phones << value;
        else if (handle.type == QLatin1String("email") && !addresses.contains(value))
            addresses << value;
    }
    const QString channel = lowercased(person.channel);
    const bool mailFirst = channel.contains(QLatin1String("mail"));
    return mailFirst ? addresses + phones : phones + addresses;
}

// No outcome gives the general pairing advice. serviceReached matters only for noHandle, where it
// separates a person without handles from a lookup that could not be made. The failed case leaves
// the switch for the last text.
QString draftNote(const QString& firstName, const std::optional<PersonDraftOutcome>& outcome, bool serviceReached)
{
    using Kind = PersonDraftOutcome::Kind;
    if (!outcome)
        return tr("To write to %1 from here, pair your phone with KDE Connect or set a default mail app.")
            .arg(firstName);
    switch (outcome->kind) {
    case Kind::opened:
        return tr("Draft opened in %1. You send it.").arg(draftAppName(outcome->app.value_or(DraftApp::mail)));
    case Kind::noHandle:
        return serviceReached
                   ? tr("Nembry knows no phone number or e-mail address for %1. Add one to their card in "
                        "your contacts app, then press Message again.")
                         .arg(firstName)
                   : tr("Couldn’t reach Nembry for %1’s number or address. Try again in a moment.").arg(firstName);
    case Kind::noApp:
        return tr("Nothing on this computer writes to %1’s number or address. Pair your phone with KDE Connect, or "
                  "set a default mail app.")
            .arg(firstName);
    case Kind::failed:
        break;
    }
    return tr("No app on this computer opened the draft. Pair your phone with KDE Connect, or set a default mail app.");
}

QString panelName(const Relationship& person)
{
    return person.display_name && !person.display_name->isEmpty() ? *person.display_name : QStringLiteral("Unknown");
}

std::optional<QString> PinnedCardContent::summaryOf(const Relationship& person)
{
    // A dormant strong tie leads with the essence, others with the recent summary. The second
    // choice steps in only when the first is missing: a first that is present but empty or sealed
    // gives no summary.
    const std::optional<QString>& first = person.is_dormant_strong ? person.summary_essence : person.summary_recent;
    const std::optional<QString>& second = person.is_dormant_strong ? person.summary_recent : person.summary_essence;
    const std::optional<QString>& chosen = first ? first : second;
    if (!chosen || chosen->isEmpty() || isSealedOnceTrimmed(*chosen))
        return std::nullopt;
    return chosen;
}

QString PinnedCardContent::contextWordOf(const Relationship& person)
{
    return labelWords(person.context.value_or(QStringLiteral("unknown")));
}

QString PinnedCardContent::ageOf(const Relationship& person, const QDateTime& now)
{
    return relativeAge(parseISODate(person.last_interaction_ts), now);
}

QString PinnedCardContent::neighborMeta(const Relationship& person, const QDateTime& now)
{
    return tr("T%1 · %2").arg(QString::number(RingsMotionState::ringOf(person)), ageOf(person, now));
}

PinnedCardContent PinnedCardContent::of(const Relationship& person, const QHash<QString, Relationship>& byID,
                                        const CoChannelNeighborMap& neighbors, const QDateTime& now,
                                        const QLocale& locale)
{
    PinnedCardContent c;
    c.name = panelName(person);
    c.ring = RingsMotionState::ringOf(person);
    c.contextWord = contextWordOf(person);
    c.age = ageOf(person, now);
    // The three values go into one arg() call, which replaces all markers in a single pass, so a
    // "%1" inside a value stays as it is.
    c.subtitle = QStringLiteral("T%1 · %2 · last %3").arg(QString::number(c.ring), c.contextWord, c.age);
    c.summary = summaryOf(person);
    // A sealed domain is never shown, so its item takes no place among the three.
    for (const ExpertiseItem& item : person.expertise.value_or(QList<ExpertiseItem>{})) {
        if (c.knownFor.size() == kKnownForItems)
            break;
        if (!isSealedOnceTrimmed(item.domain))
            c.knownFor << item;
    }
    c.messages = locale.toString(person.msg_count_lifetime);
    c.nameHelp = person.nameText().emailIcon
                     ? tr("Not in your contacts: shown by the address they write from. Open the full profile")
                     : tr("Open the full profile");
    c.neighbors = mightKnow(person, byID, neighbors);
    // Filled in the same order as neighbors, so equal indexes belong to the same person.
    for (const Relationship& n : c.neighbors)
        c.neighborMetas << neighborMeta(n, now);
    return c;
}

GoingQuietContent GoingQuietContent::of(const Relationship& person, const QDateTime& now)
{
    constexpr qint64 kWeekly = 39;
    constexpr qint64 kOften = 11;
    GoingQuietContent c;
    // An unknown last contact counts as 0 days, and the card then reads "0d".
    c.days = LensClassifier::daysSinceLastContact(person, now).value_or(0);
    const QString name = panelName(person);
    const QStringList parts = name.split(u' ', Qt::SkipEmptyParts);
    // Skipping empty parts makes " Ana  Maria" give "Ana". A name of spaces alone has no parts and
    // is kept whole.
    c.firstName = parts.isEmpty() ? name : parts.first();
    c.title = tr("%1 is going quiet").arg(c.firstName);
    c.dayText = tr("%1d").arg(c.days);
    // Both limits are exclusive: 40 messages in the year read as weekly, 12 to 39 as often, and 11
    // or fewer as a while.
    if (person.msg_count_365d > kWeekly)
        c.reason = tr("Used to talk weekly.");
    else if (person.msg_count_365d > kOften)
        c.reason = tr("Used to talk often.");
    else
        c.reason = tr("It has been a while.");
    return c;
}

SourcesSummaryContent SourcesSummaryContent::of(const std::optional<OAuthHealth>& health, bool isReady,
                                                const std::optional<GraphSetup>& graphSetup,
                                                const std::optional<EngineStatus>& status, const QDateTime& now,
                                                const QLocale& locale)
{
    SourcesSummaryContent c;
    c.rows = CanvasWorldModel::sourceRows(health, now);
    // Missing health means the answer is still awaited, while health without rows means nothing is
    // connected.
    if (c.rows.isEmpty())
        c.emptyText = health ? tr("No sources connected yet") : tr("Checking sources…");
    if (isReady && graphSetup) {
        c.readiness = graphSetup->scoringLine(now);
        c.readinessHelp = graphSetup->sourceLines(now, locale);
    }
    // A count of 0 leaves the line unset, just as a missing status does.
    if (status && status->messageCount >= 1)
        c.remembered = tr("%1 messages remembered").arg(locale.toString(status->messageCount));
    return c;
}

QString SourcesSummaryContent::repliesFailingText()
{
    return tr("Nembry's answers can't be read, so this may be out of date");
}

QString SourcesSummaryContent::serversSilentText()
{
    return tr("Nembry's servers don't answer, so this may be out of date");
}

QString SourcesSummaryContent::rowText(const CanvasWorldModel::Row& row)
{
    return row.name + rowState(row);
}

QString SourcesSummaryContent::rowState(const CanvasWorldModel::Row& row)
{
    // The separator belongs to the state, so rowText can simply append it to the name.
    return tr(" · %1").arg(row.detail);
}

} // namespace orvane
