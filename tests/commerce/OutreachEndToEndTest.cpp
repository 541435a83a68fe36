/*
 * Drives an EngineClient through shopping outreach against a running engine process: searching,
 * contacting a seller, stopping the watch, dismissing a card and saving a region. SetUp starts a
 * seeded engine on a database of the test's own, and signInAs then builds the client, so each test
 * signs in before it touches the client. Requests are answered later, so a test asks, waits in
 * eventually until the client's state or a callback shows the answer, and then asserts on it.
 */
#include "BuildPaths.h"
#include "commerce/OutreachRecord.h"
#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include "QtPrinters.h"
#include "SuggestionIds.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The app's client, on the live scheduler and clock, against the real engine whose searches and contacts each take
// a step of 8 s: long enough that the refusals asked while a search runs cannot race its end on a loaded machine.
class OutreachEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    // Declared last and therefore destroyed first: its environment calls back into home, which has
    // to outlive it, as do the engine and the data directory.
    std::unique_ptr<EngineClient> client;

    void SetUp() override
    {
        // The database lies in the temporary directory, so each test starts from the seed alone
        // and sees no records left by another.
        ASSERT_TRUE(
            engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--outreach-step-ms", "8000",
                          "--seed", buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
    }

    void signInAs(const QString& email)
    {
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), email));
        // Starts from the live environment, then drops its hooks and takes the defaults from the
        // test's temporary home.
        EngineClientEnvironment env = EngineClientEnvironment::live();
        env.hooks = {};
        env.defaults = [this] { return home.defaults(); };
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false, env);
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));
    }

    // 30 s covers one 8 s engine step plus a 4 s poll, about 12 s, with room for a slow machine.
    // Returns false on timeout, so callers have to assert on the result.
    static bool eventually(const std::function<bool()>& predicate) { return waitUntil(predicate, 30s); }

    // Returns a copy, which stays valid when a later poll replaces the list, or nullopt when the
    // id is not listed.
    std::optional<OutreachRecord> shown(const QString& id) const
    {
        for (const OutreachRecord& r : client->pendingOutreach()) {
            if (r.outreachId == id)
                return r;
        }
        return std::nullopt;
    }

    // A missing record counts as a mismatch, so this can be polled before the record has appeared.
    bool statusIs(const QString& id, QLatin1StringView status) const
    {
        const auto r = shown(id);
        return r && r->status == status;
    }

    // Starts a search and waits for its reply.
    RequestOutcome<OutreachRecord> start(const QString& query, const QString& platform)
    {
        // Empty means no reply yet; a filled value may still hold a refusal.
        std::optional<RequestOutcome<OutreachRecord>> outcome;
        client->startOutreach(query, platform, 150, [&](const auto& o) { outcome = o; });
        EXPECT_TRUE(eventually([&] { return outcome.has_value(); }));
        // EXPECT is used above because ASSERT cannot return from a non-void function. After a
        // timeout the caller therefore gets a timeout error in place of a reply.
        return outcome.value_or(std::unexpected(RequestError(EngineAPIError::timeout())));
    }

    // Waits for the exact text, since the message is set only once the refusal has come back.
    bool errorShown(const QString& text) const
    {
        return eventually([&] { return client->outreachActionError() == text; });
    }
};

// Follows one record through searching, ranked, contacting and drafted. The poll timer has to run
// in the first and third of these states and rest in the other two.
TEST_F(OutreachEndToEnd, SearchIsPolledUntilRankedThenContactedWatchedStoppedAndDismissed)
{
    signInAs("demo@nembry.test");
    client->refreshOutreach();
    ASSERT_TRUE(eventually([&] { return client->contactSellerAvailable() && client->marketplaceAvailable(); }));
    ASSERT_TRUE(eventually([&] { return client->pendingOutreach().size() == 3; }));
    EXPECT_EQ(idsOf(client->pendingOutreach()),
              (QStringList{"or-seed-espresso", "or-seed-stroller", "or-seed-bookshelf"}));
    EXPECT_FALSE(client->outreachTimer.isActive()) << "nothing seeded is under way";

    const auto started = start("jogging stroller", "facebook");
    ASSERT_TRUE(started.has_value());
    const QString id = started->outreachId;
    // The new record goes ahead of the three seeded ones.
    EXPECT_EQ(client->pendingOutreach().first().outreachId, id);
    EXPECT_TRUE(statusIs(id, OutreachRecord::kStatusSearching));
    EXPECT_TRUE(client->outreachTimer.isActive());

    // While it searches, the stand-in's refusals reach the user in their words.
    EXPECT_FALSE(start("lamp", "craigslist").has_value());
    EXPECT_TRUE(errorShown("One search at a time — try again in a few seconds."));
    client->contactOutreachListing(*started, "https://www.facebook.com/marketplace/item/1");
    EXPECT_TRUE(errorShown("Still searching — wait for the listings."));

    // The 4-second poll brings the ranked listings and then stops.
    ASSERT_TRUE(eventually([&] { return statusIs(id, OutreachRecord::kStatusRanked); }));
    // Checked without a further wait: the timer must already be at rest when the ranked status
    // becomes visible.
    EXPECT_FALSE(client->outreachTimer.isActive());
    // Kept as a copy because the listings are compared again after the record has moved on.
    const OutreachRecord ranked = *shown(id);
    ASSERT_EQ(ranked.listings.size(), 3);

    // Presses the second listing rather than the first, so the title check below follows the
    // choice made here.
    client->contactOutreachListing(ranked, ranked.listings[1].listingUrl);
    // The 8 s contact step leaves this state up long enough for a 4 s poll to see it.
    ASSERT_TRUE(eventually([&] { return statusIs(id, OutreachRecord::kStatusContacting); }));
    EXPECT_TRUE(client->outreachTimer.isActive());
    ASSERT_TRUE(eventually([&] { return statusIs(id, OutreachRecord::kStatusDrafted); }));
    // A watched chat alone does not keep the poll timer running.
    EXPECT_FALSE(client->outreachTimer.isActive());
    const OutreachRecord drafted = *shown(id);
    EXPECT_EQ(drafted.title, ranked.listings[1].title);
    ASSERT_TRUE(drafted.watchUntilMs.has_value());
    EXPECT_GT(*drafted.watchUntilMs, QDateTime::currentMSecsSinceEpoch()) << "the Facebook chat is watched";

    client->stopOutreach(drafted);
    // Stopping brings the end of the watch to now or earlier. An empty optional compares less than
    // any value, so a cleared end passes as well.
    ASSERT_TRUE(eventually([&] { return shown(id)->watchUntilMs <= QDateTime::currentMSecsSinceEpoch(); }));

    // A dismissal holds across the polls that follow.
    client->dismissOutreach(*shown("or-seed-bookshelf"));
    // No wait here: the card has to be gone by the time the call returns.
    EXPECT_FALSE(shown("or-seed-bookshelf").has_value());
    for (int poll = 0; poll < 2; ++poll) {
        // Read before the fetch, so that a higher number proves a new reply was applied and the
        // list checked below is fresh.
        const qint64 before = client->outreachActions().newestApplied;
        client->fetchOutreach();
        ASSERT_TRUE(eventually([&] { return client->outreachActions().newestApplied > before; }));
        EXPECT_FALSE(shown("or-seed-bookshelf").has_value());
        // The other record must survive, which rules out a list that merely came back empty.
        EXPECT_TRUE(shown(id).has_value());
    }
    EXPECT_TRUE(client->outreachActions().inFlight.isEmpty()) << "the close was acknowledged";

    EXPECT_FALSE(start("   ", "craigslist").has_value());
    EXPECT_TRUE(errorShown("That ask is too long or empty for a search."));
}

// Contacting another seller of a search whose first seller replied keeps that reply on show: the conversation goes on
// in a record of its own, while the pressed record moves on to the new seller.
TEST_F(OutreachEndToEnd, ContactingAnotherSellerKeepsTheFirstSellersReply)
{
    signInAs("demo@nembry.test");
    client->refreshOutreach();
    ASSERT_TRUE(eventually([&] { return shown("or-seed-stroller").has_value() && client->contactSellerAvailable(); }));
    // Copied before the contact, which overwrites the seller in this record.
    const OutreachRecord replied = *shown("or-seed-stroller");
    ASSERT_EQ(replied.status, OutreachRecord::kStatusReplied);
    const QString excerpt = replied.replyExcerpt;
    ASSERT_FALSE(excerpt.isEmpty());
    QString other;
    // Finds a listing of another seller; the last match wins, and the string stays empty if there
    // is none.
    for (const OutreachListing& listing : replied.listings) {
        if (listing.listingUrl != replied.listingUrl)
            other = listing.listingUrl;
    }
    ASSERT_FALSE(other.isEmpty());

    client->contactOutreachListing(replied, other);
    ASSERT_TRUE(eventually([&] { return statusIs("or-seed-stroller", OutreachRecord::kStatusDrafted); }));
    EXPECT_EQ(shown("or-seed-stroller")->listingUrl, other);
    // The id of the split-off record is not known in advance, so it is found by its replied status
    // and the first seller's listing under a different id.
    const auto conversation = [&]() -> std::optional<OutreachRecord> {
        for (const OutreachRecord& r : client->pendingOutreach()) {
            if (r.outreachId != replied.outreachId && r.status == OutreachRecord::kStatusReplied
                && r.listingUrl == replied.listingUrl)
                return r;
        }
        return std::nullopt;
    };
    // Waited for separately, so the test does not rely on this record arriving together with the
    // drafted status.
    ASSERT_TRUE(eventually([&] { return conversation().has_value(); }));
    EXPECT_EQ(conversation()->replyExcerpt, excerpt);
    EXPECT_EQ(conversation()->title, replied.title);
    EXPECT_EQ(conversation()->query, replied.query);
}

// The first settings field is the chosen region and the second the inferred one: saving turns {"",
// "sfbay"} into {"seattle", "sfbay"}, leaving the second alone.
TEST_F(OutreachEndToEnd, SettingsLoadTheInferredAreaAndAnUnknownAreaReachesTheCaller)
{
    signInAs("demo@nembry.test");
    // The outer optional tells that the callback ran; the inner one is empty if it brought no
    // settings, which fails the comparison below.
    std::optional<std::optional<OutreachSettings>> loaded;
    client->loadOutreachSettings([&](std::optional<OutreachSettings> s) { loaded = s; });
    ASSERT_TRUE(eventually([&] { return loaded.has_value(); }));
    EXPECT_EQ(*loaded, (OutreachSettings{"", "sfbay"}));

    std::optional<RequestOutcome<OutreachSettings>> saved;
    client->saveOutreachRegion("atlantis", [&](RequestOutcome<OutreachSettings> o) { saved = o; });
    ASSERT_TRUE(eventually([&] { return saved.has_value(); }));
    ASSERT_FALSE(saved->has_value());
    // The error is a variant, so get_if gives null when the failure is of another type than an
    // engine error.
    const auto* error = std::get_if<EngineAPIError>(&saved->error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, EngineAPIError::Kind::validationError);

    // Without the reset the next wait would end at once on the answer for "atlantis".
    saved.reset();
    client->saveOutreachRegion("seattle", [&](RequestOutcome<OutreachSettings> o) { saved = o; });
    ASSERT_TRUE(eventually([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, (OutreachSettings{"seattle", "sfbay"}));
}

TEST_F(OutreachEndToEnd, AnAccountWithoutTheShoppingAgentIsToldItIsOff)
{
    signInAs("new@nembry.test");
    client->refreshOutreach();
    // Waits for the first poll to be applied, because an unavailable agent means nothing before
    // the engine has answered.
    ASSERT_TRUE(eventually([&] { return client->outreachActions().newestApplied == 1; }));
    EXPECT_FALSE(client->contactSellerAvailable());
    EXPECT_FALSE(start("desk", "craigslist").has_value());
    EXPECT_TRUE(errorShown("The shopping agent is off."));
}

} // namespace
} // namespace orvane
