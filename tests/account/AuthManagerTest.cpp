/*
 * Checks how AuthManager turns status replies into per-source state and how its account actions
 * talk to the server. The first two tests feed parsed JSON straight to applyStatus with no engine
 * set, so they cover only the merging and defaulting rules. The fixture tests then attach a client
 * over a fake network, where a test starts an action, settles, answers the recorded request and
 * settles again before looking at the result. Gmail account state is shared by these paths:
 * replies replace it, updates and disconnects edit it, and an account change clears it.
 */
#include "account/AuthManager.h"

#include "session/HookedClientFixture.h"

#include "CapturingLog.h"
#include "FakePipeline.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;

// Malformed JSON, or a top level that is not an object, comes back as an empty object rather than
// an error. A typo in a literal therefore acts like a reply that names no source, so check the
// text first when a case unexpectedly shows old values kept.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Every field except the address stays at the struct's own default. Comparing a parsed entry with
// this value therefore also ties the parser's defaults to those of GmailAccountState; changing one
// without the other breaks the comparisons.
GmailAccountState account(const QString& email)
{
    GmailAccountState a;
    a.email = email;
    return a;
}

// A manager that has already read one full reply, so each case shows what the next one keeps.
struct Applied {
    AuthManager manager;
    Applied()
    {
        manager.applyStatus(parse(R"({"gmail": {"connected": true, "email": "old@gmail.test", "connect_available": true,
                                                 "accounts": [{"email": "old@gmail.test", "message_count": 9}]},
                                       "imessage": {"available": true}, "tabs": {"available": true},
                                       "contacts": {"available": true, "last_synced_at": "yesterday"}})"));
    }
};

TEST(AuthManagerApply, ReadsEachSourceAndKeepsWhatTheReplyLeavesOut)
{
    {
        // No "gmail": the Gmail properties stay.
        Applied a;
        a.manager.applyStatus(parse(R"({"imessage": {}})"));
        EXPECT_TRUE(a.manager.gmailConnected());
        EXPECT_EQ(a.manager.gmailEmail(), QStringLiteral("old@gmail.test"));
        EXPECT_EQ(a.manager.gmailAccounts().size(), 1);
        // "imessage": {} is false; an absent source keeps its value.
        EXPECT_FALSE(a.manager.imessageAvailable());
        EXPECT_TRUE(a.manager.tabsAvailable());
        EXPECT_EQ(a.manager.contactsLastSynced(), QStringLiteral("yesterday"));
    }
    {
        // "gmail" without "accounts": the three flags, the accounts as they were.
        Applied a;
        // Once "gmail" is present, a missing flag is not kept but reset: email becomes empty and
        // connect_available false. The string "yes" is not a JSON boolean, so connected reads as
        // false too.
        a.manager.applyStatus(parse(R"({"gmail": {"connected": "yes"}})"));
        EXPECT_FALSE(a.manager.gmailConnected());
        EXPECT_EQ(a.manager.gmailEmail(), std::nullopt);
        EXPECT_FALSE(a.manager.gmailConnectAvailable());
        // The count of 9 came from the earlier reply, so matching it shows the old entries were
        // left alone and not rebuilt from their addresses.
        EXPECT_EQ(a.manager.gmailAccounts(), (QList<GmailAccountState>{[] {
                      auto old = account(QStringLiteral("old@gmail.test"));
                      old.messageCount = 9;
                      return old;
                  }()}));
        EXPECT_TRUE(a.manager.gmailAccountsRead());
    }
    {
        // One element that is not an object makes the whole list count as absent.
        Applied a;
        // The first element is valid by itself, yet it is not taken either: the list is accepted
        // or ignored as a whole.
        a.manager.applyStatus(parse(R"({"gmail": {"accounts": [{"email": "new@gmail.test"}, 3]}})"));
        EXPECT_EQ(a.manager.gmailAccounts().first().email, QStringLiteral("old@gmail.test"));
    }
    {
        AuthManager m;
        // "available" and "unknown" are read separately, so a source can have both set, as
        // ios_calls does. Values of the wrong type count as missing: the number 1 gives safari
        // false, and the number 5 gives no last sync time.
        m.applyStatus(parse(R"({"ios_calls": {"available": true, "unknown": true}, "whatsapp_calls": {"unknown": true},
                                "contacts": {"unknown": true, "last_synced_at": 5}, "chrome_ext": {"available": true},
                                "whatsapp": {"available": true}, "safari": {"available": 1}, "chrome": {"available": true}})"));
        EXPECT_TRUE(m.iosCallsAvailable());
        EXPECT_TRUE(m.iosCallsStatusUnknown());
        EXPECT_FALSE(m.whatsappCallsAvailable());
        EXPECT_TRUE(m.whatsappCallsStatusUnknown());
        EXPECT_FALSE(m.contactsAvailable());
        EXPECT_TRUE(m.contactsStatusUnknown());
        EXPECT_EQ(m.contactsLastSynced(), std::nullopt);
        EXPECT_TRUE(m.chromeExtAvailable());
        EXPECT_TRUE(m.whatsappAvailable());
        EXPECT_FALSE(m.safariAvailable());
        EXPECT_TRUE(m.chromeAvailable());
        // An empty optional means no account list has been read, which callers must tell apart
        // from false, the answer for a list that was read and has nothing syncing.
        EXPECT_EQ(m.anyGmailSyncing(), std::nullopt) << "no accounts read yet";
    }
}

TEST(AuthManagerApply, AccountEntriesTakeTheirDefaultsAndDropThoseWithoutAnAddress)
{
    AuthManager m;
    // Six entries go in and three come out, in reply order. An empty, missing or numeric address
    // drops just that entry, unlike a non-object element, which rejects the list. In the last
    // entry the wrongly typed values fall back to the defaults, so connected "no" leaves it
    // connected and message_count "3" gives 0.
    m.applyStatus(parse(R"({"gmail": {"accounts": [
        {"email": "only@gmail.test"},
        {"email": ""}, {"connected": true}, {"email": 7},
        {"email": "full@gmail.test", "connected": false, "sync_enabled": false, "use_for_context": false,
         "use_for_commerce": true, "message_count": 42, "last_error": "quota", "needs_reconnect": true},
        {"email": "odd@gmail.test", "connected": "no", "use_for_commerce": "yes", "message_count": "3", "last_error": 1}]}})"));
    GmailAccountState full = account(QStringLiteral("full@gmail.test"));
    full.connected = false;
    full.syncEnabled = false;
    full.useForContext = false;
    full.useForCommerce = true;
    full.messageCount = 42;
    full.lastError = QStringLiteral("quota");
    full.needsReconnect = true;
    // Only an address: connected, syncing, used for context, not for commerce, 0 messages.
    EXPECT_EQ(m.gmailAccounts(), (QList<GmailAccountState>{account(QStringLiteral("only@gmail.test")), full,
                                                           account(QStringLiteral("odd@gmail.test"))}));
    EXPECT_TRUE(m.gmailAccountsRead());
    // One syncing account is enough: the full entry has sync off, but the other two have it on by
    // default.
    EXPECT_EQ(m.anyGmailSyncing(), true);

    // [] empties the list and still counts as read.
    m.applyStatus(parse(R"({"gmail": {"accounts": []}})"));
    EXPECT_TRUE(m.gmailAccounts().isEmpty());
    EXPECT_TRUE(m.gmailAccountsRead());
    EXPECT_EQ(m.anyGmailSyncing(), false);

    // A reset starts the Gmail state over and leaves the other sources.
    m.applyStatus(parse(
        R"({"gmail": {"connected": true, "accounts": [{"email": "a@gmail.test"}]}, "tabs": {"available": true}})"));
    const int before = m.accountSession();
    m.resetForAccountChange();
    // Only the step of one matters, so the test compares with the value read just before and does
    // not assume a starting number.
    EXPECT_EQ(m.accountSession(), before + 1);
    EXPECT_FALSE(m.gmailConnected());
    EXPECT_TRUE(m.gmailAccounts().isEmpty());
    EXPECT_EQ(m.anyGmailSyncing(), std::nullopt);
    EXPECT_TRUE(m.tabsAvailable());
}

// A signed-in engine client over a fake network.
class AuthManagerActions : public HookedClientFixture {
protected:
    // Declared before manager, so the manager is destroyed first and the fake network is still
    // there while it goes.
    std::unique_ptr<FakePipeline> net;
    std::unique_ptr<AuthManager> manager;

    void SetUp() override
    {
        // The base set-up has to run first, because the next line dereferences client.
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);
        manager = std::make_unique<AuthManager>();
        manager->setEngine(client.get());
        // The order gives the indexes the tests use, 0 for a@ and 1 for b@. The third address
        // differs from the first only in case, which the disconnect test relies on.
        manager->applyStatus(parse(R"({"gmail": {"accounts": [{"email": "a@gmail.test"}, {"email": "b@gmail.test"},
                                                              {"email": "A@gmail.test"}]}})"));
    }

    // Counts requests made so far, answered or not. Unless a test answers a refresh, its reply
    // never touches the account list, so what the list shows then comes from the action itself.
    int statusCalls() const { return static_cast<int>(net->calls("GET", QStringLiteral("/auth/status")).size()); }
    QStringList emails() const
    {
        QStringList out;
        for (const GmailAccountState& a : manager->gmailAccounts())
            out << a.email;
        return out;
    }
};

TEST_F(AuthManagerActions, ARefreshAnsweredAfterAnAccountChangeIsDropped)
{
    QList<bool> completions;
    manager->refreshStatus([&](bool applied) { completions << applied; });
    // The reset falls between the request and its answer, so the reply belongs to the previous
    // account session.
    manager->resetForAccountChange();
    FakePipeline::settle();
    ASSERT_TRUE(net->answer("GET", QStringLiteral("/auth/status"), 200,
                            parse(R"({"gmail": {"connected": true, "accounts": [{"email": "late@gmail.test"}]}})")));
    FakePipeline::settle();
    // The completion still runs for a dropped reply, with false, so a caller waiting on it is not
    // left hanging.
    EXPECT_EQ(completions, QList<bool>{false});
    EXPECT_FALSE(manager->gmailConnected());
    EXPECT_FALSE(manager->gmailAccountsRead());

    // The same reply in the new generation is applied; a failed request is not.
    manager->refreshStatus([&](bool applied) { completions << applied; });
    FakePipeline::settle();
    ASSERT_TRUE(net->answer("GET", QStringLiteral("/auth/status"), 200, parse(R"({"gmail": {"connected": true}})")));
    manager->refreshStatus([&](bool applied) { completions << applied; });
    FakePipeline::settle();
    ASSERT_TRUE(net->answer("GET", QStringLiteral("/auth/status"), 404, QJsonObject{}));
    FakePipeline::settle();
    EXPECT_EQ(completions, (QList<bool>{false, true, false}));
    // The 404 reported false but left the connected flag from the reply before it.
    EXPECT_TRUE(manager->gmailConnected());
    const auto call = net->calls("GET", QStringLiteral("/auth/status")).first();
    EXPECT_EQ(call.timeout, RequestTimeout::s10);
    EXPECT_TRUE(call.retryOnTimeout);
    EXPECT_FALSE(call.body.has_value());
}

TEST_F(AuthManagerActions, AnUpdateChangesAtOnceSendsOnlyTheGivenSwitchesAndRefreshes)
{
    const QString settings = QStringLiteral("/auth/gmail/account/settings");
    // The three optionals are sync, context and commerce, in that order. An empty one leaves the
    // local value alone and is left out of the body, so the server can tell "not given" from
    // false.
    manager->updateGmailAccount(QStringLiteral("b@gmail.test"), false, std::nullopt, true);
    // Checked before anything settles, so the change can only be the local one.
    EXPECT_FALSE(manager->gmailAccounts()[1].syncEnabled);
    EXPECT_TRUE(manager->gmailAccounts()[1].useForContext);
    EXPECT_TRUE(manager->gmailAccounts()[1].useForCommerce);
    EXPECT_TRUE(manager->gmailAccounts()[0].syncEnabled);
    // An address not in the list still goes to the server, and a refusal still refreshes.
    manager->updateGmailAccount(QStringLiteral("nobody@gmail.test"), std::nullopt, false, std::nullopt);
    FakePipeline::settle();
    ASSERT_EQ(net->calls("POST", settings).size(), 2);
    EXPECT_EQ(net->calls("POST", settings)[0].body,
              parse(R"({"account_email": "b@gmail.test", "sync_enabled": false, "use_for_commerce": true})"));
    EXPECT_EQ(net->calls("POST", settings)[1].body,
              parse(R"({"account_email": "nobody@gmail.test", "use_for_context": false})"));
    // Both posts are out but unanswered, and no refresh has been asked for: it waits for the
    // reply. Each of the two answers then brings one, the 400 as well as the 200.
    EXPECT_EQ(statusCalls(), 0);
    ASSERT_TRUE(net->answer("POST", settings, 200));
    ASSERT_TRUE(net->answer("POST", settings, 400));
    FakePipeline::settle();
    EXPECT_EQ(statusCalls(), 2);

    // Setting sync: no change shown first; the verdict comes after the refresh is asked for.
    std::optional<bool> verdict;
    manager->setGmailSync(QStringLiteral("a@gmail.test"), false, [&](bool accepted) { verdict = accepted; });
    EXPECT_TRUE(manager->gmailAccounts()[0].syncEnabled);
    FakePipeline::settle();
    // Index 2, because the two answered posts above stay in the recorded calls.
    EXPECT_EQ(net->calls("POST", settings)[2].body,
              parse(R"({"account_email": "a@gmail.test", "sync_enabled": false})"));
    ASSERT_TRUE(net->answer("POST", settings, 500));
    FakePipeline::settle();
    EXPECT_EQ(verdict, false);
    EXPECT_EQ(statusCalls(), 3);
}

TEST_F(AuthManagerActions, ADisconnectRemovesOnlyTheExactAddressAndRefreshesEitherWay)
{
    const QString disconnect = QStringLiteral("/auth/gmail/account/disconnect");
    manager->disconnectGmail(QStringLiteral("a@gmail.test"));
    FakePipeline::settle();
    EXPECT_EQ(net->calls("POST", disconnect).first().body, parse(R"({"account_email": "a@gmail.test"})"));
    ASSERT_TRUE(net->answer("POST", disconnect, 200));
    FakePipeline::settle();
    EXPECT_EQ(emails(), (QStringList{QStringLiteral("b@gmail.test"), QStringLiteral("A@gmail.test")}));
    EXPECT_EQ(statusCalls(), 1);

    manager->disconnectGmail(QStringLiteral("b@gmail.test"));
    FakePipeline::settle();
    ASSERT_TRUE(net->answer("POST", disconnect, 422));
    FakePipeline::settle();
    // After a 422 the account stays in the list, while the refresh count still goes from 1 to 2.
    EXPECT_EQ(emails(), (QStringList{QStringLiteral("b@gmail.test"), QStringLiteral("A@gmail.test")}));
    EXPECT_EQ(statusCalls(), 2);
}

TEST(AuthManagerFullDiskAccess, OpensNothing)
{
    // Installed before the manager exists, so the fake is in place for both calls; the second call
    // checks that repeating the request opens nothing either.
    FakeWorkspace::Installed workspace;
    AuthManager m;
    m.openFullDiskAccessPane();
    m.openFullDiskAccessPane();
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
}

} // namespace
} // namespace orvane
