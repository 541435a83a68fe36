// The end of the shopping agent section: which Marketplace chats are being read, their rows and Stop, and the
// Craigslist area's load and save.

#include "ShoppingAgentSectionRig.h"

#include "foundation/time/AppTimeZone.h"
#include "settings/SettingsInlineStatus.h"
#include "sources/MarketplaceChatRow.h"
#include "sources/OutreachSection.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSettingRow.h"

#include <QLineEdit>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using F = SourcesTabFields;
using Area = OutreachSectionModel;

// The tests' fixed "now", midnight UTC on 1 January 2026. Each watch end is set relative to it or
// to a fixed later date, so no result depends on the day the tests run.
const QDateTime kWatchNow(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
// The same moment in milliseconds, because watchUntilMs counts milliseconds since the epoch;
// adding 1000 to it means one second later.
const qint64 kWatchNowMs = kWatchNow.toMSecsSinceEpoch();
// Late on the 3rd in UTC, already the 4th in Auckland.
const qint64 kWatchEndMs = QDateTime(QDate(2026, 1, 3), QTime(23, 30), QTimeZone::utc()).toMSecsSinceEpoch();

// Builds a record from the fields these tests vary. The query is the same for each record, so
// passing a null title gives one whose row has only "jogging stroller" to show. An until of
// nullopt means a watch with no end.
OutreachRecord chat(const QString& id, const QString& platform, const QString& status, std::optional<qint64> until,
                    const QString& title = QStringLiteral("BOB Revolution jogging stroller"))
{
    OutreachRecord r;
    r.outreachId = id;
    r.platform = platform;
    r.status = status;
    r.watchUntilMs = until;
    r.title = title;
    r.query = QStringLiteral("jogging stroller");
    return r;
}

// Calls the rule directly with an explicit now, without any widget. The end is exclusive: a watch
// that ends exactly at now no longer counts, and one without an end does not count either.
TEST(ChatBeingRead, OnlyAFacebookDraftOrReplyBeforeTheEndOfItsWatch)
{
    // The last four rows end an hour ahead (3,600,000 ms), so only their platform or status can
    // make them false. Both are compared exactly, capitals included.
    const struct {
        const char* name;
        OutreachRecord record;
        bool read;
    } rows[] = {
        {"a draft, a second ahead", chat("a", "facebook", "drafted", kWatchNowMs + 1000), true},
        {"a reply, a second ahead", chat("a", "facebook", "replied", kWatchNowMs + 1000), true},
        {"a reply, a second past", chat("a", "facebook", "replied", kWatchNowMs - 1000), false},
        {"the very moment it ends", chat("a", "facebook", "replied", kWatchNowMs), false},
        {"no end", chat("a", "facebook", "replied", std::nullopt), false},
        {"still contacting", chat("a", "facebook", "contacting", kWatchNowMs + 3'600'000), false},
        {"Craigslist", chat("a", "craigslist", "drafted", kWatchNowMs + 3'600'000), false},
        {"another spelling of the platform", chat("a", "Facebook", "drafted", kWatchNowMs + 3'600'000), false},
        {"another spelling of the status", chat("a", "facebook", "Replied", kWatchNowMs + 3'600'000), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isChatBeingRead(row.record, kWatchNow), row.read) << row.name;
}

// Adds a fixed clock and the seller contact switch to the rig. Area loads and saves are not
// answered by themselves: they wait in areaLoads and areaSaves until a test takes the callback and
// calls it.
class OutreachSectionTest : public ShoppingAgentSectionRig {
protected:
    void SetUp() override
    {
        ShoppingAgentSectionRig::SetUp();
        clock->setNow(kWatchNow);
        client->setContactSellerAvailable(true);
    }
    void TearDown() override
    {
        // The zone is set through a free function and not on the rig, so an override left in place
        // would carry over into later tests.
        setAppTimeZone(std::nullopt);
        ShoppingAgentSectionRig::TearDown();
    }
};

// Takes one shown section through three states. The offer and the chats being read count
// separately: either one is enough to show the block, and only when both are missing is it hidden.
TEST_F(OutreachSectionTest, TheChatsRowFollowsTheOfferAndTheChatsBeingRead)
{
    ShownSection shown(*state, deps());
    OutreachSection& outreach = *shown.section->outreachSection();
    ASSERT_TRUE(outreach.isVisible());

    // Neither offered nor any chat read: no divider, no row.
    client->setPendingOutreach({chat("c", "craigslist", "ranked", std::nullopt)});
    // The pending list is not empty here, but its one record is from Craigslist, so no chat counts
    // as read. Widgets are looked at only after settle, once the change has reached them.
    shown.settle();
    EXPECT_FALSE(outreach.chatsBlock()->isVisible());

    // Offered, none read: the row says so.
    client->setMarketplaceAvailable(true);
    shown.settle();
    EXPECT_TRUE(outreach.chatsBlock()->isVisible());
    EXPECT_EQ(outreach.chatsRow()->titleLabel()->text(), "Reading Marketplace chats");
    EXPECT_EQ(outreach.chatsRow()->detailLabel()->text(),
              "The shopping agent reads only the chats it opened for a listing you asked about, every 2 hours for 7 "
              "days. None right now.");
    EXPECT_TRUE(outreach.chatIDs().isEmpty());

    // Not offered, yet chats are read: one row each, in the list's order; an untitled one by its query.
    client->setMarketplaceAvailable(false);
    // Two of the four pass. "soon" ends 60 seconds ahead and "untitled" on the 3rd; "c" is on the
    // wrong platform and "over" ended one millisecond ago. The expected ids are therefore soon,
    // then untitled.
    client->setPendingOutreach({chat("soon", "facebook", "replied", kWatchNowMs + 60'000),
                                chat("c", "craigslist", "drafted", kWatchEndMs),
                                chat("untitled", "facebook", "drafted", kWatchEndMs, QString()),
                                chat("over", "facebook", "replied", kWatchNowMs - 1)});
    shown.settle();
    EXPECT_TRUE(outreach.chatsBlock()->isVisible());
    EXPECT_FALSE(outreach.chatsRow()->detailLabel()->text().contains("None right now."));
    EXPECT_EQ(outreach.chatIDs(), (QStringList{"soon", "untitled"}));
    MarketplaceChatRow* titled = outreach.chatRow("soon");
    MarketplaceChatRow* untitled = outreach.chatRow("untitled");
    // Stops the test if either row is missing, since both pointers are followed below.
    ASSERT_TRUE(titled && untitled);
    EXPECT_EQ(titled->titleLabel()->text(), "BOB Revolution jogging stroller");
    EXPECT_EQ(titled->titleLabel()->maximumLineCount(), 2);
    // The accessible name carries the chat's title, or its query when there is none, so that
    // several Stop buttons can be told apart without seeing the rows.
    EXPECT_EQ(titled->stopButton()->accessibleName(), "Stop reading the chat about BOB Revolution jogging stroller");
    EXPECT_EQ(untitled->titleLabel()->text(), "jogging stroller");
    EXPECT_EQ(untitled->stopButton()->accessibleName(), "Stop reading the chat about jogging stroller");
    EXPECT_EQ(untitled->checkingLabel()->text(), "Checking until Jan 3");
    EXPECT_EQ(untitled->stopButton()->buttonStyle().kind, OVButtonStyle::Kind::outline);

    // The list is worked out again at the next redraw: a watch that ended drops out.
    clock->setNow(kWatchNow.addSecs(120));
    // The region has nothing to do with the chats; it is changed only to cause a redraw, which
    // reads the clock again. Now is 120 seconds on, past the end of "soon" at 60 seconds, while
    // "untitled" still runs.
    state->set(&F::craigslistRegion, QStringLiteral("sfbay"));
    shown.settle();
    EXPECT_EQ(outreach.chatIDs(), QStringList{"untitled"});
    // Compares pointers, not texts: the row fetched before the redraw must still be the one shown,
    // so a row rebuilt with the same content would fail.
    EXPECT_EQ(outreach.chatRow("untitled"), untitled) << "a row that stays is kept";
}

// Follows one Stop from the click to a failed answer. The fake network holds the request until the
// test answers it, which lets the state in between be checked too.
TEST_F(OutreachSectionTest, StopSendsOneRequestAndAFailureShowsTheEnginesLine)
{
    client->setPendingOutreach({chat("or-seed-stroller", "facebook", "replied", kWatchEndMs)});
    ShownSection shown(*state, deps());
    OutreachSection& outreach = *shown.section->outreachSection();
    MarketplaceChatRow* row = outreach.chatRow("or-seed-stroller");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(outreach.outreachErrorLine()->isVisible());

    const QString stop = QStringLiteral("/api/v1/commerce/outreach/or-seed-stroller/stop");
    shown.click(row->stopButton());
    EXPECT_EQ(net->calls("POST", stop).size(), 1);
    // The request has no body; the chat's id in the path says which watch to stop.
    EXPECT_FALSE(net->calls("POST", stop).first().body.has_value());
    // The request is still unanswered here, and the button stays enabled meanwhile.
    EXPECT_TRUE(row->stopButton()->isEnabled());

    ASSERT_TRUE(net->answer("POST", stop, 500, QJsonObject{{"detail", "boom"}}));
    // Two steps in this order: the answer first has to reach the client, which then holds the
    // error, and only after that can the section redraw from it.
    FakePipeline::settle();
    shown.settle();
    ASSERT_TRUE(client->outreachActionError().has_value());
    EXPECT_TRUE(outreach.outreachErrorLine()->isVisible());
    // Compared with the client's own text, so the section must show that line unchanged and the
    // test does not fix its wording.
    EXPECT_EQ(outreach.outreachErrorLine()->messageLabel()->text(), *client->outreachActionError());
    EXPECT_EQ(outreach.chatIDs(), QStringList{"or-seed-stroller"}) << "the chat stays listed";
}

TEST_F(OutreachSectionTest, TheAreaIsSentTrimmedAndLowerCasedOnlyOnReturn)
{
    // Spaces and tabs at both ends go and the space inside "New York" stays. A line break is kept,
    // which QString::trimmed() would remove, so the two are not interchangeable here.
    const struct {
        const char* typed;
        const char* sent;
    } rows[] = {
        {" SFBay ", "sfbay"},
        {"\t\tNew York \t", "new york"},
        {"sfbay\n", "sfbay\n"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Area::regionToSend(QString::fromUtf8(row.typed)), QString::fromUtf8(row.sent)) << row.typed;

    ShownSection shown(*state, deps());
    QLineEdit* field = shown.section->outreachSection()->areaField();
    EXPECT_EQ(field->width(), 200);
    EXPECT_EQ(field->placeholderText(), "Nearest (Craigslist decides)");

    // Typing and leaving the field for another sends nothing.
    auto* elsewhere = new QLineEdit(&shown.window);
    shown.window.layout()->addWidget(elsewhere);
    shown.click(field);
    QTest::keyClicks(field, QStringLiteral(" SFBay "));
    shown.click(elsewhere);
    // QLineEdit emits editingFinished on losing focus as well as on Return. This step proves the
    // focus was really lost, so a save tied to that signal would show up in areaSaves below.
    EXPECT_FALSE(field->hasFocus());
    // The state holds the raw text, spaces and capitals included; cleaning happens only when it is
    // sent.
    EXPECT_EQ(fields().craigslistRegion, " SFBay ");
    EXPECT_TRUE(areaSaves.isEmpty());

    // Return sends the cleaned text; the server's spelling and inferred area come back.
    shown.click(field);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(areaSaves.size(), 1);
    EXPECT_EQ(areaSaves.first().first, "sfbay");
    // Answers the save and takes it off the list, so the next count of one again means one new
    // save.
    areaSaves.takeFirst().second(OutreachSettings{QStringLiteral("sfbay"), QStringLiteral("oakland")});
    shown.settle();
    // The typed " SFBay " gives way to the server's "sfbay". The inferred area goes into the
    // placeholder, which a user sees only while the field is empty.
    EXPECT_EQ(field->text(), "sfbay");
    EXPECT_EQ(field->placeholderText(), "oakland");

    // An emptied field is sent as it is.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // The keypad's Enter is a different key code from Return and has to submit as well.
    QTest::keyClick(field, Qt::Key_Enter);
    ASSERT_EQ(areaSaves.size(), 1);
    EXPECT_EQ(areaSaves.takeFirst().first, "");
}

TEST_F(OutreachSectionTest, AFailedSaveKeepsTheTypedTextAndNamesTheFailure)
{
    // Maps each failure to its line. A changed session shows none, a validation error says the
    // text is not an area, and a server error and a time-out share the general line.
    const struct {
        const char* name;
        RequestError error;
        std::optional<QString> line;
    } rows[] = {
        {"the session changed", AuthSessionError::changed, std::nullopt},
        {"refused by the server", EngineAPIError::validationError(QStringLiteral("unknown region"), std::nullopt),
         QString::fromUtf8(Area::kNotAnArea)},
        {"a server error", EngineAPIError::serverError(500, QStringLiteral("boom"), std::nullopt),
         QString::fromUtf8(Area::kSaveFailed)},
        {"a time-out", EngineAPIError::timeout(), QString::fromUtf8(Area::kSaveFailed)},
    };
    ShownSection shown(*state, deps());
    OutreachSection& outreach = *shown.section->outreachSection();
    QLineEdit* field = outreach.areaField();
    shown.click(field);
    // Typed once for all rows: each round submits what the failed round before it left in the
    // field.
    QTest::keyClicks(field, QStringLiteral("Nowhere"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each submit first clears the last line.
        state->set(&F::craigslistRegionError, std::optional<QString>(QStringLiteral("an earlier line")));
        QTest::keyClick(field, Qt::Key_Return);
        // Checked before the save is answered, so it is the submit that clears the earlier line
        // and not the reply.
        EXPECT_EQ(fields().craigslistRegionError, std::nullopt);
        ASSERT_EQ(areaSaves.size(), 1);
        EXPECT_EQ(areaSaves.first().first, "nowhere");
        areaSaves.takeFirst().second(std::unexpected(row.error));
        shown.settle();
        EXPECT_EQ(fields().craigslistRegionError, row.line);
        EXPECT_EQ(outreach.areaErrorLine()->isVisible(), row.line.has_value());
        if (row.line) {
            EXPECT_EQ(outreach.areaErrorLine()->messageLabel()->text(), *row.line);
        }
        // The request carried "nowhere", but the field keeps its capital, so the user can correct
        // and resend their own text.
        EXPECT_EQ(field->text(), "Nowhere");
    }
}

TEST_F(OutreachSectionTest, TheLoadFillsBothAreaFieldsAndAFailureEmptiesThem)
{
    ShownSection shown(*state, deps());
    QLineEdit* field = shown.section->outreachSection()->areaField();
    shown.section->model().loadShoppingAgentState();
    ASSERT_EQ(areaLoads.size(), 1);
    areaLoads.takeFirst()(OutreachSettings{QStringLiteral("sfbay"), QStringLiteral("oakland")});
    shown.settle();
    EXPECT_EQ(field->text(), "sfbay");
    EXPECT_EQ(field->placeholderText(), "oakland");

    // Puts an error line in place before the second load, to show at the end that a load leaves it
    // alone.
    state->set(&F::craigslistRegionError, std::optional<QString>(QString::fromUtf8(Area::kSaveFailed)));
    shown.section->model().loadShoppingAgentState();
    // An answer of nullopt stands for a failed load.
    areaLoads.takeFirst()(std::nullopt);
    shown.settle();
    // The values of the first load are dropped rather than kept, so the field returns to its
    // default placeholder instead of showing an area that could not be confirmed.
    EXPECT_EQ(fields().craigslistRegion, "");
    EXPECT_EQ(fields().craigslistInferredRegion, "");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->placeholderText(), "Nearest (Craigslist decides)");
    EXPECT_EQ(fields().craigslistRegionError, QString::fromUtf8(Area::kSaveFailed))
        << "a load shows and clears no line";
}

// The watch ends at 23:30 UTC on 3 January. Auckland is 13 hours ahead in January, so there it is
// 12:30 on the 4th; Los Angeles is 8 hours behind, so there it is 15:30 on the 3rd.
TEST_F(OutreachSectionTest, ATimeZoneChangeRedrawsTheEndOfTheWatch)
{
    client->setPendingOutreach({chat("a", "facebook", "drafted", kWatchEndMs)});
    ShownSection shown(*state, deps());
    MarketplaceChatRow* row = shown.section->outreachSection()->chatRow("a");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->checkingLabel()->text(), "Checking until Jan 3");

    setAppTimeZone(QTimeZone("Pacific/Auckland"));
    shown.settle();
    // Read through the pointer fetched before the change: the existing row gets a new text, though
    // neither its record nor the clock has changed.
    EXPECT_EQ(row->checkingLabel()->text(), "Checking until Jan 4");
    setAppTimeZone(QTimeZone("America/Los_Angeles"));
    shown.settle();
    EXPECT_EQ(row->checkingLabel()->text(), "Checking until Jan 3");
}

} // namespace
} // namespace orvane
