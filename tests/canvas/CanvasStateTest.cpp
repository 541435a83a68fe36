/*
 * Tests the canvas's shared UI state and the two functions behind its people search. The state
 * tests run an operation on a fresh CanvasState while a CanvasStateTrace listens, then compare the
 * ordered "field=value" list, so a missing, extra or reordered change fails. The search tests give
 * matchingPeople one list of people and compare the peer ids found. The ranking tests use
 * peopleRankedBefore as a sort comparator and on single pairs.
 */
#include "canvas/CanvasState.h"
#include "QtPrinters.h"
#include "canvas/CanvasStateTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace orvane;
using orvane::test::CanvasStateTrace;

namespace {

// A name left out stays nullopt, while a passed QString() is a set but empty name. The search
// tests need both forms.
Relationship statePerson(const QString& peer, std::optional<QString> name = std::nullopt)
{
    Relationship r;
    r.peer_id = peer;
    r.display_name = std::move(name);
    r.channel = QStringLiteral("imessage");
    return r;
}

// Only effective_tier is filled here and tier stays unset, so a ring built by this helper comes
// from effective_tier alone.
Relationship ranked(const QString& peer, const QString& name, std::optional<qint64> tier, qint64 messages = 0)
{
    Relationship r = statePerson(peer, name);
    r.effective_tier = tier;
    r.msg_count_lifetime = messages;
    return r;
}

// Ids are compared instead of names because names repeat in the ranking input, with two Hannahs
// and two Annas.
QStringList peerIds(const QList<Relationship>& people)
{
    QStringList ids;
    for (const Relationship& r : people)
        ids << r.peer_id;
    return ids;
}

} // namespace

TEST(CanvasState, StartsWithTheInitialValuesInFieldOrder)
{
    CanvasState state;
    // "none" is how the trace prints a person id that is not set.
    EXPECT_EQ(CanvasStateTrace::snapshot(state),
              QStringList({"content=canvas", "purchasesOpen=false", "buyFocusRequest=0",
                           "buyQuery=", "buyFocused=false", "lens=now", "pinnedPersonId=none", "paletteOpen=false",
                           "searchQuery=", "syncRequest=0"}));
    EXPECT_EQ(&CanvasState::shared(), &CanvasState::shared());
}

TEST(CanvasState, OperationsChangeOneFieldAtATimeInOrder)
{
    // Moves all ten fields off their initial values, so the reset case shows which ones reset
    // leaves alone: both counters and buyFocused. focusBuyBar has to come before the palette
    // lines, since it closes the palette and empties the query and would undo them if called last.
    const auto search = [](CanvasState& s) {
        s.raiseSyncRequest();
        s.focusBuyBar();
        s.setBuyFocused(true);
        s.setBuyQuery(QStringLiteral("lamp"));
        s.setContent(CanvasState::Content::you);
        s.setPurchasesOpen(true);
        s.setLens(CanvasLens::quiet);
        s.setPinnedPersonId(QStringLiteral("p1"));
        s.setPaletteOpen(true);
        s.setSearchQuery(QStringLiteral("an"));
    };
    const auto onFacts = [](CanvasState& s) { s.setContent(CanvasState::Content::facts); };
    const auto withPalette = [](CanvasState& s) {
        s.setPaletteOpen(true);
        s.setSearchQuery(QStringLiteral("jo"));
    };
    const auto drawerOpen = [](CanvasState& s) { s.setPurchasesOpen(true); };
    // The setup runs before the trace is attached, so a trace lists only what the action changed.
    // An empty setup is an empty std::function, which changesOf skips.
    const struct {
        const char* name;
        std::function<void(CanvasState&)> setup;
        std::function<void(CanvasState&)> action;
        QStringList trace;
    } cases[] = {
        {"toggle on the facts page opens the drawer, then shows the canvas",
         onFacts,
         [](CanvasState& s) { s.togglePurchases(); },
         {"purchasesOpen=true", "content=canvas"}},
        {"toggling again closes the drawer and stays on the canvas",
         onFacts,
         [](CanvasState& s) {
             // The first call starts from facts with the drawer closed and makes two changes. The
             // second finds the canvas with the drawer open, so closing is its only change.
             s.togglePurchases();
             s.togglePurchases();
         },
         {"purchasesOpen=true", "content=canvas", "purchasesOpen=false"}},
        {"closing the drawer from the you page leaves the page",
         [](CanvasState& s) {
             // The setters put the drawer over the you page directly. The expected trace has no
             // content entry, so the page must stay on you when the drawer closes.
             s.setContent(CanvasState::Content::you);
             s.setPurchasesOpen(true);
         },
         [](CanvasState& s) { s.togglePurchases(); },
         {"purchasesOpen=false"}},
        {"reset after a search keeps the counters and buyFocused",
         search,
         [](CanvasState& s) { s.reset(); },
         {"content=canvas", "purchasesOpen=false", "buyQuery=", "lens=now", "pinnedPersonId=none", "paletteOpen=false",
          "searchQuery="}},
        {"reset of a clean state emits nothing", {}, [](CanvasState& s) { s.reset(); }, {}},
        {"focusBuyBar closes the palette, empties the query, then asks",
         withPalette,
         [](CanvasState& s) { s.focusBuyBar(); },
         {"paletteOpen=false", "searchQuery=", "buyFocusRequest=1"}},
        {"focusBuyBar raises the counter on every call",
         {},
         [](CanvasState& s) {
             // The palette is closed and the query empty here, so the counter is the only field to
             // move. A counter makes the second request a change too, where a flag already true
             // would not be.
             s.focusBuyBar();
             s.focusBuyBar();
         },
         {"buyFocusRequest=1", "buyFocusRequest=2"}},
        {"show sets page, drawer, palette",
         withPalette,
         [](CanvasState& s) { s.show(CanvasState::Content::you, true); },
         {"content=you", "purchasesOpen=true", "paletteOpen=false"}},
        {"show of what is shown emits nothing",
         {},
         [](CanvasState& s) { s.show(CanvasState::Content::canvas, false); },
         {}},
        {"openPurchases from the facts page",
         [&](CanvasState& s) {
             // The setup leaves "jo" in the search query, and the expected trace has no
             // searchQuery entry: openPurchases closes the palette but keeps the text, unlike
             // focusBuyBar.
             onFacts(s);
             withPalette(s);
         },
         [](CanvasState& s) { s.openPurchases(); },
         {"content=canvas", "purchasesOpen=true", "paletteOpen=false"}},
        {"showFacts closes the drawer",
         drawerOpen,
         [](CanvasState& s) { s.showFacts(); },
         {"content=facts", "purchasesOpen=false"}},
        {"showYou closes the drawer",
         drawerOpen,
         [](CanvasState& s) { s.showYou(); },
         {"content=you", "purchasesOpen=false"}},
        {"sync requests count each raise",
         {},
         [](CanvasState& s) {
             s.raiseSyncRequest();
             s.raiseSyncRequest();
         },
         {"syncRequest=1", "syncRequest=2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own CanvasState, so counters start from 0. The trace's destructor
        // also checks the fields' own signals before changesOf returns.
        EXPECT_EQ(test::changesOf(c.setup, c.action), c.trace);
    }
}

TEST(CanvasState, MatchingPeopleSearchesNamesContextTopicsAndSummaries)
{
    Relationship joanna = statePerson("joanna", QStringLiteral("Joanna"));
    Relationship annual = statePerson("annual", QStringLiteral("Bo"));
    // The name cannot match "ann" and neither can the first topic, so the hit has to come from the
    // second entry of the list.
    annual.topics_recent = QStringList{QStringLiteral("Budget"), QStringLiteral("Annual review")};
    Relationship nameless = statePerson("nameless");
    Relationship emptyName = statePerson("empty", QString());
    Relationship kate = statePerson("kate", QStringLiteral("Kate"));
    // Holds the single code point U+00E9, while the query spells the letter as e followed by
    // U+0301. Comparing the raw characters would not find it.
    Relationship renee = statePerson("renee", QStringLiteral("Ren\u00e9e"));
    // The one-letter names from here on match none of the queries, so a hit on these people can
    // only come from the one field each fills in.
    Relationship byContext = statePerson("context", QStringLiteral("A"));
    byContext.context = QStringLiteral("Garden club");
    Relationship byEssenceTopic = statePerson("essence-topic", QStringLiteral("B"));
    byEssenceTopic.topics_essence = QStringList{QStringLiteral("gardening")};
    Relationship byEssence = statePerson("essence", QStringLiteral("C"));
    byEssence.summary_essence = QStringLiteral("Met at the garden");
    Relationship byRecent = statePerson("recent", QStringLiteral("D"));
    byRecent.summary_recent = QStringLiteral("Asked about GARDEN tools");
    // Each text starts with the sealing prefix, once after two spaces, and contains words that are
    // searched for. Neither "garden" nor "ANN" may find this person.
    Relationship sealed = statePerson("sealed", QStringLiteral("E"));
    sealed.summary_essence = QStringLiteral("kenc:v1:garden");
    sealed.summary_recent = QStringLiteral("  kenc:v1:annual garden");
    sealed.topics_recent = QStringList{QStringLiteral("kenc:v1:garden")};
    // Contains "ann" behind the prefix and must not be found by it. It is not treated as Unknown
    // either, as "unkn" does not list it.
    Relationship sealedName = statePerson("sealed-name", QStringLiteral("kenc:v1:Joanna"));
    // The same peer id on a second channel; the result is a set of ids, so both rows give one
    // entry.
    Relationship joannaSms = joanna;
    joannaSms.channel = QStringLiteral("sms");

    const QList<Relationship> everyone{joanna,         annual,    nameless, emptyName, kate,       renee,    byContext,
                                       byEssenceTopic, byEssence, byRecent, sealed,    sealedName, joannaSms};
    using Found = std::optional<QSet<QString>>;
    // nullopt means that no search is running, while an empty set means a search that found
    // nobody.
    const struct {
        const char* name;
        QString query;
        Found expected;
    } cases[] = {
        {"three spaces: no search", QStringLiteral("   "), std::nullopt},
        {"blank with a tab and a newline: no search", QStringLiteral("\t\n "), std::nullopt},
        {"nobody: an empty set", QStringLiteral("zebra"), QSet<QString>{}},
        {"upper case finds a name and a recent topic; two rows give one entry", QStringLiteral(" ANN "),
         QSet<QString>{"joanna", "annual"}},
        {"a missing or empty name is Unknown", QStringLiteral("unkn"), QSet<QString>{"nameless", "empty"}},
        {"a decomposed query finds a precomposed name", QStringLiteral("rene\u0301e"), QSet<QString>{"renee"}},
        {"context, essence topics and both summaries; sealed texts never", QStringLiteral("garden"),
         QSet<QString>{"context", "essence-topic", "essence", "recent"}},
        {"the sealing prefix itself finds nobody", QStringLiteral("kenc"), QSet<QString>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matchingPeople(c.query, everyone), c.expected);
    }
}

TEST(CanvasState, PaletteOrderRanksNameMatchesThenRingThenMessages)
{
    // Has the closest ring and the most messages, but "an" occurs only in its summary. It still
    // sorts after Ann in ring 4, because a name match counts first.
    Relationship summaryOnly = ranked("summary", "Zed", 1, 900);
    summaryOnly.summary_recent = QStringLiteral("planning");
    const QList<Relationship> input{summaryOnly,
                                    ranked("ann", "Ann", 4),
                                    ranked("hannah20", "Hannah", 3, 20),
                                    ranked("dana", "Dana", 2),
                                    ranked("hannah500", "Hannah", 3, 500),
                                    ranked("twin-a", "Anna", 3, 20),
                                    ranked("unnamed", "", 5),
                                    ranked("twin-b", "Anna", 3, 20)};
    // hannah20, twin-a and twin-b tie on name match, ring 3 and 20 messages. A stable sort keeps
    // them in input order, which the expected list relies on.
    QList<Relationship> sorted = input;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Relationship& a, const Relationship& b) {
        return peopleRankedBefore(a, b, QStringLiteral("an"));
    });
    EXPECT_EQ(peerIds(sorted),
              QStringList({"dana", "hannah500", "hannah20", "twin-a", "twin-b", "ann", "summary", "unnamed"}));

    // An unnamed person is ranked as "Unknown".
    EXPECT_TRUE(peopleRankedBefore(ranked("unnamed", "", 5), ranked("bo", "Bo", 1), QStringLiteral("unk")));
}

TEST(CanvasState, PaletteOrderClampsTheRing)
{
    const auto tiers = [](std::optional<qint64> effective, std::optional<qint64> tier) {
        Relationship r = statePerson("subject", QStringLiteral("Sam"));
        r.effective_tier = effective;
        r.tier = tier;
        return r;
    };
    const struct {
        const char* name;
        Relationship subject;
        qint64 ring;
    } cases[] = {
        {"effective 0 is ring 1", tiers(0, 4), 1},
        {"effective wins over tier", tiers(2, 5), 2},
        {"tier 9 alone is ring 5", tiers(std::nullopt, 9), 5},
        {"tier alone", tiers(std::nullopt, 3), 3},
        {"neither is ring 5", tiers(std::nullopt, std::nullopt), 5},
    };
    // Not part of "Sam", and message counts are all 0, so only the ring can decide.
    const QString query = QStringLiteral("zz");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Relationship same = ranked("same", "Sam", c.ring);
        // False in both directions means equal rank, so the subject's ring is exactly c.ring; an
        // effective tier of 0 ties with ring 1.
        EXPECT_FALSE(peopleRankedBefore(c.subject, same, query));
        EXPECT_FALSE(peopleRankedBefore(same, c.subject, query));
        // Ring 1 has no closer neighbour: a tier of 0 would be clamped to 1 and tie. Ring 5 has no
        // farther one for the same reason.
        if (c.ring > 1) {
            EXPECT_TRUE(peopleRankedBefore(ranked("closer", "Sam", c.ring - 1), c.subject, query));
        }
        if (c.ring < 5) {
            EXPECT_TRUE(peopleRankedBefore(c.subject, ranked("farther", "Sam", c.ring + 1), query));
        }
    }
}
