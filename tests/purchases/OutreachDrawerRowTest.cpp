/*
 * Pins down how a marketplace outreach record becomes drawer text, buttons, a context menu and
 * server requests, and how the seller draft it carries is opened on this computer. The table tests
 * call static text functions with a fixed time and need no client. The action tests build rows on
 * a client over a fake network, click their widgets, then compare the recorded requests and the
 * links handed to a fake workspace. Drafts run through a layer installed on that client: pressing
 * Contact makes it expect a draft, a newer record from setPendingOutreach makes it open one, and
 * the stored outcome decides what a later row says and offers. Later tests therefore install that
 * layer before they click or set records.
 */
#include "purchases/OutreachDrawerRow.h"

#include "agent/SafeURLOpener.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/AppTimeZone.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVParagraph.h"

#include "DrawerRowFixture.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"
#include "RecordingDesktop.h"
#include "WaitUntil.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using MenuItem = OutreachDrawerRow::MenuItem;

// Rows and text functions take the current time as an argument, so ages and watch ends are
// measured from this fixed moment and the results don't depend on when the tests run.
const QDateTime kOutreachNow(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
const qint64 kOutreachNowMs = kOutreachNow.toMSecsSinceEpoch();
const qint64 kHourMs = 3'600'000;

OutreachListing listing(const QString& url, const QString& why = {})
{
    OutreachListing l;
    l.listingUrl = url;
    l.title = QStringLiteral("Desk ") + url.right(1);
    l.why = why;
    return l;
}

// The id is fixed at "o1", which the expected request paths rely on, so a test that needs a second
// record must overwrite outreachId. The query "standing desk" also turns up in expected texts and
// request bodies.
OutreachRecord record(const QString& status, const QString& platform = QStringLiteral("craigslist"),
                      const QString& blocker = {}, const QString& listingUrl = {})
{
    OutreachRecord r;
    r.outreachId = QStringLiteral("o1");
    r.platform = platform;
    r.query = QStringLiteral("standing desk");
    r.status = status;
    r.blocker = blocker;
    r.listingUrl = listingUrl;
    return r;
}

OutreachRecord watched(const QString& platform, std::optional<qint64> watchUntilMs)
{
    OutreachRecord r = record(QStringLiteral("drafted"), platform, {}, QStringLiteral("https://l/1"));
    r.watchUntilMs = watchUntilMs;
    return r;
}

const QString kFacebookTyped = QStringLiteral(
    "Message typed in the listing’s chat in Chrome. Press Send there — Nembry never sends.");

// Runs three functions over the same records, since the text, the retry offer and the watch state
// have to agree. A captcha shows this: with a listing the agent carries on by itself and there is
// no retry, while without one the text asks the user to try again and canRetry is true.
TEST(OutreachDrawerRowTexts, DetailLinesTable)
{
    // The two replies cover both fallbacks. Without a title the sentence names the query, "the
    // standing desk", and without an excerpt it ends in a full stop instead of a colon and the
    // quoted text.
    OutreachRecord repliedUntitled = record(QStringLiteral("replied"));
    repliedUntitled.replyExcerpt = QStringLiteral("Still available!");
    OutreachRecord repliedQuiet = record(QStringLiteral("replied"));
    repliedQuiet.title = QStringLiteral("Oak desk");

    // The end of a watch is exclusive: one that ends exactly at kOutreachNow already reads "No
    // longer checking for a reply." A Craigslist draft with an hour left still counts as not
    // watched, because its line speaks of waiting and not of periodic checks. An unknown status
    // gives no lines even when a blocker is set.
    const struct {
        const char* name;
        OutreachRecord record;
        QStringList lines;
        bool canRetry;
        bool watching;
    } cases[] = {
        {"searching", record("searching", "facebook"), {"Searching Facebook Marketplace in Chrome…"}, false, false},
        {"contacting", record("contacting"), {"Opening the listing in Chrome…"}, false, false},
        {"captcha with a listing",
         record("needs_user", "facebook", "captcha", "https://l/1"),
         {"Facebook wants to check you’re human. Solve it in the Chrome tab; the agent carries on."},
         false,
         false},
        {"captcha without a listing",
         record("needs_user", "craigslist", "captcha"),
         {"Craigslist wants to check you’re human. Solve it in the Chrome tab, then try again."},
         true,
         false},
        {"needs the user otherwise",
         record("needs_user", "craigslist", "login", "https://l/1"),
         {"Needs you in Chrome."},
         false,
         false},
        {"Facebook draft, watch ahead",
         watched("facebook", kOutreachNowMs + kHourMs),
         {kFacebookTyped, "Checking that conversation for the seller’s reply every 2 hours."},
         false,
         true},
        {"Facebook draft, no watch", watched("facebook", std::nullopt), {kFacebookTyped}, false, false},
        {"Facebook draft, watch ends now",
         watched("facebook", kOutreachNowMs),
         {kFacebookTyped, "No longer checking for a reply."},
         false,
         false},
        {"Craigslist draft, watch ahead",
         watched("craigslist", kOutreachNowMs + kHourMs),
         {"Draft opened in your mail app. Press Send there — Nembry never sends.", "Waiting for the seller’s reply."},
         false,
         false},
        {"replied, no title",
         repliedUntitled,
         {"The seller replied about the standing desk: Still available!"},
         false,
         false},
        {"replied, no excerpt", repliedQuiet, {"The seller replied about the Oak desk."}, false, false},
        {"failed", record("failed", "craigslist", "no_listings"), {"Craigslist showed no listings."}, true, false},
        {"unknown status", record("paused", "facebook", "captcha"), {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutreachDrawerRow::detailLines(c.record, kOutreachNow), c.lines);
        EXPECT_EQ(OutreachDrawerRow::canRetry(c.record), c.canRetry);
        EXPECT_EQ(OutreachDrawerRow::isWatching(c.record, kOutreachNow), c.watching);
    }

    // One millisecond ahead is enough to count as watched. With the table's row that ends exactly
    // now, this fixes the boundary from both sides, and it shows that a reply does not end the
    // watch early.
    OutreachRecord watchedReply = watched("facebook", kOutreachNowMs + 1);
    watchedReply.status = QStringLiteral("replied");
    EXPECT_TRUE(OutreachDrawerRow::isWatching(watchedReply, kOutreachNow)) << "a reply stays watched until the end";
}

// Some blockers name the platform and others read the same for both, so each is checked against
// both columns. An empty blocker and one the function doesn't know, such as "rate_limited", share
// the neutral "The agent stopped." and the raw code isn't shown to the user.
TEST(OutreachDrawerRowTexts, FailureTextTable)
{
    const struct {
        const char* blocker;
        const char* facebook;
        const char* craigslist;
    } rows[] = {
        {"no_listings", "Facebook Marketplace showed no listings.", "Craigslist showed no listings."},
        {"no_match", "None of the listings fit.", "None of the listings fit."},
        {"captcha", "Facebook asked for a human check.", "Craigslist asked for a human check."},
        {"contact_not_found", "The listing shows no way to message the seller.",
         "The listing shows no email to reply to."},
        {"auth_challenge", "Facebook wants you to log in first.", "Craigslist wants you to sign in first."},
        {"page_unscoped", "Facebook’s page couldn’t be read on its own — check you’re logged in, then try again.",
         "Craigslist’s page couldn’t be read on its own — check you’re logged in, then try again."},
        {"extension_outdated", "Update the Nembry extension, then try again.",
         "Update the Nembry extension, then try again."},
        {"marketplace_disabled", "Facebook Marketplace is off.", "Facebook Marketplace is off."},
        {"", "The agent stopped.", "The agent stopped."},
        {"rate_limited", "The agent stopped.", "The agent stopped."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.blocker);
        EXPECT_EQ(OutreachDrawerRow::failureText(record("failed", "facebook", row.blocker)), QString(row.facebook));
        EXPECT_EQ(OutreachDrawerRow::failureText(record("failed", "craigslist", row.blocker)), QString(row.craigslist));
    }
}

// Only the exact lower-case "facebook" gets the longer marketplace name. Other words just have
// their first letter raised, including a non-ASCII one ("ébay" to "Ébay"), and an empty platform
// stays empty.
TEST(OutreachDrawerRowTexts, PlatformLabelAndWatchEnd)
{
    EXPECT_EQ(record("failed", "facebook").platformLabel(), QStringLiteral("Facebook Marketplace"));
    EXPECT_EQ(record("failed", "craigslist").platformLabel(), QStringLiteral("Craigslist"));
    EXPECT_EQ(record("failed", "Facebook").platformLabel(), QStringLiteral("Facebook")) << "only the exact word";
    EXPECT_EQ(record("failed", "ébay").platformLabel(), QStringLiteral("Ébay"));
    EXPECT_EQ(record("failed", "").platformLabel(), QString());

    // The end date is formatted in the app's time zone, which is shared state, so the test sets it
    // explicitly before comparing dates.
    setAppTimeZone(QTimeZone(QByteArrayLiteral("UTC")));
    EXPECT_EQ(watched("facebook", std::nullopt).watchUntilText(), std::nullopt);
    // 2026-03-14 23:30 UTC is already the 15th two hours east.
    const qint64 end = QDateTime(QDate(2026, 3, 14), QTime(23, 30), QTimeZone::utc()).toMSecsSinceEpoch();
    EXPECT_EQ(watched("facebook", end).watchUntilText(), QStringLiteral("until Mar 14"));
    // 23:30 UTC plus two hours is 01:30 on the next day, so the same instant must now read as the
    // 15th.
    setAppTimeZone(QTimeZone(2 * 3600));
    EXPECT_EQ(watched("facebook", end).watchUntilText(), QStringLiteral("until Mar 15"));
    // Clears the zone set above so that it doesn't leak into later tests. The checks before it are
    // EXPECT and not ASSERT, so this line is reached even when one of them fails.
    setAppTimeZone(std::nullopt);
}

// A ranked record lists everything without a header, a drafted one lists what is left after the
// contacted listing under "Other listings", and a searching one shows nothing even if it already
// holds listings.
TEST(OutreachDrawerRowTexts, ListingsSectionsAndMetaLine)
{
    OutreachRecord ranked = record("ranked");
    ranked.listings = {listing("https://l/1", "Closest match"), listing("https://l/2")};
    const OutreachListingsSection all = OutreachDrawerRow::listingsSection(ranked);
    EXPECT_EQ(all, (OutreachListingsSection{std::nullopt, ranked.listings}));
    // Whether the reasons are shown depends on the section and not on the listings alone. It is
    // true here though the second listing has no reason, and false for the other listings below
    // though theirs says "Cheaper".
    EXPECT_TRUE(all.showsWhy());

    OutreachRecord drafted = record("drafted", "craigslist", {}, "https://l/1");
    drafted.listings = {listing("https://l/1")};
    // With nothing left after the contacted listing is taken out, the section is the default one,
    // so no header stands above an empty list.
    EXPECT_EQ(OutreachDrawerRow::listingsSection(drafted), OutreachListingsSection{}) << "only the contacted one";
    drafted.listings.append(listing("https://l/2", "Cheaper"));
    const OutreachListingsSection others = OutreachDrawerRow::listingsSection(drafted);
    EXPECT_EQ(others.header, QStringLiteral("Other listings"));
    EXPECT_EQ(others.listings, QList<OutreachListing>{drafted.listings.at(1)});
    EXPECT_FALSE(others.showsWhy());

    OutreachRecord searching = record("searching");
    searching.listings = ranked.listings;
    EXPECT_EQ(OutreachDrawerRow::listingsSection(searching), OutreachListingsSection{});

    // Parts are joined with a dot, and empty ones vanish together with their separator. Cents
    // appear only when the price has them: 149.5 gives "$149.50" and 80 gives "$80".
    OutreachListing full = listing("https://l/3");
    full.price = 149.5;
    full.location = QStringLiteral("Oakland");
    full.posted = QStringLiteral("2 days ago");
    EXPECT_EQ(OutreachDrawerRow::listingSummary(full), QStringLiteral("Desk 3 · $149.50 · Oakland · 2 days ago"));
    full.title.clear();
    full.price = 80;
    full.location.clear();
    EXPECT_EQ(OutreachDrawerRow::listingSummary(full), QStringLiteral("$80 · 2 days ago"));

    OutreachRecord meta = record("searching");
    meta.priceCap = 150;
    meta.createdAtMs = kOutreachNowMs - 3 * kHourMs;
    EXPECT_EQ(OutreachDrawerRow::metaLine(meta, kOutreachNow), QStringLiteral("Craigslist · under $150 · 3h"));
    meta.priceCap = 149.5;
    // A creation time of 0 means unknown. Taken literally it would give an age of decades, so the
    // age is left out.
    meta.createdAtMs = 0;
    EXPECT_EQ(OutreachDrawerRow::metaLine(meta, kOutreachNow), QStringLiteral("Craigslist · under $149.50"));
    // The age is already gone, so dropping the cap and the platform leaves no parts, and the line
    // must be empty and not a stray separator.
    meta.priceCap.reset();
    meta.platform.clear();
    EXPECT_EQ(OutreachDrawerRow::metaLine(meta, kOutreachNow), QString());
}

// The kind of error is weighed before its text. "site_policy_x" in a validation error means the
// agent is off, but the same words in a 500 give the general message, as does an error that didn't
// come from the engine. Validation texts that aren't recognised also fall back to the general
// message.
TEST(OutreachErrorMessage, Table)
{
    const QString general = QStringLiteral("Couldn’t reach the shopping agent — try again.");
    const QString tooLong = QStringLiteral("That ask is too long or empty for a search.");
    // Wraps the text as a validation error inside a RequestError, so the table rows differ in
    // nothing but the message the mapping has to recognise.
    const auto validation = [](const char* message) {
        return RequestError(EngineAPIError::validationError(QString::fromUtf8(message), std::nullopt));
    };
    const struct {
        const char* name;
        RequestError error;
        QString message;
    } cases[] = {
        {"429", EngineAPIError::rateLimited(5, std::nullopt), "One search at a time — try again in a few seconds."},
        {"site policy", validation("site_policy_x"), "The shopping agent is off."},
        {"contact disabled", validation("contact_seller_disabled"), "The shopping agent is off."},
        {"marketplace", validation("marketplace_disabled"), "Facebook Marketplace is off."},
        {"searching", validation("outreach_searching"), "Still searching — wait for the listings."},
        {"empty query", validation("query is empty"), tooLong},
        {"generic validation", validation("Validation error"), tooLong},
        {"other validation", validation("price_cap must be positive"), general},
        {"server error", EngineAPIError::serverError(500, "site_policy_x", std::nullopt), general},
        {"not an engine error", AuthSessionError::storage, general},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outreachErrorMessage(c.error), c.message) << c.name;
}

// White space is folded to single spaces and the query is held to 120 characters by dropping whole
// words from the end. A first word that is too long by itself is cut instead, since dropping it
// would leave nothing to search for.
TEST(OutreachQuery, Table)
{
    const QString five = QStringLiteral("abcde");
    QStringList thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(five);
    // This emoji is one character but two UTF-16 units, so 130 of them have a QString size of 260
    // and the 120 that are kept have 240. A limit counted with size() would keep half as many and
    // fail the table.
    const QString emoji = QStringLiteral("😀");

    // In the row with a long second word, "desk" plus a space and 130 letters is over the limit,
    // and the second word goes entirely. Cutting inside a word is for the first one alone.
    const struct {
        const char* name;
        QString text;
        QString query;
    } cases[] = {
        {"white space runs", QStringLiteral("  oak \t\t standing\n\r\ndesk  "), QStringLiteral("oak standing desk")},
        {"a 130-letter word", QString(130, u'x'), QString(120, u'x')},
        {"thirty words", thirty.join(u' '), thirty.first(20).join(u' ')},
        {"a first word of emoji", emoji.repeated(130), emoji.repeated(120)},
        {"a long word after the first", QStringLiteral("desk ") + QString(130, u'y'), QStringLiteral("desk")},
        {"empty", QString(), QString()},
        {"only white space", QStringLiteral(" \n\t "), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outreachQuery(c.text), c.query) << c.name;
    // Twenty words of five letters and the 19 spaces between them make 119. One more space and
    // word would make 125, which is over 120. The text is plain ASCII, so size() equals the
    // character count here.
    EXPECT_EQ(outreachQuery(thirty.join(u' ')).size(), 119);
    // Flags are one character each: 60 of them fit, the 61st does not.
    const QString flag = QStringLiteral("🇺🇸");
    // Sixty flags and 59 spaces make 119 characters, and a sixty-first with its space makes 121. A
    // flag is two code points in four UTF-16 units, so this also rules out counting code points.
    // Sixty words getting through shows that the limit is on characters and not on words.
    QStringList flags;
    for (int i = 0; i < 61; ++i)
        flags.append(flag);
    EXPECT_EQ(outreachQuery(flags.join(u' ')), flags.first(60).join(u' '));
}

// The entries keep a fixed order and drop out by state: a listing link brings Open listing, a
// retryable state brings Try again, a running watch brings Stop checking, and Dismiss closes the
// menu in each of these cases. A watch that ends exactly now no longer offers Stop checking.
TEST(OutreachDrawerRowTexts, MenuItemsFollowTheState)
{
    const struct {
        const char* name;
        OutreachRecord record;
        QList<MenuItem> items;
    } cases[] = {
        {"searching", record("searching"), {MenuItem::dismiss}},
        {"failed with a listing",
         record("failed", "craigslist", "captcha", "https://l/1"),
         {MenuItem::openListing, MenuItem::tryAgain, MenuItem::dismiss}},
        {"needs the user, no listing",
         record("needs_user", "facebook", "captcha"),
         {MenuItem::tryAgain, MenuItem::dismiss}},
        {"watched draft",
         watched("facebook", kOutreachNowMs + kHourMs),
         {MenuItem::openListing, MenuItem::stopChecking, MenuItem::dismiss}},
        {"watch over", watched("facebook", kOutreachNowMs), {MenuItem::openListing, MenuItem::dismiss}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutreachDrawerRow::menuItems(c.record, kOutreachNow), c.items) << c.name;
}

// The drawer rows' client on a fake network, and a workspace that records what it opens.
class OutreachDrawerRowActionTest : public DrawerRowFixture {
protected:
    FakeWorkspace::Installed workspace;

    // For example, path("o1", "close") is "/api/v1/commerce/outreach/o1/close". Starting a new
    // search uses the same prefix without an id or action, so tests spell that target out.
    static QString path(const QString& id, const char* action)
    {
        return QStringLiteral("/api/v1/commerce/outreach/") + id + u'/' + QString::fromLatin1(action);
    }

    // The outreach requests so far (the health check's are left out).
    QStringList targets() const
    {
        // Entries look like "POST /api/v1/commerce/outreach/o1/stop" and keep the order in which
        // the calls were made. Comparing the whole list therefore also catches a missing, extra or
        // misplaced request.
        QStringList out;
        for (const FakePipeline::Call& call : net->calls()) {
            if (call.target.startsWith(QLatin1String("/api/v1/commerce/outreach")))
                out.append(QString::fromLatin1(call.method) + u' ' + call.target);
        }
        return out;
    }
};

// The record's listing link decides the path. With one, trying again is another contact request
// for that listing under the same id. Without one, a new search is started and the old record is
// closed after that start has succeeded.
TEST_F(OutreachDrawerRowActionTest, TryAgainContactsTheSameListingOrSearchesAnew)
{
    OutreachDrawerRow picked(record("needs_user", "facebook", "login", "https://l/7"), *client, kOutreachNow);
    picked.tryAgain();
    ASSERT_EQ(targets(), QStringList{"POST " + path("o1", "contact")});
    EXPECT_EQ(net->calls().last().body, (QJsonObject{{"listing_url", "https://l/7"}}));

    OutreachRecord failed = record("failed", "facebook", "no_listings");
    failed.priceCap = 150;
    client->setPendingOutreach({failed});
    // The order matters because the recorded calls add up over both rounds. The 500 comes first
    // and must leave no close request behind, so the check before the second answer can still
    // expect none. With 200 first, its close would make that check fail.
    for (const int status : {500, 200}) {
        SCOPED_TRACE(status);
        OutreachDrawerRow row(failed, *client, kOutreachNow);
        ASSERT_NE(row.tryAgainButton(), nullptr);
        QTest::mouseClick(row.tryAgainButton(), Qt::LeftButton);
        const FakePipeline::Call start = net->calls().last();
        EXPECT_EQ(start.target, QStringLiteral("/api/v1/commerce/outreach"));
        // The new search repeats the query, platform and price cap of the failed one, so the user
        // doesn't lose the limit they had set.
        EXPECT_EQ(start.body, (QJsonObject{{"query", "standing desk"}, {"platform", "facebook"}, {"price_cap", 150}}));
        EXPECT_TRUE(net->calls("POST", path("o1", "close")).isEmpty()) << "nothing is dismissed before the start";
        // The started search gets an id of its own, so the close request checked below can be seen
        // to go to the old record and not to the new one.
        OutreachRecord fresh = record("searching", "facebook");
        fresh.outreachId = QStringLiteral("o2");
        ASSERT_TRUE(net->answer("POST", QStringLiteral("/api/v1/commerce/outreach"), status, fresh.encode()));
        FakePipeline::settle();
        EXPECT_EQ(net->calls("POST", path("o1", "close")).size(), status == 200 ? 1 : 0);
    }
}

// Drives the three calls in a row against one record and checks their order at the end. The
// watched state makes stopping meaningful, and the second listing provides something other than
// the contacted one to press Contact on.
TEST_F(OutreachDrawerRowActionTest, ContactStopAndDismissEachMakeTheirCall)
{
    OutreachRecord r = watched("facebook", kOutreachNowMs + kHourMs);
    r.listings = {listing("https://l/1"), listing("https://l/2")};
    client->setPendingOutreach({r});
    OutreachDrawerRow row(r, *client, kOutreachNow);
    ASSERT_EQ(row.contactButtons().size(), 1) << "the contacted listing is not repeated";

    QTest::mouseClick(row.contactButtons().first(), Qt::LeftButton);
    EXPECT_EQ(net->calls().last().body, (QJsonObject{{"listing_url", "https://l/2"}}));
    row.stopChecking();
    row.dismiss();
    EXPECT_EQ(targets(), (QStringList{"POST " + path("o1", "contact"), "POST " + path("o1", "stop"),
                                      "POST " + path("o1", "close")}));
    // The fake network hasn't been told to answer the close request at this point, so the record
    // must leave the client's list without waiting for the server.
    EXPECT_TRUE(client->pendingOutreach().isEmpty()) << "dismissed at once";
}

// Sends each bad link down both routes, a click on the row and a direct openLink call, and expects
// the workspace to see none of them. An empty link, plain http, a local file and a malformed https
// address are all turned down.
TEST_F(OutreachDrawerRowActionTest, LinksOpenOnlyThroughTheSafeOpener)
{
    for (const char* link : {"", "http://l/1", "file:///etc/passwd", "https://l/ 1 bad%zz"}) {
        OutreachDrawerRow row(record("drafted", "craigslist", {}, QString::fromUtf8(link)), *client, kOutreachNow);
        // The point near the corner is meant to land on the row itself and not on one of the
        // buttons inside it.
        QTest::mouseClick(row.hoverRow(), Qt::LeftButton, {}, QPoint(2, 2));
        OutreachDrawerRow::openLink(QString::fromUtf8(link));
    }
    EXPECT_TRUE(workspace.fake->opened().isEmpty());

    OutreachRecord r = record("ranked", "craigslist", {}, QStringLiteral("https://l/1"));
    r.listings = {listing("https://l/2")};
    OutreachDrawerRow row(r, *client, kOutreachNow);
    QTest::mouseClick(row.hoverRow(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(row.openButtons().first(), Qt::LeftButton);
    // The row click opens the record's own listing and the button opens the one it stands beside,
    // in click order. Opening a listing is purely local, which is why no outreach request may
    // follow.
    EXPECT_EQ(workspace.fake->opened(), (QList<QUrl>{QUrl("https://l/1"), QUrl("https://l/2")}));
    EXPECT_TRUE(targets().isEmpty());
}

// A listing the safe opener refuses says why in its row, wherever the user opened it from; one that opens says
// nothing.
TEST_F(OutreachDrawerRowActionTest, ARefusedListingSaysWhyInItsRow)
{
    // The record's own link and the second listing are refused while the first listing opens, so
    // one row covers a refusal from a button, a success, and a refusal from a click on the row.
    OutreachRecord r = record("ranked", "craigslist", {}, QStringLiteral("file:///etc/passwd"));
    r.listings = {listing("https://l/2"), listing("file:///home/me/.ssh/id_rsa")};
    OutreachDrawerRow row(r, *client, kOutreachNow);
    row.resize(360, row.sizeHint().height());
    row.show();
    ASSERT_EQ(row.openButtons().size(), 2);
    // isHidden reads the notice's own hidden flag, while isVisible would also depend on whether
    // its parents are on screen.
    EXPECT_TRUE(row.linkNotice()->isHidden());
    const QString refused = QStringLiteral(
        "Nembry didn’t open that link: it starts with “file:”, and Nembry opens only web pages (https) and mail links.");

    QTest::mouseClick(row.openButtons().at(1), Qt::LeftButton);
    EXPECT_FALSE(row.linkNotice()->isHidden());
    EXPECT_EQ(row.linkNotice()->text(), refused);
    // A successful opening has to clear the notice left by the refusal before it. Otherwise the
    // row would go on complaining about a link that the user has moved past.
    QTest::mouseClick(row.openButtons().at(0), Qt::LeftButton);
    EXPECT_TRUE(row.linkNotice()->isHidden()) << "an https listing opened";
    QTest::mouseClick(row.hoverRow(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(row.linkNotice()->text(), refused);
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl("https://l/2")});

    // openLink returns the reason as text. A malformed address gets a sentence of its own, because
    // there is no scheme worth naming as there is for "file:".
    EXPECT_EQ(OutreachDrawerRow::openLink(QStringLiteral("https://l/ 1 bad%zz")),
              QStringLiteral("Nembry didn’t open that listing: its link isn’t a web address."));
}

TEST_F(OutreachDrawerRowActionTest, ContextMenuListsItsItemsInOrder)
{
    OutreachDrawerRow row(record("failed", "craigslist", "captcha", "https://l/1"), *client, kOutreachNow);
    // The menu is declared after the row and so is destroyed before it. Its actions act on the
    // row, which must still exist when they are triggered.
    std::unique_ptr<QMenu> menu(row.makeContextMenu());
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"Open listing", "Try again", "Dismiss"}));
    // Index 1 is "Try again". The record has a listing, so this must send a contact request and
    // not start a new search, just as calling tryAgain on such a row does.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(targets(), QStringList{"POST " + path("o1", "contact")});
}

// Buttons that appear on hover keep their place in the layout while hidden. The same point is
// clicked before and after the pointer enters: first the row must get the click, then the button.
TEST_F(OutreachDrawerRowActionTest, HoverGatedButtonsTakeNoClicksOffTheRow)
{
    OutreachRecord r = watched("facebook", kOutreachNowMs + kHourMs);
    // Without a listing link a click on the row has nothing to open, so the first click below
    // shows up in the row's click count and nowhere else.
    r.listingUrl.clear();
    QWidget window;
    // The row is a child of the window, which deletes it, so it must not be deleted here as well.
    auto* row = new OutreachDrawerRow(r, *client, kOutreachNow, std::nullopt, &window);
    window.resize(420, row->sizeHint().height());
    row->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    OVButton* dismiss = row->dismissButton();
    OVButton* stop = row->stopCheckingButton();
    ASSERT_NE(stop, nullptr);
    QSignalSpy dismissClicks(dismiss, &QAbstractButton::clicked);
    QSignalSpy rowClicks(row->hoverRow(), &QAbstractButton::clicked);
    // The platform may put the pointer over a new window; this test starts with it elsewhere.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row->hoverRow(), &leave);

    // Off the row: not drawn, yet the space is kept, and a click there is the row's.
    EXPECT_FALSE(dismiss->isVisible());
    EXPECT_FALSE(stop->isVisible());
    EXPECT_GT(dismiss->width(), 0);
    const QPoint spot = dismiss->mapTo(&window, dismiss->rect().center());
    // The click goes to the native window and not to a widget, so Qt has to work out which widget
    // lies under the point. Clicking the button directly would skip that step and prove nothing
    // about who receives the click.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, spot);
    EXPECT_EQ(dismissClicks.count(), 0);
    EXPECT_EQ(rowClicks.count(), 1);
    EXPECT_TRUE(targets().isEmpty());

    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(row->hoverRow(), &enter);
    EXPECT_TRUE(dismiss->isVisible());
    EXPECT_TRUE(stop->isVisible());
    // If showing the buttons shifted the layout, the second click would land somewhere else and
    // the user's target would jump away under the pointer.
    EXPECT_EQ(dismiss->mapTo(&window, dismiss->rect().center()), spot) << "nothing moved";
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, spot);
    EXPECT_EQ(dismissClicks.count(), 1);
    // Still one from before: the dismiss button takes this click and doesn't pass it on, so
    // dismissing a row doesn't also open its listing.
    EXPECT_EQ(rowClicks.count(), 1);
    EXPECT_EQ(targets(), QStringList{"POST " + path("o1", "close")});

    QApplication::sendEvent(row->hoverRow(), &leave);
    EXPECT_FALSE(dismiss->isVisible());
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

using Where = OutreachDraftOutcome::Where;

// At the drawer's width, every line of the row has the height its text needs and nothing is drawn over another: with
// the title narrowed by "Stop checking" and two detail lines, the other listing's second line was cut by its buttons.
TEST_F(OutreachDrawerRowActionTest, EveryLineGetsItsHeightAtTheDrawersWidth)
{
    OutreachRecord watching = watched("facebook", kOutreachNowMs + 20 * kHourMs);
    watching.title = QStringLiteral("BOB Revolution jogging stroller");
    watching.priceCap = 200;
    watching.createdAtMs = kOutreachNowMs - 26 * kHourMs;
    OutreachListing other = listing(QStringLiteral("https://l/2"));
    other.title = QStringLiteral("Thule Urban Glide 2");
    other.price = 150;
    other.location = QStringLiteral("Menlo Park");
    other.posted = QStringLiteral("5d ago");
    // The first listing is the contacted one and drops out of the section, which leaves a single
    // entry with a long summary that has to wrap beside its buttons.
    watching.listings = {listing(QStringLiteral("https://l/1")), other};

    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* row = new OutreachDrawerRow(watching, *client, kOutreachNow);
    layout->addWidget(row);
    layout->addStretch();
    page.setFixedWidth(OVMetrics::drawerRowWidth);
    page.show();
    QApplication::processEvents();
    // The height has to follow the width. The first pass settles the layout at the fixed width,
    // then the page takes the larger of its size hint and the height its wrapped text needs there,
    // and the second pass applies the result before anything is measured.
    page.resize(page.width(), std::max(page.sizeHint().height(), page.heightForWidth(page.width())));
    QApplication::processEvents();

    // Gathers the visible labels, paragraphs and buttons. The hover row is left out although it is
    // a button too, because it covers the row's area and would overlap everything placed on it.
    QList<QWidget*> drawn;
    for (QWidget* child : row->findChildren<QWidget*>()) {
        if (child->isVisible()
            && (qobject_cast<QLabel*>(child) || qobject_cast<OVParagraph*>(child)
                || qobject_cast<QAbstractButton*>(child))
            && !qobject_cast<OVHoverRow*>(child))
            drawn.append(child);
    }
    // The title, two detail lines, the header, the listing with its Contact and Open, the bottom line.
    ASSERT_EQ(drawn.size(), 8);
    // Wrapped labels must be at least as tall as their text needs at their actual width. A label
    // with a maximum height may be shorter than its full text, so the smaller of the two is the
    // bar.
    for (QWidget* widget : drawn) {
        const auto* label = qobject_cast<QLabel*>(widget);
        if (!label || !label->wordWrap())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->height(), std::min(label->heightForWidth(label->width()), label->maximumHeight()));
    }
    // Widgets may sit in different parents, so their positions are mapped to the row before their
    // rectangles are compared.
    const auto rectOf = [row](QWidget* widget) { return QRect(widget->mapTo(row, QPoint(0, 0)), widget->size()); };
    for (QWidget* a : drawn) {
        for (QWidget* b : drawn) {
            // A container and its content overlap by nature, so pairs in which one holds the other
            // are skipped.
            if (a != b && !a->isAncestorOf(b) && !b->isAncestorOf(a)) {
                EXPECT_FALSE(rectOf(a).intersects(rectOf(b)))
                    << a->metaObject()->className() << " over " << b->metaObject()->className();
            }
        }
    }
}

// Unlike watched(), this carries a link for this computer to open and an update time, but no
// watch. The default time of 2 makes it newer than the records stamped 1 that stand for the state
// before Contact was pressed.
OutreachRecord drafted(const QString& platform, const QString& draftURL, qint64 updatedAtMs = 2)
{
    OutreachRecord r = record(QStringLiteral("drafted"), platform, {}, QStringLiteral("https://l/1"));
    r.draftUrl = draftURL;
    r.updatedAtMs = updatedAtMs;
    return r;
}

// Percent-encoded as a mail link has to be: the body decodes to "Still there?". Tests compare it
// with the decoded MailDraft or, where the desktop is handed a link, with the encoded form.
const QString kMailDraft = QStringLiteral("mailto:abc@sale.craigslist.org?subject=Desk&body=Still%20there%3F");

// The drafted lines say what happened to the draft on this computer: opened, failed, refused or not tried here.
TEST(OutreachDrawerRowTexts, ADraftIsSaidToHaveOpenedOnlyWhenItDid)
{
    const QStringList mailOpened{"Draft opened in your mail app. Press Send there — Nembry never sends.",
                                 "Waiting for the seller’s reply."};
    const QString kWatching = QStringLiteral("Checking that conversation for the seller’s reply every 2 hours.");
    OutreachRecord page = drafted("facebook", "https://www.facebook.com/marketplace/item/1");
    page.watchUntilMs = kOutreachNowMs + kHourMs;
    // Four outcomes have to stay distinct. No outcome means the draft was not tried on this
    // computer, an empty one means it was tried and nothing opened, one with a place means it
    // opened there, and one with the flag set means the link was refused. The first two offer the
    // draft when the record has a link, and the last two don't.
    const struct {
        const char* name;
        OutreachRecord record;
        std::optional<OutreachDraftOutcome> draft;
        QStringList lines;
        bool offersDraft;
    } rows[] = {
        {"mail draft opened", drafted("craigslist", kMailDraft), OutreachDraftOutcome{Where::mailApp}, mailOpened,
         false},
        {"no mail app",
         drafted("craigslist", kMailDraft),
         OutreachDraftOutcome{},
         {"No mail app opened the draft. Set a default mail app, then press Open draft."},
         true},
        {"drafted, not tried on this computer",
         drafted("craigslist", kMailDraft),
         std::nullopt,
         {"Nembry wrote a reply to the seller. Press Open draft to see it in your mail app, then Send there — Nembry "
          "never sends."},
         true},
        {"a link that is no plain draft",
         drafted("craigslist", "mailto:a@x.example,b@y.example"),
         OutreachDraftOutcome{std::nullopt, true},
         {"Nembry didn’t open this draft: its link isn’t a plain mail address or a web page. Write to the seller from "
          "the listing."},
         false},
        {"drafted by the agent, nothing to open here", record("drafted", "craigslist"), std::nullopt, mailOpened,
         false},
        {"listing opened",
         page,
         OutreachDraftOutcome{Where::browser},
         {"The listing opened in your browser. Message the seller there — Nembry never sends.", kWatching},
         false},
        {"listing did not open",
         page,
         OutreachDraftOutcome{},
         {"The listing didn’t open in your browser. Press Open listing to try again.", kWatching},
         true},
        {"listing not tried on this computer",
         page,
         std::nullopt,
         {"Press Open listing to message the seller in your browser — Nembry never sends.", kWatching},
         true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(OutreachDrawerRow::detailLines(row.record, kOutreachNow, row.draft), row.lines) << row.name;
        EXPECT_EQ(OutreachDrawerRow::offersDraft(row.record, row.draft), row.offersDraft) << row.name;
    }
    // The label follows the kind of link: a mail link is a draft to open, while a web link leads
    // to the listing.
    EXPECT_EQ(OutreachDrawerRow::openDraftLabel(drafted("craigslist", kMailDraft)), QStringLiteral("Open draft"));
    EXPECT_EQ(OutreachDrawerRow::openDraftLabel(page), QStringLiteral("Open listing"));
}

// Contact, then the server's draft: it opens through this desktop once, and the row follows what happened.
TEST_F(OutreachDrawerRowActionTest, ContactOpensTheServersDraftThroughTheDesktop)
{
    // A case with mail set but opened empty reached the mail handler and found no app, so the
    // draft is offered again. With both empty the link was refused before any handler saw it, and
    // offering it again would be of no use.
    struct Case {
        const char* name;
        QString platform;
        QString draftURL;
        bool mailApp; // the desktop has a mail app that takes the draft
        std::optional<Where> opened;
        std::optional<MailDraft> mail; // what the mail app was handed
        bool offeredAgain;
    };
    // What the mail handler should get after decoding. The case with an attachment and copies
    // expects this same value, because the recipient, subject and body are kept and the link's
    // other fields are dropped.
    const MailDraft desk{QStringLiteral("abc@sale.craigslist.org"), QStringLiteral("Desk"),
                         QStringLiteral("Still there?")};
    const Case cases[] = {
        {"mail draft, a mail app", "craigslist", kMailDraft, true, Where::mailApp, desk, false},
        {"mail draft, no mail app", "craigslist", kMailDraft, false, std::nullopt, desk, true},
        {"a mail draft that names an attachment and copies", "craigslist",
         kMailDraft + "&attach=%2Fetc%2Fpasswd&cc=%27x%40evil.example%27", true, Where::mailApp, desk, false},
        {"two recipients", "craigslist", "mailto:a@x.example,b@y.example?body=Hi", true, std::nullopt, std::nullopt,
         false},
        {"the listing's page", "facebook", "https://www.facebook.com/marketplace/item/1", true, Where::browser,
         std::nullopt, false},
        {"not a link to open", "craigslist", "javascript:alert(1)", true, std::nullopt, std::nullopt, false},
        {"a file", "craigslist", "file:///etc/passwd", true, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<MailDraft> mails;
        // The handlers hold this round's variables by reference, so each round installs its own
        // before any record is set. Calling opened with nullopt reports that no app took the
        // draft.
        OutreachDrafts& drafts = OutreachDrafts::install(
            *client, {[&](const MailDraft& mail, MessageComposer::Opened opened) {
                          mails.append(mail);
                          opened(c.mailApp ? std::optional(DraftApp::mail) : std::nullopt);
                      },
                      [](const QUrl& page) { return SafeURLOpener::open(page); },
                      {},
                      {}});
        // The fake workspace lasts for the whole test and keeps the pages of earlier rounds, so
        // this round counts from here.
        const qsizetype pagesBefore = workspace.fake->opened().size();
        OutreachRecord ranked = record("ranked", c.platform);
        ranked.listings = {listing("https://l/1")};
        ranked.updatedAtMs = 1;
        // The record still shows an older draft: that one is not opened.
        OutreachRecord before = drafted(c.platform, c.draftURL, 1);
        before.listings = ranked.listings;
        client->setPendingOutreach({before});
        OutreachDrawerRow row(ranked, *client, kOutreachNow);
        QTest::mouseClick(row.contactButtons().first(), Qt::LeftButton);
        // Delivers the old draft once more after the click, as a poll might before the server has
        // caught up. Its update time is still 1, so it must not be taken for the answer to this
        // Contact.
        client->setPendingOutreach({before});
        EXPECT_FALSE(drafts.outcome("o1")) << "nothing opens before the new draft";

        client->setPendingOutreach({drafted(c.platform, c.draftURL, 2)});
        // A refused link leaves an outcome as well, with no place in it. A missing outcome would
        // mean that the draft is still awaited.
        ASSERT_TRUE(drafts.outcome("o1"));
        EXPECT_EQ(drafts.outcome("o1")->opened, c.opened);
        const auto attempts = [&] { return mails.size() + workspace.fake->opened().size() - pagesBefore; };
        EXPECT_EQ(mails, c.mail ? QList<MailDraft>{*c.mail} : QList<MailDraft>{});
        EXPECT_EQ(workspace.fake->opened().size() - pagesBefore, c.opened == Where::browser ? 1 : 0);
        // Once: later polls of the same draft open nothing more.
        const qsizetype tried = attempts();
        // The link is the same and just the update time has moved to 3. The expectation set by
        // Contact was used up by the first opening, so a newer time alone opens nothing.
        client->setPendingOutreach({drafted(c.platform, c.draftURL, 3)});
        EXPECT_EQ(attempts(), tried);

        // A draft that did not open is offered again from the row; one that cannot open is not.
        OutreachDrawerRow shown(drafted(c.platform, c.draftURL, 3), *client, kOutreachNow, drafts.outcome("o1"));
        EXPECT_EQ(shown.openDraftButton() != nullptr, c.offeredAgain);
    }
}

// No Contact comes first and the row is given no outcome, so the draft counts as not yet tried
// here and the button is offered. Pressing it opens the draft directly from the record. The other
// handlers stay empty because a mail draft needs just the first one.
TEST_F(OutreachDrawerRowActionTest, OpenDraftOpensItAgain)
{
    QList<MailDraft> mails;
    OutreachDrafts::install(*client, {[&](const MailDraft& mail, MessageComposer::Opened opened) {
                                          mails.append(mail);
                                          opened(DraftApp::mail);
                                      },
                                      {},
                                      {},
                                      {}});
    OutreachDrawerRow row(drafted("craigslist", kMailDraft), *client, kOutreachNow);
    ASSERT_NE(row.openDraftButton(), nullptr);
    QTest::mouseClick(row.openDraftButton(), Qt::LeftButton);
    const MailDraft desk{"abc@sale.craigslist.org", "Desk", "Still there?"};
    EXPECT_EQ(mails, QList<MailDraft>{desk});
    EXPECT_EQ(OutreachDrafts::of(*client).outcome("o1"), OutreachDraftOutcome{Where::mailApp});
}

// What became of a draft outlasts a restart of the app, under the account it belongs to; the account's outreach that
// is no longer listed is forgotten.
TEST_F(OutreachDrawerRowActionTest, WhatBecameOfADraftIsToldAfterARestart)
{
    // This one store is shared by each layer installed below and plays the part of the settings
    // that survive a restart, while installing again drops what was held in memory.
    const auto defaults = Defaults::inMemory();
    // Captured by reference in deps, so changing this variable switches the account for layers
    // that are already installed.
    QString account = QStringLiteral("user-1");
    const auto deps = [&](bool mailApp) {
        OutreachDrafts::Deps d;
        // mailApp is captured by value because the handler outlives the call to deps that created
        // it.
        d.openMail = [mailApp](const MailDraft&, MessageComposer::Opened opened) {
            opened(mailApp ? std::optional(DraftApp::mail) : std::nullopt);
        };
        d.openPage = [](const QUrl&) { return true; };
        d.defaults = [defaults] { return defaults; };
        d.account = [&account] { return std::optional(account); };
        return d;
    };
    OutreachRecord mail = drafted("craigslist", kMailDraft);
    OutreachRecord page = drafted("facebook", "https://www.facebook.com/marketplace/item/1");
    page.outreachId = QStringLiteral("o2");
    OutreachRecord refused = drafted("craigslist", "mailto:a@x.example,b@y.example");
    refused.outreachId = QStringLiteral("o3");
    // All three must be listed before their drafts are opened, since what is kept for outreach
    // missing from the account's list is forgotten, as the later steps show.
    client->setPendingOutreach({mail, page, refused});
    OutreachDrafts::install(*client, deps(false)).open(mail);
    OutreachDrafts::of(*client).open(page);
    OutreachDrafts::of(*client).open(refused);

    // The next run: nothing kept in memory.
    OutreachDrafts& restarted = OutreachDrafts::install(*client, deps(true));
    // An empty outcome is not the same as none: it says that the draft was tried and no app took
    // it, and this difference has to survive being stored. The refusal of o3 must likewise come
    // back as a refusal.
    EXPECT_EQ(restarted.outcome("o1"), OutreachDraftOutcome{});
    EXPECT_EQ(restarted.outcome("o2"), OutreachDraftOutcome{Where::browser});
    EXPECT_EQ(restarted.outcome("o3"), (OutreachDraftOutcome{std::nullopt, true}));
    OutreachDrawerRow shown(mail, *client, kOutreachNow, restarted.outcome("o1"));
    ASSERT_NE(shown.openDraftButton(), nullptr);
    QTest::mouseClick(shown.openDraftButton(), Qt::LeftButton);
    // Another fresh layer reads the store, so this shows that the successful second try replaced
    // the stored failure and not just the copy in memory.
    EXPECT_EQ(OutreachDrafts::install(*client, deps(true)).outcome("o1"), OutreachDraftOutcome{Where::mailApp});

    // Another account sees none of it; a listing gone from the account's outreach is forgotten.
    account = QStringLiteral("user-2");
    // No new layer is installed between the account change and this lookup, so the account is read
    // when an outcome is asked for and not once at installation.
    EXPECT_FALSE(OutreachDrafts::of(*client).outcome("o2"));
    account = QStringLiteral("user-1");
    // Leaves o2 as the account's one listed record. Installing again before looking shows that o1
    // is gone from the store itself, while o2 is kept.
    client->setPendingOutreach({page});
    OutreachDrafts& later = OutreachDrafts::install(*client, deps(true));
    EXPECT_FALSE(later.outcome("o1"));
    EXPECT_EQ(later.outcome("o2"), OutreachDraftOutcome{Where::browser});

    // Contact again: the new draft's fate is yet to come.
    later.expect(page);
    // Read through a new layer, so the old outcome must have been removed from the store too.
    // Otherwise a restart before the new draft arrived would show the fate of the previous one.
    EXPECT_FALSE(OutreachDrafts::install(*client, deps(true)).outcome("o2"));
}

// The drafts layer as the app runs it, with this desktop's own handlers: a mail app there or not.
TEST_F(OutreachDrawerRowActionTest, TheLiveDraftsReachTheDesktopsMailAppOnlyAsTheDraft)
{
    // Runs the live handlers from click to desktop twice, once with a program registered for mail
    // links and once without, because the user must be told something different in each case.
    for (const bool mailApp : {true, false}) {
        SCOPED_TRACE(mailApp ? "a mail app" : "no mail app");
        RecordingDesktop desktop;
        if (mailApp)
            desktop.handler(QStringLiteral("mailto"));
        OutreachDrafts& drafts = OutreachDrafts::install(*client, OutreachDrafts::Deps::live());
        OutreachRecord ranked = record("ranked", "craigslist");
        ranked.listings = {listing("https://l/1")};
        ranked.updatedAtMs = 1;
        client->setPendingOutreach({ranked});
        OutreachDrawerRow row(ranked, *client, kOutreachNow);
        row.show();
        QTest::mouseClick(row.contactButtons().first(), Qt::LeftButton);
        // The link also names an attachment and a blind copy, which must not reach the mail app.
        // The outcome and the handed link can arrive in either order, so with a mail app the wait
        // below needs both, and without one the outcome is enough.
        client->setPendingOutreach(
            {drafted("craigslist", kMailDraft + "&attach=%2Fetc%2Fpasswd&bcc=%22x%40evil.example%22", 2)});
        // The mail app's starter may take longer than the wait after which a draft counts as opened.
        ASSERT_TRUE(
            waitUntil([&] { return drafts.outcome("o1").has_value() && (!mailApp || !desktop.handed().isEmpty()); },
                      std::chrono::seconds(20)));

        // The desktop gets a link with the recipient, subject and body and nothing else, encoded
        // again as in kMailDraft. Without a mail app nothing may be handed over.
        EXPECT_EQ(desktop.handed(), mailApp ? QStringList{"mailto:abc@sale.craigslist.org?subject=Desk"
                                                          "&body=Still%20there%3F"}
                                            : QStringList{});
        OutreachDrawerRow shown(drafted("craigslist", kMailDraft, 2), *client, kOutreachNow, drafts.outcome("o1"));
        // value(0) gives an empty string when there are no lines, so a missing text fails the
        // comparison and doesn't read past the end of the list.
        EXPECT_EQ(OutreachDrawerRow::detailLines(shown.record(), kOutreachNow, drafts.outcome("o1")).value(0),
                  mailApp
                      ? QStringLiteral("Draft opened in your mail app. Press Send there — Nembry never sends.")
                      : QStringLiteral("No mail app opened the draft. Set a default mail app, then press Open draft."));
        EXPECT_EQ(shown.openDraftButton() != nullptr, !mailApp);
    }
}

} // namespace
} // namespace orvane
