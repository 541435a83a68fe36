/*
 * Checks how the client's settings, time zone, rack and history operations form their requests and
 * what they make of each reply, failure or session change. Most tests put a FakePipeline under the
 * client: they start an operation, hand in the reply, let the queued tasks settle, then look at
 * the completion's value, the client's state and the logged lines. RequestTable uses the fake HTTP
 * server instead, since it is about real time-outs, resends and bytes on the wire. Completions are
 * reduced to neutral or not, neutral being the value an operation hands on when it fails.
 */
#include "session/HookedClientFixture.h"

#include "engine/EngineClient.h"

#include "FakePipeline.h"
#include "QtPrinters.h"
#include "commerce/CommerceSharingSettings.h"
#include "commerce/CommerceShippingProfile.h"
#include "commerce/ShoppingAgentStatus.h"
#include "engine/SourceSettings.h"
#include "engine/TimeZoneServerReply.h"
#include "foundation/time/UserTimezoneSettings.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

const QString kStatus = QStringLiteral("/api/v1/commerce/executor/status");
const QString kShipping = QStringLiteral("/api/v1/commerce/settings/shipping");
const QString kSharing = QStringLiteral("/api/v1/commerce/sharing_settings");
const QString kSources = QStringLiteral("/api/v1/user/source_settings");
const QString kTimezone = QStringLiteral("/api/v1/user/timezone");
const QString kDevice = QStringLiteral("/api/v1/user/timezone/device");
const QString kDiscoverability = QStringLiteral("/api/v1/user/set_discoverability");
// Holds the query too, because the whole request target is compared; RequestTable cuts it off
// where it looks requests up by path.
const QString kHistory = QStringLiteral("/api/v1/commerce/history?limit=100");
const QString kJot = QStringLiteral("/api/v1/commerce/rack/jot");

// Every line these operations write, to tell their lines from the pipeline's own.
const QStringList kLinePrefixes = {
    "commerce shipping load error: ",           "commerce shipping save error: ",
    "commerce shipping delete error: ",         "commerce sharing settings error: ",
    "commerce sharing settings update error: ", "source settings error: ",
    "source settings update error: ",           "timezone settings error: ",
    "timezone settings update error: ",         "Rack jot error: ",
};

// The two fields left empty let the tests see that empty values are sent as keys and not dropped.
CommerceShippingProfile profile()
{
    CommerceShippingProfile p;
    p.email = QStringLiteral("ada@example.com");
    p.firstName = QStringLiteral("Ada");
    p.lastName = QStringLiteral("Lovelace");
    p.address1 = QStringLiteral("1 Analytical Way");
    p.city = QStringLiteral("London");
    p.country = QStringLiteral("GB");
    p.zip = QStringLiteral("N1 9GU");
    return p; // address2 and province stay empty
}

// Items made here differ in id and product name but share one purchase time, so the order of a
// loaded list has to come from the reply.
QJsonObject purchase(const QString& id)
{
    return {
        {"id", id},      {"product_name", "Item " + id},      {"merchant", "Shop"}, {"price", 4.5}, {"currency", "USD"},
        {"quantity", 1}, {"purchased_at_ms", 1733011200000LL}};
}

// Must stay decodable: the time zone table dereferences the decoded result without a check.
QJsonObject timezoneJson()
{
    return {{"timezone", "Europe/Berlin"}, {"auto", false}, {"effective", "Europe/Berlin"}};
}

// A signed-in client whose session a test can change right after a reply's read on arrival. The tables run on the
// fake network; the resend table on the fake server.
class SettingsEndpointsTest : public HookedClientFixture {
protected:
    // Null until useFakeNetwork is called. As a member of the derived fixture it is destroyed
    // before the client, which belongs to the base.
    std::unique_ptr<FakePipeline> net;

    void SetUp() override
    {
        // Has to come first, as it provides the client that the next line and useFakeNetwork
        // dereference.
        HookedClientFixture::SetUp();
        ASSERT_TRUE(client->isAuthenticated());
    }

    void useFakeNetwork() { net = std::make_unique<FakePipeline>(*client); }

    // Returns matching lines whole and in the order they were logged. No prefix in the list begins
    // another one, so a line is returned at most once.
    QStringList operationLines() const
    {
        QStringList out;
        for (const QString& line : log.messages()) {
            for (const QString& prefix : kLinePrefixes) {
                if (line.startsWith(prefix))
                    out.append(line);
            }
        }
        return out;
    }

    void setFlags(bool contactSeller, bool marketplace)
    {
        client->setContactSellerAvailable(contactSeller);
        client->setMarketplaceAvailable(marketplace);
    }
    // Same order as the arguments of setFlags: contact seller first, marketplace second.
    std::pair<bool, bool> flags() const { return {client->contactSellerAvailable(), client->marketplaceAvailable()}; }
};

// The completion and the flags are separate steps: the caller gets its value while the old flags
// still stand, and the flags follow in a later task.
TEST_F(SettingsEndpointsTest, ExecutorStatusAnswersAtOnceAndSetsTheFlagsInItsOwnTask)
{
    useFakeNetwork();
    // An ability the reply leaves out counts as false, so "enabled alone" ends with both flags
    // off. A reply that fails or lacks the enabled key hands on false and leaves the flags as they
    // were.
    const struct {
        const char* name;
        int status;
        QJsonObject reply;
        bool completion;
        std::pair<bool, bool> flagsAfter;
    } rows[] = {
        {"enabled alone", 200, {{"enabled", true}}, true, {false, false}},
        {"both abilities",
         200,
         {{"enabled", false}, {"contact_seller", true}, {"marketplace", true}},
         false,
         {true, true}},
        {"one ability",
         200,
         {{"enabled", true}, {"contact_seller", false}, {"marketplace", true}},
         true,
         {false, true}},
        {"failed request", 500, {{"detail", "boom"}}, false, {true, true}},
        {"undecodable reply", 200, {{"contact_seller", true}}, false, {true, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both flags start on in each row, so a flag that was switched off can be told from one
        // that was not touched.
        setFlags(true, true);
        std::optional<bool> enabled;
        // Captured inside the completion, because by the time settle returns the flags have
        // already changed.
        std::optional<std::pair<bool, bool>> flagsAtCompletion;
        client->fetchShoppingAgentStatus([&](bool e) {
            enabled = e;
            flagsAtCompletion = flags();
        });
        ASSERT_TRUE(net->answer("GET", kStatus, row.status, row.reply));
        FakePipeline::settle();
        EXPECT_EQ(enabled, row.completion);
        EXPECT_EQ(flagsAtCompletion, std::make_pair(true, true)) << "the completion comes before the flags change";
        EXPECT_EQ(flags(), row.flagsAfter);
    }
    // Neither the failed nor the undecodable row writes a line under any of the listed prefixes.
    EXPECT_TRUE(operationLines().isEmpty());
}

TEST_F(SettingsEndpointsTest, ExecutorStatusOfAnotherSessionLeavesTheFlagsButStillCompletes)
{
    useFakeNetwork();
    // The exact opposite of what the reply carries, so either flag being applied would show.
    setFlags(false, true);
    std::optional<bool> enabled;
    client->fetchShoppingAgentStatus([&](bool e) { enabled = e; });
    // The hook runs once, after the session has been read on the reply's arrival, and is then
    // empty. The session thus changes between that read and the task that would set the flags.
    afterNextRead = [this] { switchSession(); };
    ASSERT_TRUE(net->answer("GET", kStatus, 200,
                            QJsonObject{{"enabled", true}, {"contact_seller", true}, {"marketplace", false}}));
    FakePipeline::settle();
    EXPECT_FALSE(afterNextRead) << "the read on arrival ran";
    EXPECT_EQ(enabled, true);
    EXPECT_EQ(flags(), std::make_pair(false, true));

    // Nor does a reply whose client is gone by its task.
    client->fetchShoppingAgentStatus([&](bool e) { enabled = e; });
    // Drops the value left by the first half, so the true expected below can only come from this
    // reply.
    enabled.reset();
    ASSERT_TRUE(net->answer("GET", kStatus, 200, QJsonObject{{"enabled", true}}));
    // The reply has arrived but its task has not run; destroying the client here must not lose the
    // caller's completion.
    client.reset();
    FakePipeline::settle();
    EXPECT_EQ(enabled, true);
}

// Walks one client through the history's states in order, each step starting from the state the
// last one left: idle, failed, loaded, then failures that must not replace the loaded list.
TEST_F(SettingsEndpointsTest, PurchaseHistoryStateTable)
{
    useFakeNetwork();
    const auto loadAndAnswer = [&](int status, const QJsonObject& body) {
        client->loadPurchaseHistory();
        ASSERT_TRUE(net->answer("GET", kHistory, status, body));
        FakePipeline::settle();
    };
    // Three items but a total of 7: the total is the server's figure and not a count of the items.
    // The ids are out of order so that any sorting would show.
    const QJsonObject page{{"purchases", QJsonArray{purchase("b"), purchase("a"), purchase("c")}},
                           {"total_purchases", 7}};
    ASSERT_TRUE(client->purchaseHistory().isIdle());

    loadAndAnswer(500, {});
    EXPECT_TRUE(client->purchaseHistory().isFailed()) << "a failure while idle";

    loadAndAnswer(200, page);
    const auto* loaded = client->purchaseHistory().loadedValue();
    ASSERT_NE(loaded, nullptr) << "a success after a failure";
    QStringList ids;
    for (const PurchaseHistoryItem& item : loaded->items)
        ids << item.id;
    EXPECT_EQ(ids, (QStringList{"b", "a", "c"})) << "reply order";
    EXPECT_EQ(loaded->total, 7);
    // A copy, because loaded points into the client's own state, which the following replies may
    // replace.
    const PurchaseHistoryLoad shown = client->purchaseHistory();

    loadAndAnswer(503, {});
    EXPECT_EQ(client->purchaseHistory(), shown) << "a failure after a load keeps the list";
    client->loadPurchaseHistory();
    // The failure above was an HTTP status; this one has no HTTP reply at all, and the list must
    // survive both.
    ASSERT_TRUE(net->fail("GET", kHistory));
    FakePipeline::settle();
    EXPECT_EQ(client->purchaseHistory(), shown);

    // A second call while one is out sends another request; there is no loading state.
    client->setPurchaseHistory(PurchaseHistoryLoad::idle());
    client->loadPurchaseHistory();
    client->loadPurchaseHistory();
    EXPECT_EQ(net->pending("GET", kHistory), 2);
    EXPECT_TRUE(client->purchaseHistory().isIdle());
    // One answer for each of the two requests that are out; applying the same page twice gives the
    // same state as applying it once.
    ASSERT_TRUE(net->answer("GET", kHistory, 200, page));
    ASSERT_TRUE(net->answer("GET", kHistory, 200, page));
    FakePipeline::settle();
    EXPECT_EQ(client->purchaseHistory(), shown);
    EXPECT_TRUE(operationLines().isEmpty());
}

// A success for another session must not show its purchases, and a failure must not mark the
// history failed, so both statuses are run through both moments at which the session can change.
TEST_F(SettingsEndpointsTest, PurchaseHistoryOfAnotherSessionChangesNothing)
{
    useFakeNetwork();
    const QJsonObject page{{"purchases", QJsonArray{purchase("a")}}, {"total_purchases", 1}};
    for (const int status : {200, 500}) {
        SCOPED_TRACE(status);
        // Changed between the reply and its task.
        client->setPurchaseHistory(PurchaseHistoryLoad::idle());
        client->loadPurchaseHistory();
        afterNextRead = [this] { switchSession(); };
        ASSERT_TRUE(net->answer("GET", kHistory, status, status == 200 ? page : QJsonObject{}));
        FakePipeline::settle();
        EXPECT_FALSE(afterNextRead);
        EXPECT_TRUE(client->purchaseHistory().isIdle());

        // Changed before the reply arrived: the pipeline says so, and that is no failure of the history.
        client->loadAuthState();
        client->loadPurchaseHistory();
        // The request went out under the old session, and the change now precedes the reply,
        // unlike the hook above, which waits for the read on arrival.
        switchSession();
        ASSERT_TRUE(net->answer("GET", kHistory, status, status == 200 ? page : QJsonObject{}));
        FakePipeline::settle();
        EXPECT_TRUE(client->purchaseHistory().isIdle());
        // Takes up the switched session, so that the next status starts with client and store in
        // agreement.
        client->loadAuthState();
    }

    // Signed out: no request at all.
    const qsizetype before = net->calls().size();
    signOut();
    // Signing out changes the stored session; the client notices once it loads its state again.
    client->loadAuthState();
    ASSERT_FALSE(client->isAuthenticated());
    client->loadPurchaseHistory();
    FakePipeline::settle();
    EXPECT_EQ(net->calls().size(), before);
}

// Every operation against a server that never answers, with only its own time-out class short (the others an hour,
// so a wrong class never ends): method, wire path and body; one resend, then the failure becomes the value handed on.
TEST_F(SettingsEndpointsTest, RequestTable)
{
    // Each row starts from this copy, so one row's shortened time-out does not carry over to the
    // next.
    const RequestPipelineSettings base = client->pipelineSettings();
    // The fake network is left out on purpose: the pipeline's own time-outs and resend have to
    // run, and a stalled reply sets them off.
    server.setDefaultReply(Reply::stalled());
    using Done = std::function<void(bool neutral)>;
    const QJsonObject profileBody{{"email", "ada@example.com"},
                                  {"first_name", "Ada"},
                                  {"last_name", "Lovelace"},
                                  {"address1", "1 Analytical Way"},
                                  {"address2", ""},
                                  {"city", "London"},
                                  {"province", ""},
                                  {"country", "GB"},
                                  {"zip", "N1 9GU"}};
    // The start function begins one operation and reports through Done whether the value it got
    // was the neutral one. An empty body means that nothing may be sent as a body. The time-out is
    // the class the operation is expected to use; the device report is the one row that departs
    // from the default.
    const struct Row {
        const char* name;
        std::function<void(Done)> start;
        QByteArray method;
        QString target;
        std::optional<QJsonObject> body;
        RequestTimeout timeout = RequestTimeout::s10;
    } rows[] = {
        {"agent status", [&](Done d) { client->fetchShoppingAgentStatus([d](bool e) { d(!e); }); }, "GET", kStatus, {}},
        {"agent enabled",
         [&](Done d) { client->fetchShoppingAgentEnabled([d](auto e) { d(!e); }); },
         "GET",
         kStatus,
         {}},
        {"shipping load",
         [&](Done d) { client->fetchShippingProfile([d](const auto& r) { d(!r); }); },
         "GET",
         kShipping,
         {}},
        {"shipping save", [&](Done d) { client->saveShippingProfile(profile(), [d](bool ok) { d(!ok); }); }, "PUT",
         kShipping, profileBody},
        {"shipping clear",
         [&](Done d) { client->clearShippingProfile([d](bool ok) { d(!ok); }); },
         "DELETE",
         kShipping,
         {}},
        {"sharing load", [&](Done d) { client->fetchSharingSettings([d](auto s) { d(!s); }); }, "GET", kSharing, {}},
        {"sharing update",
         [&](Done d) {
             client->updateSharingSettings(true, {"health", "adult"}, [d](auto s) { d(!s); });
         },
         "POST", kSharing, QJsonObject{{"opted_in", true}, {"excluded_sectors", QJsonArray{"health", "adult"}}}},
        {"sources load", [&](Done d) { client->fetchSourceSettings([d](auto s) { d(!s); }); }, "GET", kSources, {}},
        {"sources update",
         [&](Done d) {
             client->updateSourceSettings({{"imessage", true}, {"gmail", false}}, [d](auto s) { d(!s); });
         },
         "PUT", kSources, QJsonObject{{"sources", QJsonObject{{"imessage", true}, {"gmail", false}}}}},
        {"timezone load", [&](Done d) { client->fetchTimezoneSettings([d](auto s) { d(!s); }); }, "GET", kTimezone, {}},
        {"timezone update without a zone",
         [&](Done d) {
             // Without a zone the timezone key is left out of the body altogether, not sent as
             // null.
             client->updateTimezoneSettings(std::nullopt, true, [d](const TimeZoneServerReply& r) {
                 d(r.kind() == TimeZoneServerReply::Kind::unreachable);
             });
         },
         "PUT", kTimezone, QJsonObject{{"auto", true}}},
        {"timezone update with a zone",
         [&](Done d) {
             client->updateTimezoneSettings("Europe/Berlin", false, [d](const TimeZoneServerReply& r) {
                 d(r.kind() == TimeZoneServerReply::Kind::unreachable);
             });
         },
         "PUT", kTimezone, QJsonObject{{"auto", false}, {"timezone", "Europe/Berlin"}}},
        {"device report",
         [&](Done d) {
             // Expected to run under the shorter class: in this row s3 is 200 ms while s10 is an
             // hour, so a report sent under s10 would miss the 15 s wait.
             client->reportDeviceTimezone("Europe/Berlin", [d](const TimeZoneServerReply& r) {
                 d(r.kind() == TimeZoneServerReply::Kind::unreachable);
             });
         },
         "POST", kDevice, QJsonObject{{"timezone", "Europe/Berlin"}}, RequestTimeout::s3},
        {"discoverability", [&](Done d) { client->setDiscoverability(true, [d](bool ok) { d(!ok); }); }, "POST",
         kDiscoverability, QJsonObject{{"enabled", true}}},
        // No completion: the failure shows as the failed state.
        {"history", [&](Done) { client->loadPurchaseHistory(); }, "GET", kHistory, {}},
        {"jot", [&](Done d) { client->jotRackItem("Oat milk", "menu_bar", [d](const auto& r) { d(!r); }); }, "POST",
         kJot, QJsonObject{{"text", "Oat milk"}, {"source", "menu_bar"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RequestPipelineSettings settings = base;
        settings.timeouts.fill(1h);
        settings.timeouts.at(static_cast<std::size_t>(row.timeout)) = 200ms;
        client->setPipelineSettings(settings);
        // The server is asked for hits by path alone, so the history target loses its "?limit=100"
        // here; the full target is compared further down.
        const QString path = row.target.section(u'?', 0, 0);
        // Rows can share a method and path. The two agent rows both GET the status path, so the
        // second starts at 2 hits and must end at 4.
        const int before = server.hits(row.method, path.toLatin1());

        std::optional<bool> neutral;
        // Keeps the first value only, so a later call cannot cover up a wrong first one.
        row.start([&neutral](bool n) {
            if (!neutral)
                neutral = n;
        });
        // History has no completion to wait for. It is idle until this row, the only one that
        // loads it, so the failed state can only come from here.
        if (row.target == kHistory) {
            ASSERT_TRUE(waitUntil([&] { return client->purchaseHistory().isFailed(); }, 15s));
        } else {
            ASSERT_TRUE(waitUntil([&] { return neutral.has_value(); }, 15s)) << "a time-out of its own class ends it";
            EXPECT_TRUE(*neutral);
        }
        const auto sent = server.requests(row.method, path.toLatin1());
        ASSERT_EQ(sent.size(), before + 2) << "sent once more after the first time-out";
        // Looks at both sends of this row, since the resend must carry the same target and body as
        // the first.
        for (qsizetype i = before; i < sent.size(); ++i) {
            EXPECT_EQ(QString::fromLatin1(sent[i].target), row.target);
            if (row.body)
                EXPECT_EQ(QJsonDocument::fromJson(sent[i].body).object(), *row.body);
            else
                EXPECT_TRUE(sent[i].body.isEmpty());
        }
        // Nine keys are the seven filled fields plus the empty address2 and province.
        if (row.body && row.target == kShipping) {
            EXPECT_EQ(QJsonDocument::fromJson(sent.last().body).object().size(), 9) << "empty keys too";
        }
    }
}

// Each operation is refused with the same 422, and three things are checked: it completes, its
// value is the neutral one, and its log line is the expected one or absent.
TEST_F(SettingsEndpointsTest, EveryFailureIsLoggedAsItsOperationSaysAndBecomesItsNeutralValue)
{
    useFakeNetwork();
    // The text that a 422 with the detail "nope" must produce; it is built through the same
    // description function, so the test does not depend on its wording.
    const QString why = description(RequestError(EngineAPIError::validationError("nope", std::nullopt)));
    using Done = std::function<void(bool neutral)>;
    const struct Row {
        const char* name;
        std::function<void(Done)> start;
        QByteArray method;
        QString target;
        // Only the prefix, with the error's description added at the comparison. Empty for
        // operations that must log none of the listed lines.
        std::optional<QString> line;
    } rows[] = {
        {"agent status", [&](Done d) { client->fetchShoppingAgentStatus([d](bool e) { d(!e); }); }, "GET", kStatus, {}},
        {"agent enabled",
         [&](Done d) { client->fetchShoppingAgentEnabled([d](auto e) { d(!e); }); },
         "GET",
         kStatus,
         {}},
        {"shipping load",
         [&](Done d) {
             // Shipping load hands on the error itself rather than an empty value, so the caller
             // can tell a failed load from an account without a profile.
             client->fetchShippingProfile([d, why](const auto& r) { d(!r && description(r.error()) == why); });
         },
         "GET", kShipping, "commerce shipping load error: "},
        {"shipping save", [&](Done d) { client->saveShippingProfile(profile(), [d](bool ok) { d(!ok); }); }, "PUT",
         kShipping, "commerce shipping save error: "},
        {"shipping clear", [&](Done d) { client->clearShippingProfile([d](bool ok) { d(!ok); }); }, "DELETE", kShipping,
         "commerce shipping delete error: "},
        {"sharing load", [&](Done d) { client->fetchSharingSettings([d](auto s) { d(!s); }); }, "GET", kSharing,
         "commerce sharing settings error: "},
        {"sharing update", [&](Done d) { client->updateSharingSettings(false, {}, [d](auto s) { d(!s); }); }, "POST",
         kSharing, "commerce sharing settings update error: "},
        {"sources load", [&](Done d) { client->fetchSourceSettings([d](auto s) { d(!s); }); }, "GET", kSources,
         "source settings error: "},
        {"sources update", [&](Done d) { client->updateSourceSettings({}, [d](auto s) { d(!s); }); }, "PUT", kSources,
         "source settings update error: "},
        {"timezone load", [&](Done d) { client->fetchTimezoneSettings([d](auto s) { d(!s); }); }, "GET", kTimezone,
         "timezone settings error: "},
        {"timezone update",
         [&](Done d) {
             // A 422 alone does not make a rejection: the detail "nope" does not speak of an
             // unknown zone, so the reply counts as unreachable.
             client->updateTimezoneSettings(std::nullopt, true, [d](const TimeZoneServerReply& r) {
                 d(r == TimeZoneServerReply::unreachable());
             });
         },
         "PUT", kTimezone, "timezone settings update error: "},
        {"device report",
         [&](Done d) {
             client->reportDeviceTimezone("Europe/Berlin", [d](const TimeZoneServerReply& r) {
                 d(r == TimeZoneServerReply::unreachable());
             });
         },
         "POST",
         kDevice,
         {}},
        {"discoverability",
         [&](Done d) { client->setDiscoverability(false, [d](bool ok) { d(!ok); }); },
         "POST",
         kDiscoverability,
         {}},
        {"history",
         [&](Done d) {
             client->loadPurchaseHistory();
             d(true); // checked below, once the reply is applied
         },
         "GET",
         kHistory,
         {}},
        {"jot", [&](Done d) { client->jotRackItem("x", "menu_bar", [d](const auto& r) { d(!r); }); }, "POST", kJot,
         "Rack jot error: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Lines of earlier rows have to go, because the comparison below is with the whole list: a
        // second line for one failure would fail it too.
        log.clear();
        std::optional<bool> neutral;
        row.start([&neutral](bool n) { neutral = n; });
        ASSERT_TRUE(net->answer(row.method, row.target, 422, QJsonObject{{"detail", "nope"}}));
        FakePipeline::settle();
        ASSERT_TRUE(neutral.has_value());
        EXPECT_TRUE(*neutral);
        EXPECT_EQ(operationLines(), row.line ? QStringList{*row.line + why} : QStringList{});
    }
    // Stands in for the value check of the history row, which reported neutral before its reply
    // was there.
    EXPECT_TRUE(client->purchaseHistory().isFailed());
}

TEST_F(SettingsEndpointsTest, ShippingRepliesAndTheClearFlag)
{
    useFakeNetwork();
    std::optional<RequestOutcome<std::optional<CommerceShippingProfile>>> loaded;
    client->fetchShippingProfile([&](auto r) { loaded = std::move(r); });
    // Sent raw because the body is a bare null, which a JSON object cannot express.
    ASSERT_TRUE(net->answerRaw("GET", kShipping, 200, "null"));
    FakePipeline::settle();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->has_value()) << "null is a success";
    EXPECT_FALSE(loaded->value().has_value()) << "without a profile";

    // Emptied so that the checks below cannot pass on the first reply's result.
    loaded.reset();
    client->fetchShippingProfile([&](auto r) { loaded = std::move(r); });
    ASSERT_TRUE(net->answer("GET", kShipping, 200, profile().encode()));
    FakePipeline::settle();
    ASSERT_TRUE(loaded && *loaded && loaded->value());
    EXPECT_EQ(loaded->value()->encode(), profile().encode());

    // False has two meanings here: nothing was there to clear, or the reply had no cleared key.
    // Only the second is logged, which is how the two can be told apart.
    const struct {
        const char* name;
        QJsonObject reply;
        bool cleared;
        bool logged;
    } rows[] = {
        {"cleared", {{"cleared", true}}, true, false},
        {"nothing to clear", {{"cleared", false}}, false, false},
        {"no cleared key", {{"ok", true}}, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        std::optional<bool> cleared;
        client->clearShippingProfile([&](bool c) { cleared = c; });
        ASSERT_TRUE(net->answer("DELETE", kShipping, 200, row.reply));
        FakePipeline::settle();
        EXPECT_EQ(cleared, row.cleared);
        // The logged error carries a placeholder where the reply's content would be, so the body
        // {"ok": true} does not show up in the line.
        EXPECT_EQ(operationLines(),
                  row.logged ? QStringList{"commerce shipping delete error: "
                                           + description(RequestError(EngineAPIError::invalidResponse("<redacted>")))}
                             : QStringList{});
    }
}

// The update and the device report are held to the same reading of a reply, so each row sends both
// and expects the same result from them.
TEST_F(SettingsEndpointsTest, TimeZoneRepliesAreAnsweredRejectedOrUnreachable)
{
    useFakeNetwork();
    const auto answered = TimeZoneServerReply::answered(*UserTimezoneSettings::decode(timezoneJson()));
    // Rejected takes both the 422 status and the "Unknown time zone" detail in that exact case.
    // The same text under 404 or 500, another detail under 422, or a lower-case first letter all
    // give unreachable.
    const struct {
        const char* name;
        int status; // 0: no HTTP reply
        QJsonObject body;
        TimeZoneServerReply reply;
    } rows[] = {
        {"settings", 200, timezoneJson(), answered},
        {"unknown zone", 422, {{"detail", "Unknown time zone: Mars/Base"}}, TimeZoneServerReply::rejected()},
        {"other refusal", 422, {{"detail", "auto is required"}}, TimeZoneServerReply::unreachable()},
        {"other case", 422, {{"detail", "unknown time zone: Mars/Base"}}, TimeZoneServerReply::unreachable()},
        {"not found", 404, {{"detail", "Unknown time zone"}}, TimeZoneServerReply::unreachable()},
        {"server error", 500, {{"detail", "Unknown time zone: Mars/Base"}}, TimeZoneServerReply::unreachable()},
        {"offline", 0, {}, TimeZoneServerReply::unreachable()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<TimeZoneServerReply> updated, reported;
        // The settings row answers Europe/Berlin although Mars/Base was asked for: the result is
        // built from the reply, not from the argument.
        client->updateTimezoneSettings("Mars/Base", false, [&](TimeZoneServerReply r) { updated = r; });
        client->reportDeviceTimezone("Mars/Base", [&](TimeZoneServerReply r) { reported = r; });
        for (const QString& target : {kTimezone, kDevice}) {
            // The two endpoints differ in method, and an answer has to name the method its request
            // was sent with.
            const QByteArray method = target == kDevice ? "POST" : "PUT";
            // Status 0 stands for a request that fails without any HTTP reply.
            ASSERT_TRUE(row.status ? net->answer(method, target, row.status, row.body) : net->fail(method, target));
        }
        FakePipeline::settle();
        EXPECT_EQ(updated, row.reply);
        EXPECT_EQ(reported, row.reply);
    }
    // Built directly from an error, since no row of the table yields this one: a session that
    // changed under way also counts as unreachable, never as a rejection of the zone.
    EXPECT_EQ(TimeZoneServerReply(std::unexpected(RequestError(AuthSessionError::changed))),
              TimeZoneServerReply::unreachable());
}

} // namespace
} // namespace orvane
