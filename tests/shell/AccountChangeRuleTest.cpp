// A reply that comes back after the user changed account (or signed out) is no failure: whatever asked for it shows
// no alert and no message, opens nothing, and is not left busy. One table over the callers of the purchase search,
// the card polls and the card actions, each against a real client whose request is answered in another account.
#include "engine/EngineClient.h"
#include "purchases/RestockNotificationHandler.h"
#include "shell/AppDelegate.h"

#include "CapturingLog.h"
#include "CardClientFixture.h"
#include "FakeAlertPresenter.h"
#include "FakePurchaseWindows.h"
#include "FakeUserNotificationCenter.h"
#include "LaunchTestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using orvane::testing::askCard;
using orvane::testing::CardClientFixture;
using orvane::testing::kCardUser2;
using orvane::testing::rackCard;
using Reply = FakeHttpServer::Reply;

// The fixture and its fakes live for the whole table, so a row must not leave anything behind that
// a later row would count. The alerts and the opened list are cleared before a row acts. The
// windows are not, so a window opened by one row would fail the rows after it as well.
class AccountChangeRule : public CardClientFixture {
protected:
    FakeAlertPresenter::Installed alerts;
    FakePurchaseWindows::Installed windows;
    QStringList opened; // what the restock reminder opened: "drawer", "sheet:<id>"

    // The request is answered only after another account signed in: its reply belongs to the one before.
    void answerInAnotherAccount(const QByteArray& method, const QString& path, const QJsonObject& reply)
    {
        // The account changes inside the handler, before the reply is returned, so the client has
        // sent its request in the first account and gets a plain 200 in the second. The reply is
        // captured by value because the handler runs after this call has returned.
        server.setHandler(method, EngineClient::apiPath(path).toUtf8(), [reply](const auto&) {
            signOut();
            signIn(kCardUser2);
            return Reply::json(200, reply);
        });
    }

    std::unique_ptr<AppDelegate> delegateOverTheClient(TracedShell& shell)
    {
        ShellServices services = shell.services();
        // Sends the delegate's jot to the fixture's client instead of the shell's own service, and
        // passes on just the cards of the outcome or its error. The client is looked up when the
        // jot is made, so it has to exist by then.
        services.jotRackItem = [this](const QString& text, const QString& source,
                                      std::function<void(RequestOutcome<QList<RackCard>>)> completion) {
            client->jotRackItem(text, source, [completion](RequestOutcome<EngineClient::RackJot> outcome) {
                if (outcome)
                    completion(outcome->cards);
                else
                    completion(std::unexpected(outcome.error()));
            });
        };
        return std::make_unique<AppDelegate>(services, shell.defaults, shell.scheduler, ActivationPolicy::shared());
    }

    std::shared_ptr<RestockNotificationHandler> restockHandler()
    {
        RestockNotificationHandler::Hooks hooks;
        // The client is asked for at each use and not stored, because a row ends by resetting it
        // and a kept pointer would dangle.
        hooks.client = [this] { return client.get(); };
        hooks.showPurchases = [this] { opened << QStringLiteral("drawer"); };
        hooks.showReorderWindow = [this](const RestockCard& card) { opened << "sheet:" + card.suggestionId; };
        return std::make_shared<RestockNotificationHandler>(hooks);
    }
};

TEST_F(AccountChangeRule, RepliesForTheAccountBeforeShowNothing)
{
    struct Row {
        const char* name;
        QByteArray method;
        QString path;
        QJsonObject reply;
        std::function<void()> act;
    };
    // Held outside the rows' actions, since the reply arrives after act() has returned and its
    // receiver must still be alive to show something wrongly.
    std::unique_ptr<AppDelegate> delegate;
    std::shared_ptr<RestockNotificationHandler> handler;
    TracedShell shell;
    const AskCard asked = askCard(QStringLiteral("a1"));
    const QJsonObject oneCard{{"card", rackCard(QStringLiteral("r1")).encode()}};
    const QJsonObject noCards{{"cards", QJsonArray{}}, {"created", 0}};
    const QJsonObject outreach{
        {"outreach_id", "o1"}, {"query", "kettle"}, {"platform", "facebook"}, {"status", "searching"}};
    const Row rows[] = {
        {"purchase search", "POST", QStringLiteral("/commerce/rack/jot"), oneCard,
         [&] {
             delegate = delegateOverTheClient(shell);
             delegate->promptPurchaseSearch(QStringLiteral("kettle"), QStringLiteral("toolbar"), 0);
         }},
        {"reminder of a card not listed yet", "POST", QStringLiteral("/commerce/restock/poll"), noCards,
         [&] {
             handler = restockHandler();
             auto center = std::make_shared<FakeUserNotificationCenter>();
             center->setDelegate(handler);
             // A click on the reminder itself. Its id is in no card list, and the poll's reply is
             // empty too, so the handler has to ask the engine before it could open a sheet or the
             // drawer.
             center->respond({QStringLiteral("n"),
                              QString::fromLatin1(UserNotificationResponse::kDefaultActionIdentifier),
                              {{"restock_suggestion_id", "s-missing"}}});
         }},
        {"ask card dismissed",
         "POST",
         QStringLiteral("/dismiss/a1"),
         {},
         [&] { client->dismissCard(asked, EngineClient::kDismissFailed); }},
        {"ask card marked done", "POST", QStringLiteral("/interaction"), {}, [&] { client->markAskCardDone(asked); }},
        {"seller search", "POST", QStringLiteral("/commerce/outreach"), outreach,
         [&] { client->startOutreach(QStringLiteral("kettle"), QStringLiteral("facebook"), std::nullopt, {}); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startConnected();
        server.setDefaultReply(Reply::json(200, noCards));
        answerInAnotherAccount(row.method, row.path, row.reply);
        alerts.fake->shown.clear();
        opened.clear();
        CapturingLog log;
        // Hits are compared with the count before the action, so requests made while connecting or
        // in an earlier row do not satisfy the wait.
        const int before = server.hits(row.method, EngineClient::apiPath(row.path).toUtf8());

        row.act();
        ASSERT_TRUE(
            waitUntil([&] { return server.hits(row.method, EngineClient::apiPath(row.path).toUtf8()) == before + 1; }));
        // The predicate is never true, so this always spends the full 200 ms. A counted hit shows
        // that the request arrived, not that its reply was handled, and the checks below are all
        // for absence: made at once, they would pass without testing anything.
        waitUntil([] { return false; }, std::chrono::milliseconds(200)); // the reply's delivery and its tasks

        EXPECT_TRUE(alerts.fake->shown.isEmpty()) << "no alert";
        EXPECT_EQ(client->askActionError(), std::nullopt) << "no message";
        EXPECT_EQ(client->outreachActionError(), std::nullopt) << "no message";
        EXPECT_TRUE(opened.isEmpty()) << opened.join(", ").toStdString();
        EXPECT_TRUE(windows.buyer->opened.isEmpty());
        EXPECT_TRUE(windows.basket->shown.isEmpty());
        EXPECT_FALSE(log.contains(QStringLiteral("failed"))) << log.messages().join('\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral(" error: "))) << log.messages().join('\n').toStdString();
        // The delegate and the handler go before the client, because both reach it through the
        // callbacks given to them.
        delegate.reset();
        handler.reset();
        client.reset();
    }
}

} // namespace
} // namespace orvane
