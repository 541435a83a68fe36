/*
 * Exercises the time zone settings card: first the pure rule that turns a finished write into an
 * outcome, then the model that sends writes and fetches and shows a status line. Card builds the
 * model on fakes and holds its fetches and updates until a test releases them, so an account
 * switch or another write can be slipped in between a request and its reply. Staleness is judged
 * by the `writes` counter, which the model raises through writeBoundary and reads through
 * writeCount; a test raises it by hand to play a write made elsewhere. Replies arrive through the
 * event loop, so the answer helpers also process events.
 */
#include "settings/TimeZoneCardModel.h"
#include "settings/SettingsStatus.h"

#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "support/FakeSession.h"
#include "support/HeldCalls.h"
#include "support/TimeZoneCardDeps.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using ZoneSettings = std::optional<UserTimezoneSettings>;
using Kind = TimeZoneWriteOutcome::Kind;

const QString kMac = QStringLiteral("America/New_York");

// The first field stays empty here. The card's own unconfirmed switch to following reads {kMac,
// true, kMac} instead, so a test can tell the server's answer from what the card showed while
// waiting.
UserTimezoneSettings following(const QString& zone)
{
    return UserTimezoneSettings{std::nullopt, true, zone};
}

// A card model over held fetches and updates, signed in as user-a; replies go through the live queued delivery.
struct Card {
    // Held calls are numbered from 0 in the order they were made, and a later one can be released
    // while an earlier one is still out.
    HeldCalls<ZoneSettings> fetches;
    HeldCalls<TimeZoneServerReply, std::optional<QString>, bool> updates;
    FakeSession session{QStringLiteral("user-a")};
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    int writes = 0;
    int macReports = 0;
    QList<std::pair<UserTimezoneSettings, std::optional<QString>>> accepted;
    // Declared last so that it is destroyed first, while the fakes and counters its hooks refer to
    // still exist.
    std::unique_ptr<TimeZoneCardModel> model;

    Card()
    {
        // Whatever isn't replaced below stays live, including the queued delivery that settle()
        // pumps.
        TimeZoneCardModel::Deps deps = TimeZoneCardModel::Deps::live();
        deps.client.fetch = fetches.hook();
        deps.client.update = updates.hook();
        // This hook and the ones below capture the Card's address, so a Card has to stay where it
        // was built for as long as its model is in use.
        deps.client.reportMac = [this] { ++macReports; };
        deps.account = session.currentAccount();
        deps.accept = [this](const UserTimezoneSettings& s, const std::optional<QString>& a) {
            accepted.append({s, a});
        };
        deps.writeBoundary = [this] { ++writes; };
        deps.writeCount = [this] { return writes; };
        deps.macZone = [] { return kMac; };
        deps.scheduler = scheduler;
        model = std::make_unique<TimeZoneCardModel>(deps);
    }

    // Runs the deliveries waiting in the event loop. A request caused by a reply, such as the
    // retry after a rejection or a repeated fetch, has been made by the time this returns, which
    // is why tests can check call counts right after an answer.
    static void settle() { QCoreApplication::processEvents(); }

    void answerFetch(int index, ZoneSettings reply)
    {
        fetches.release(index, std::move(reply));
        settle();
    }
    // Loaded for the signed-in account with `shown`.
    void loadWith(const UserTimezoneSettings& shown)
    {
        model->load();
        answerFetch(fetches.count() - 1, shown);
        // A successful load also goes through accept. Dropping that entry leaves only what the
        // test's own actions cause.
        accepted.clear();
    }
    void answerUpdate(int index, TimeZoneServerReply reply)
    {
        updates.release(index, std::move(reply));
        settle();
    }
    // No text and empty text look the same here; a test that has to tell them apart reads
    // status().text() itself.
    QString statusText() const { return model->status().text().value_or(QString()); }
    QList<std::pair<std::optional<QString>, bool>> updatesSent() const
    {
        QList<std::pair<std::optional<QString>, bool>> sent;
        for (int i = 0; i < updates.count(); ++i)
            sent.append({std::get<0>(updates.arguments(i)), std::get<1>(updates.arguments(i))});
        return sent;
    }
};

} // namespace

TEST(TimeZoneWriteOutcomeTest, RulesApplyInOrder)
{
    const auto answered = TimeZoneServerReply::answered(pinned("Asia/Tokyo"));
    const auto rejected = TimeZoneServerReply::rejected();
    const auto unreachable = TimeZoneServerReply::unreachable();
    const std::optional<QString> fallback = QStringLiteral("Europe/Lisbon");
    struct Row {
        bool sameSession, sameAccount;
        // The write count noted for the request and the count when its reply is judged. If they
        // differ, another write came in between.
        int kept, current;
        TimeZoneServerReply reply;
        std::optional<QString> fallback;
        bool automatic;
        TimeZoneWriteOutcome expected;
    };
    // Rows that meet several conditions fix the order of the rules. The second has a changed
    // account, a moved count (1 against 2) and a rejection with a fallback, and still gives
    // staleAccount; the third differs only in keeping the account and gives staleWrites. Once both
    // are intact the reply decides: a rejection becomes retryWith if there is a fallback, and
    // otherwise unknownZone with the zone that was asked for.
    const std::vector<Row> rows = {
        {false, true, 1, 1, answered, {}, false, {Kind::staleAccount, {}, false, {}}},
        {true, false, 1, 2, rejected, fallback, false, {Kind::staleAccount, {}, false, {}}},
        {true, true, 1, 2, rejected, fallback, false, {Kind::staleWrites, {}, false, {}}},
        {true, true, 1, 1, rejected, fallback, false, {Kind::retryWith, {}, false, "Europe/Lisbon"}},
        {true, true, 1, 1, rejected, {}, false, {Kind::unknownZone, {}, false, "Asia/Tokyo"}},
        {true, true, 1, 1, unreachable, fallback, false, {Kind::failed, {}, false, {}}},
        {true, true, 1, 1, answered, fallback, true, {Kind::applied, pinned("Asia/Tokyo"), true, {}}},
        {true, true, 1, 1, answered, {}, false, {Kind::applied, pinned("Asia/Tokyo"), false, {}}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        EXPECT_EQ(TimeZoneWriteOutcome::classify(r.sameSession, r.sameAccount, r.kept, r.current, r.reply, r.fallback,
                                                 QStringLiteral("Asia/Tokyo"), r.automatic),
                  r.expected);
    }
}

// Each outcome as the card lives it: what the user did, what happened while the write was out, the reply.
TEST(TimeZoneCardModel, EachWriteOutcomeLeavesTheCardAsTheUserExpects)
{
    struct Row {
        const char* name;
        UserTimezoneSettings shown;
        std::function<void(TimeZoneCardModel&)> act;
        std::function<void(Card&)> meanwhile;
        TimeZoneServerReply reply;
        // What the card shows at the end. In the staleAccount row that is still the unconfirmed
        // {kMac, true, kMac}: the dropped reply neither confirms nor undoes it, and the row never
        // calls accountChanged(), which is what clears the card.
        ZoneSettings settingsAfter;
        QString status;
        bool isError;
        // Fetches beyond the initial load. Only the staleWrites row has one, because the card
        // can't tell what the other write left on the server.
        int extraFetches;
        QList<std::pair<std::optional<QString>, bool>> updatesSent;
        int macReports;
        int accepted;
        // Two marks for each update sent, plus any that `meanwhile` adds. The retryWith row sends
        // two updates, hence 4; the staleWrites row sends one and adds one mark, hence 3.
        int writeMarks;
    };
    const auto lisbon = pinned("Europe/Lisbon");
    const auto nothing = [](Card&) {};
    const auto useMac = [](TimeZoneCardModel& m) { m.setUseMac(true); };
    const auto pinMac = [](TimeZoneCardModel& m) { m.setUseMac(false); };
    const auto pickLA = [](TimeZoneCardModel& m) { m.pick(QStringLiteral("America/Los_Angeles")); };
    const std::pair<std::optional<QString>, bool> la{QStringLiteral("America/Los_Angeles"), false};
    // Turning following off asks for this computer's zone, with the zone in effect as the
    // fallback. From following Lisbon, New York is rejected and Lisbon is sent next. From
    // following New York both are the same zone, so there is nothing else to try: the card returns
    // to what it showed and reports an error.
    const std::vector<Row> rows = {
        {"staleAccount",
         lisbon,
         useMac,
         [](Card& c) { c.session.signIn(QStringLiteral("user-b")); },
         TimeZoneServerReply::answered(following(kMac)),
         UserTimezoneSettings{kMac, true, kMac},
         QString(),
         false,
         0,
         {{kMac, true}},
         0,
         0,
         2},
        {"staleWrites",
         lisbon,
         useMac,
         [](Card& c) { ++c.writes; },
         TimeZoneServerReply::answered(following(kMac)),
         lisbon,
         QString(),
         false,
         1,
         {{kMac, true}},
         0,
         0,
         3},
        {"retryWith",
         following("Europe/Lisbon"),
         pinMac,
         nothing,
         TimeZoneServerReply::rejected(),
         lisbon,
         "Time zone pinned.",
         false,
         0,
         {{kMac, false}, {QStringLiteral("Europe/Lisbon"), false}},
         0,
         1,
         4},
        {"unknownZone, turning following off in the zone in effect",
         following(kMac),
         pinMac,
         nothing,
         TimeZoneServerReply::rejected(),
         following(kMac),
         "The server doesn't know America/New York yet. Pick a city in the same zone.",
         true,
         0,
         {{kMac, false}},
         0,
         0,
         2},
        {"unknownZone, a pick",
         lisbon,
         pickLA,
         nothing,
         TimeZoneServerReply::rejected(),
         lisbon,
         "The server doesn't know America/Los Angeles yet. Pick a city in the same zone.",
         true,
         0,
         {la},
         0,
         0,
         2},
        {"failed",
         lisbon,
         pickLA,
         nothing,
         TimeZoneServerReply::unreachable(),
         lisbon,
         "Couldn't update the time zone — try again.",
         true,
         0,
         {la},
         0,
         0,
         2},
        {"applied, following",
         lisbon,
         useMac,
         nothing,
         TimeZoneServerReply::answered(following(kMac)),
         following(kMac),
         "Following this computer's time zone.",
         false,
         0,
         {{kMac, true}},
         1,
         1,
         2},
        {"applied, a pick",
         lisbon,
         pickLA,
         nothing,
         TimeZoneServerReply::answered(pinned("America/Los_Angeles")),
         pinned("America/Los_Angeles"),
         "Pinned to America/Los Angeles.",
         false,
         0,
         {la},
         0,
         1,
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Card c;
        c.loadWith(row.shown);
        const int fetchesBefore = c.fetches.count();
        row.act(*c.model);
        ASSERT_TRUE(c.model->busy());
        // The action must have sent its update already, since answerUpdate(0) releases exactly
        // that call.
        ASSERT_EQ(c.updates.count(), 1);
        row.meanwhile(c);
        c.answerUpdate(0, row.reply);
        // A retry is a second write of the zone in effect before; its success reads as the first one's would.
        if (c.updates.count() == 2) {
            // While the retry is out the card already shows the fallback as pinned, and the first
            // rejection leaves no message.
            EXPECT_EQ(c.model->settings(), lisbon);
            EXPECT_TRUE(c.statusText().isEmpty());
            c.answerUpdate(1, TimeZoneServerReply::answered(lisbon));
        }
        EXPECT_EQ(c.model->settings(), row.settingsAfter);
        EXPECT_EQ(c.statusText(), row.status);
        EXPECT_EQ(c.model->status().isError(), row.isError);
        EXPECT_FALSE(c.model->busy());
        EXPECT_EQ(c.fetches.count() - fetchesBefore, row.extraFetches);
        EXPECT_EQ(c.updatesSent(), row.updatesSent);
        EXPECT_EQ(c.macReports, row.macReports);
        // Asserted rather than expected, because front() below needs an entry to exist.
        ASSERT_EQ(c.accepted.size(), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(c.accepted.front(),
                      std::make_pair(*row.settingsAfter, std::optional<QString>(QStringLiteral("user-a"))));
        }
        EXPECT_EQ(c.writes, row.writeMarks) << "every write marks its start and its end";
    }
}

TEST(TimeZoneCardModel, AStatusLineStaysItsFullThreeSeconds)
{
    Card c;
    c.loadWith(pinned("Europe/Lisbon"));
    c.model->pick(QStringLiteral("Asia/Tokyo"));
    c.answerUpdate(0, TimeZoneServerReply::unreachable());
    c.scheduler->advance(2s);
    c.model->pick(QStringLiteral("Asia/Tokyo"));
    c.answerUpdate(1, TimeZoneServerReply::answered(pinned("Asia/Tokyo")));
    c.scheduler->advance(2s);
    // Now at 4 s. The failure line from 0 s was due to go at 3 s, but this one was set at 2 s and
    // lasts until 5 s, so the older line's timer must not clear it.
    EXPECT_EQ(c.statusText(), QStringLiteral("Pinned to Asia/Tokyo."));
    c.scheduler->advance(1s);
    EXPECT_FALSE(c.model->status().text().has_value());
}

TEST(TimeZoneCardModel, AccountChangesResetTheCardAndOnlyTheCurrentAccountsRepliesCount)
{
    Card c;
    c.loadWith(pinned("Europe/Lisbon"));
    ASSERT_EQ(c.fetches.count(), 1);

    // A token refresh: the same account.
    c.model->accountChanged();
    EXPECT_EQ(c.fetches.count(), 1);
    // The session number counts real account changes, so a refresh for the same account leaves it
    // at 0 and the settings stay loaded.
    EXPECT_EQ(c.model->session(), 0);

    c.model->setPickerShown(true);
    c.model->setUseMac(true);
    c.model->pick(QStringLiteral("Asia/Tokyo")); // busy: ignored
    EXPECT_EQ(c.updates.count(), 1);
    c.session.signIn(QStringLiteral("user-b"));
    c.model->accountChanged();
    EXPECT_EQ(c.model->session(), 1);
    EXPECT_FALSE(c.model->settings().has_value());
    EXPECT_FALSE(c.model->busy());
    EXPECT_FALSE(c.model->pickerShown());
    // This fetch leaves while the write count is 1: the old account's write has marked its start
    // but not its end. The end mark then makes it 2, which is what spoils this fetch further down.
    ASSERT_EQ(c.fetches.count(), 2);
    EXPECT_EQ(c.model->requested(), std::optional<QString>(QStringLiteral("user-b")));

    // The old account's write lands: nothing changes, nothing is fetched.
    c.answerUpdate(0, TimeZoneServerReply::answered(following(kMac)));
    EXPECT_FALSE(c.model->settings().has_value());
    EXPECT_TRUE(c.accepted.isEmpty());
    EXPECT_EQ(c.fetches.count(), 2);

    // The old write's end mark moved the count while the new account's fetch was out: fetched again.
    c.answerFetch(1, pinned("Asia/Tokyo"));
    EXPECT_FALSE(c.model->settings().has_value());
    ASSERT_EQ(c.fetches.count(), 3);
    c.answerFetch(2, pinned("Asia/Tokyo"));
    EXPECT_EQ(c.model->settings(), pinned("Asia/Tokyo"));
    EXPECT_EQ(c.model->showing(), std::optional<QString>(QStringLiteral("user-b")));
    // A single entry: loadWith() dropped the one for user-a, and the fetch that had to be repeated
    // was never accepted.
    ASSERT_EQ(c.accepted.size(), 1);
    EXPECT_EQ(c.accepted.front().second, std::optional<QString>(QStringLiteral("user-b")));

    // Signing out clears the card and fetches nothing.
    c.session.signOut();
    c.model->accountChanged();
    EXPECT_FALSE(c.model->settings().has_value());
    EXPECT_EQ(c.fetches.count(), 3);
}

TEST(TimeZoneCardModel, AFetchOverlappingAWriteIsFetchedAgainAndAFailedFetchKeepsTheCard)
{
    Card c;
    c.model->load();
    c.model->load();
    ++c.writes; // a write started elsewhere while both fetches were out
    c.answerFetch(0, pinned("Europe/Lisbon"));
    // Index 2 is the repeat of fetch 0. Fetch 1 stays unanswered for the rest of the test, so the
    // card has to settle on the repeat without waiting for it.
    ASSERT_EQ(c.fetches.count(), 3);
    EXPECT_FALSE(c.model->settings().has_value());

    c.answerFetch(2, pinned("Asia/Tokyo"));
    EXPECT_EQ(c.model->settings(), pinned("Asia/Tokyo"));

    c.model->load();
    // An empty reply is how a failed fetch arrives; it must not wipe settings that are already
    // shown.
    c.answerFetch(3, std::nullopt);
    EXPECT_EQ(c.model->settings(), pinned("Asia/Tokyo"));
    // Nothing loaded yet means nothing to write.
    Card empty;
    empty.model->setUseMac(true);
    empty.model->pick(QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(empty.updates.count(), 0);
}
