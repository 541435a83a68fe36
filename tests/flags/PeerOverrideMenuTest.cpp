/*
 * Tests the menu of overrides for one person: mute, hide, clear and the optional "Wrong ring?"
 * submenu for flagging the tier. The fixture swaps the request for a fake that records each call
 * and keeps its completion, so a test decides when and how a request is answered. Override items
 * end in `calls`, while submenu entries end in `flagged` or `typed`, and the two paths must not
 * mix. The submenu's entries come from the vocabulary store, whose content can change before or
 * while the submenu is open.
 */
#include "flags/PeerOverrideMenuContent.h"

#include "flags/FeedbackVocabularyStore.h"

#include "QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// One recorded request. An unset `muted` or `hidden` means that key is left out of the change,
// which is different from false.
struct OverrideCall {
    QString peerId;
    std::optional<bool> muted;
    std::optional<bool> hidden;
    bool clear = false;
    bool operator==(const OverrideCall&) const = default;
};

// What the menu shows: titles in order, "-" for a divider, a submenu's title followed by its entries in brackets.
QStringList titles(const QMenu& menu)
{
    QStringList shown;
    for (QAction* action : menu.actions()) {
        // Separators are handled first, since they have no title worth showing; submenus are then
        // expanded by recursion.
        if (action->isSeparator()) {
            shown.append("-");
        } else if (action->menu()) {
            shown.append(action->text() + " [" + titles(*action->menu()).join(", ") + "]");
        } else {
            shown.append(action->text());
        }
    }
    return shown;
}

// Searches depth first and compares an action's own title before entering its submenu, so "Wrong
// ring?" finds the action that opens the submenu. Returns null when no title matches.
QAction* find(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction* inner = find(*action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

class PeerOverrideMenu : public ::testing::Test {
protected:
    int loads = 0;
    // Counts load requests and never answers them, so the vocabulary stays as the test last
    // applied it.
    FeedbackVocabularyStore vocabulary{[this](FeedbackVocabularyStore::Completion) { ++loads; }};
    QList<OverrideCall> calls;
    // Completions in the same order as `calls`: answers[i] belongs to calls[i].
    QList<std::function<void(bool)>> answers;
    int applied = 0;
    QList<TierFlagReason> flagged;
    int typed = 0;

    // Builds the smallest content, with no tier hooks, so the submenu is absent until
    // withTierFlags adds them.
    PeerOverrideMenuContent content()
    {
        PeerOverrideMenuContent made;
        made.vocabulary = &vocabulary;
        made.peerId = QStringLiteral("p-1");
        made.onApplied = [this] { ++applied; };
        return made;
    }

    PeerOverrideMenuContent::Override fakeOverride()
    {
        return [this](const QString& peerId, std::optional<bool> muted, std::optional<bool> hidden, bool clear,
                      std::function<void(bool)> done) {
            calls.append({peerId, muted, hidden, clear});
            answers.append(std::move(done));
        };
    }

    // Leaving onTypeTierNote unset lets a test have a note limit without a way to type a note.
    void withTierFlags(PeerOverrideMenuContent& made, bool typeYourOwn)
    {
        made.onFlagTier = [this](TierFlagReason reason) { flagged.append(reason); };
        if (typeYourOwn)
            made.onTypeTierNote = [this] { ++typed; };
    }

    void setNoteLimit(std::optional<qint64> limit)
    {
        vocabulary.apply({.commerce_fact = {"stale"},
                          .person_tier = {"too_close", "too_far", "dont_know_them", "other"},
                          .person_summary = std::nullopt,
                          .note_max_length = limit});
    }
};

// An absent state counts as false: "Mute" is offered and sends true. Each toggle sends the
// opposite of the current value and leaves the other key unset, and clearing sends neither key.
TEST_F(PeerOverrideMenu, ItemsSendOnlyTheOneChangedKey)
{
    const std::optional<bool> none;
    const struct {
        const char* why;
        std::optional<bool> muted, hidden;
        const char* item;
        OverrideCall sent;
    } cases[] = {
        {"mute absent", none, none, "Mute", {"p-1", true, none, false}},
        {"muted", true, none, "Unmute", {"p-1", false, none, false}},
        {"hidden", none, true, "Unhide", {"p-1", none, false, false}},
        {"not hidden", false, false, "Hide from graph", {"p-1", none, true, false}},
        {"clear", true, true, "Clear all overrides", {"p-1", none, none, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PeerOverrideMenuContent made = content();
        made.currentMuted = c.muted;
        made.currentHidden = c.hidden;
        // A pin and a tier are set in every case to show that they do not alter what the items
        // send.
        made.currentPinned = true;
        made.currentOverrideTier = 2;
        QMenu menu;
        made.fill(menu, fakeOverride());
        QAction* item = find(menu, c.item);
        ASSERT_NE(item, nullptr);
        item->trigger();
        ASSERT_FALSE(calls.isEmpty());
        // `calls` keeps growing through the loop, so the newest entry belongs to this case and the
        // total afterwards is 5.
        EXPECT_EQ(calls.last(), c.sent);
    }
    EXPECT_EQ(calls.size(), 5);
}

TEST_F(PeerOverrideMenu, OnlySuccessRunsOnAppliedInALaterTurn)
{
    QMenu menu;
    // The content object is a temporary that ends with this statement, so the menu's actions have
    // to work without it.
    content().fill(menu, fakeOverride());
    find(menu, "Mute")->trigger();
    find(menu, "Hide from graph")->trigger();
    // The refused mute adds nothing to `applied`; only the accepted hide does, which is why the
    // final count is 1 and not 2.
    answers[0](false);
    answers[1](true);
    EXPECT_EQ(applied, 0) << "never inside the answer";
    // Delivers the queued call that runs onApplied; until then the answer has no visible effect.
    QApplication::sendPostedEvents();
    EXPECT_EQ(applied, 1);
}

TEST_F(PeerOverrideMenu, WithoutOnFlagTierTheMenuEndsAtClear)
{
    QMenu menu;
    content().fill(menu, fakeOverride());
    EXPECT_EQ(titles(menu), (QStringList{"Mute", "Hide from graph", "Clear all overrides"}));
}

TEST_F(PeerOverrideMenu, WrongRingSubmenuFollowsTheVocabulary)
{
    // "Just wrong" is not among the four words of the applied vocabulary; the menu adds it after
    // the ordinary reasons and before the catch-all.
    const QString ordinary = "Too close, Too far, I don't know them, Just wrong";
    // The note entry needs both a limit and a hook. If either is missing, the catch-all stays an
    // ordinary "Something else".
    const struct {
        const char* why;
        std::optional<qint64> noteLimit;
        bool typeYourOwn;
        QString submenu;
    } cases[] = {
        {"no limit", std::nullopt, true, ordinary + ", Something else"},
        {"a limit but no note hook", 280, false, ordinary + ", Something else"},
        {"a limit and a note hook", 280, true, ordinary + ", -, Type your own\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        setNoteLimit(c.noteLimit);
        PeerOverrideMenuContent made = content();
        withTierFlags(made, c.typeYourOwn);
        QMenu menu;
        made.fill(menu, fakeOverride());
        EXPECT_EQ(titles(menu), (QStringList{"Mute", "Hide from graph", "Clear all overrides", "-",
                                             "Wrong ring? [" + c.submenu + "]"}));
    }

    PeerOverrideMenuContent made = content();
    withTierFlags(made, true);
    QMenu menu;
    made.fill(menu, fakeOverride());
    find(menu, "Too far")->trigger();
    find(menu, "Type your own\u2026")->trigger();
    // Without the limit the same content builds a menu in which the catch-all is flagged as
    // `other` instead of opening a note.
    setNoteLimit(std::nullopt);
    QMenu plain;
    made.fill(plain, fakeOverride());
    find(plain, "Something else")->trigger();
    // The typed entry shows up only in `typed`: it does not also flag `other`, which here comes
    // from the second menu.
    EXPECT_EQ(flagged, (QList<TierFlagReason>{TierFlagReason::tooFar, TierFlagReason::other}));
    EXPECT_EQ(typed, 1);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(PeerOverrideMenu, OpeningTheSubmenuLoadsTheVocabularyAndRebuildsIt)
{
    PeerOverrideMenuContent made = content();
    withTierFlags(made, true);
    QMenu menu;
    made.fill(menu, fakeOverride());
    QMenu* submenu = find(menu, "Wrong ring?")->menu();
    ASSERT_NE(submenu, nullptr);
    // Filling the menu must not start a load; only opening the submenu does.
    EXPECT_EQ(loads, 0);

    // The vocabulary changes while the menu is closed; opening shows the new one.
    setNoteLimit(280);
    // Opening asks for a load and also rebuilds the entries from what the store holds now, without
    // waiting for an answer.
    emit submenu->aboutToShow();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(titles(*submenu).last(), "Type your own\u2026");

    // And while it is open.
    submenu->popup(QPoint(0, 0));
    QApplication::processEvents();
    EXPECT_EQ(loads, 1) << "one load for the run";
    vocabulary.apply({.commerce_fact = {"stale"},
                      .person_tier = {"too_far"},
                      .person_summary = std::nullopt,
                      .note_max_length = std::nullopt});
    // The open submenu is rebuilt in place. The new vocabulary has no "other", so there is neither
    // a catch-all nor a note, but "Just wrong" remains.
    EXPECT_EQ(titles(*submenu), (QStringList{"Too far", "Just wrong"}));
    submenu->hide();
}

} // namespace
} // namespace orvane
