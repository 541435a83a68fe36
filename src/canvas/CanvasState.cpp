/*
 * Keeps the canvas window's shared view state and provides its people search. Setters store a
 * value and emit only when it differs, and the compound operations are built from those setters,
 * so a step that changes nothing stays silent. The search works in two stages: matchingPeople()
 * picks the ids that contain the query, and peopleInPaletteOrder() ranks those ids and cuts the
 * list. Both bring the query to the same search form and use the same name test, so a person found
 * by name is also ranked as a name match.
 */
#include "canvas/CanvasState.h"

#include "foundation/state/AssignChanged.h"
#include "foundation/strict/TextOrder.h"
#include "foundation/text/SealedText.h"
#include "foundation/text/UnicodeText.h"
#include "graph/RingsMotionState.h"

#include <algorithm>

namespace orvane {

namespace {

// Lower-cased, then composed, so a decomposed "é" and a precomposed one compare equal.
QString searchForm(const QString& text)
{
    return strict::textKey(lowercased(text));
}

// `query` is in search form already. Runs for every text of every person on each keystroke of the palette, so
// the common cases skip the copies.
bool textMatches(const QString& text, const QString& query)
{
    // The substring test is a cheap gate: only a text holding the marker pays for the trimmed
    // check. Sealed texts must leave here, before either comparison below can look into their
    // ciphertext.
    if (text.contains(u"kenc:v1:") && isSealedOnceTrimmed(text))
        return false;
    // ASCII lower-cases alike everywhere and is composed already; then folding the case is lower-casing.
    if (isAscii(text) && isAscii(query))
        return text.contains(query, Qt::CaseInsensitive);
    return searchForm(text).contains(query);
}

bool textMatches(const std::optional<QString>& text, const QString& query)
{
    return text && textMatches(*text, query);
}

bool anyMatches(const std::optional<QStringList>& texts, const QString& query)
{
    return texts
           && std::any_of(texts->cbegin(), texts->cend(), [&](const QString& t) { return textMatches(t, query); });
}

QString searchName(const Relationship& person)
{
    return person.display_name && !person.display_name->isEmpty() ? *person.display_name : QStringLiteral("Unknown");
}

bool nameMatches(const Relationship& person, const QString& query)
{
    return textMatches(searchName(person), query);
}

// What the palette order compares, worked out once per person.
struct PaletteRank {
    bool byName = false;
    int ring = 5;
    qint64 messages = 0;
};

PaletteRank paletteRank(const Relationship& person, const QString& needle)
{
    return {nameMatches(person, needle), RingsMotionState::ringOf(person), person.msg_count_lifetime};
}

// A strict order, false for equal ranks, as the sort requires. A name match in ring 4 with 2
// messages goes before a topic match in ring 1 with 900; messages count only when both the name
// test and the ring are equal.
bool rankedBefore(const PaletteRank& a, const PaletteRank& b)
{
    if (a.byName != b.byName)
        return a.byName;
    if (a.ring != b.ring)
        return a.ring < b.ring;
    return a.messages > b.messages;
}

} // namespace

CanvasState::CanvasState(QObject* parent)
    : QObject(parent)
{
}

CanvasState& CanvasState::shared()
{
    // Held by a pointer that is never deleted, so no QObject destructor runs during static
    // destruction, after the application object may be gone.
    static auto* state = new CanvasState;
    return *state;
}

void CanvasState::setContent(Content content)
{
    if (!assignChanged(m_content, content))
        return;
    emit contentChanged();
    emit changed();
}

void CanvasState::setPurchasesOpen(bool open)
{
    if (!assignChanged(m_purchasesOpen, open))
        return;
    emit purchasesOpenChanged();
    emit changed();
}

void CanvasState::setBuyQuery(const QString& query)
{
    // The query has no signal of its own; observers hear of it through changed() alone.
    if (assignChanged(m_buyQuery, query))
        emit changed();
}

void CanvasState::setBuyFocused(bool focused)
{
    if (assignChanged(m_buyFocused, focused))
        emit changed();
}

void CanvasState::setLens(CanvasLens lens)
{
    if (!assignChanged(m_lens, lens))
        return;
    emit lensChanged();
    emit changed();
}

void CanvasState::setPinnedPersonId(const std::optional<QString>& peerId)
{
    if (!assignChanged(m_pinnedPersonId, peerId))
        return;
    emit pinnedPersonIdChanged();
    emit changed();
}

void CanvasState::setPaletteOpen(bool open)
{
    if (!assignChanged(m_paletteOpen, open))
        return;
    emit paletteOpenChanged();
    emit changed();
}

void CanvasState::setSearchQuery(const QString& query)
{
    if (!assignChanged(m_searchQuery, query))
        return;
    emit searchQueryChanged();
    emit changed();
}

void CanvasState::raiseSyncRequest()
{
    // No comparison guards this, unlike the setters: each raise must reach the observers, even
    // while an earlier sync is running.
    ++m_syncRequest;
    emit syncRequestChanged();
    emit changed();
}

// Each setter emits before the next one runs. Going from the canvas with the drawer open to the
// facts page, contentChanged() arrives while purchasesOpen() is still true.
void CanvasState::show(Content content, bool purchasesOpen)
{
    setContent(content);
    setPurchasesOpen(purchasesOpen);
    setPaletteOpen(false);
}

void CanvasState::openPurchases()
{
    show(Content::canvas, true);
}

void CanvasState::showFacts()
{
    show(Content::facts, false);
}

void CanvasState::showYou()
{
    show(Content::you, false);
}

void CanvasState::focusBuyBar()
{
    setPaletteOpen(false);
    setSearchQuery(QString());
    // Raised even when the bar already has the focus, so a repeated request is still announced.
    ++m_buyFocusRequest;
    emit buyFocusRequestChanged();
    emit changed();
}

void CanvasState::togglePurchases()
{
    setPurchasesOpen(!m_purchasesOpen);
    // The member is read again after the signals have run: if an observer closed the drawer in
    // answer to its opening, the page stays as it is. Here the drawer changes before the page, the
    // reverse of show().
    if (m_purchasesOpen)
        setContent(Content::canvas);
}

void CanvasState::reset()
{
    setContent(Content::canvas);
    setPurchasesOpen(false);
    setBuyQuery(QString());
    setLens(CanvasLens::now);
    setPinnedPersonId(std::nullopt);
    setPaletteOpen(false);
    setSearchQuery(QString());
}

bool isSearchTooLong(const QString& query)
{
    // No character takes less than one code unit, so only a long text is counted.
    return query.size() > kMaxSearchCharacters && graphemeCount(trimmed(query)) > kMaxSearchCharacters;
}

// None and an empty set mean different things to the caller: none is "no search", an empty set is
// "searched and found nobody".
std::optional<QSet<QString>> matchingPeople(const QString& query, const QList<Relationship>& relationships)
{
    // This also keeps an empty needle from the loop below, where it would be contained in every
    // unsealed text.
    if (trimmedView(query).isEmpty())
        return std::nullopt;
    QSet<QString> found;
    if (isSearchTooLong(query))
        return found;
    const QString needle = searchForm(trimmed(query));
    for (const Relationship& person : relationships) {
        // The tests stop at the first hit, starting with the name. Several rows with one `peer_id`
        // give a single entry in the set.
        if (nameMatches(person, needle) || textMatches(person.context, needle)
            || anyMatches(person.topics_essence, needle) || anyMatches(person.topics_recent, needle)
            || textMatches(person.summary_essence, needle) || textMatches(person.summary_recent, needle))
            found.insert(person.peer_id);
    }
    return found;
}

// Works out both ranks on each call, which suits a single comparison; for a whole list use
// peopleInPaletteOrder().
bool peopleRankedBefore(const Relationship& a, const Relationship& b, const QString& query)
{
    // The caller's query is lower-cased already; composing it is cheap and keeps both sides alike.
    const QString needle = strict::textKey(query);
    return rankedBefore(paletteRank(a, needle), paletteRank(b, needle));
}

std::vector<const Relationship*> peopleInPaletteOrder(const QList<Relationship>& relationships,
                                                      const QSet<QString>& ids, const QString& query, qsizetype limit)
{
    // The order of peopleRankedBefore, with each person's rank worked out once rather than in every comparison.
    const QString needle = searchForm(trimmed(query));
    std::vector<std::pair<PaletteRank, const Relationship*>> ranked;
    for (const Relationship& person : relationships) {
        // The stored pointers lead into the caller's list, so the result holds only while that
        // list is neither changed nor destroyed.
        if (ids.contains(person.peer_id))
            ranked.emplace_back(paletteRank(person, needle), &person);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return rankedBefore(a.first, b.first); });
    std::vector<const Relationship*> out;
    for (const auto& [rank, person] : ranked) {
        // Checked before adding, so a limit of 0 gives an empty result. The cut comes after the
        // full sort, so the best are kept, not the first in the list.
        if (std::ssize(out) == limit)
            break;
        out.push_back(person);
    }
    return out;
}

} // namespace orvane
