/*
 * Follows a purchase search from promptPurchaseSearch to the window or alert it ends in. The
 * delegate checks the text, the sign-in and the connection, retrying on the scheduler while the
 * server is unreachable, and then sends a jot that the fake shell stores together with its
 * completion. The tests call that completion themselves with cards or an error, and the number of
 * cards decides whether nothing, the buyer or the basket opens. Two further tests replace fakes
 * with real parts: the basket sheet's own window, and the shared engine client behind the live
 * dismiss hook.
 */
#include "engine/EngineClient.h"
#include "sheets/BasketPurchaseSheetController.h"
#include "shell/AppDelegate.h"
#include "shell/ShellServices.h"

#include "CapturingLog.h"
#include "FakeAlertPresenter.h"
#include "FakePurchaseWindows.h"
#include "LaunchTestSupport.h"
#include "LiveBasketSheets.h"
#include "engine/Suggestion.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QString kSource = QStringLiteral("toolbar");

// The group and the URL are built from the id, so a field seen later in a window can be traced to
// its card: "s2" gives "group-s2". Text and query are passed separately so a test can tell which
// of them was used.
RackCard card(const QString& id, const QString& text, const QString& query)
{
    RackCard c;
    c.suggestionId = id;
    c.groupId = QStringLiteral("group-") + id;
    c.text = text;
    c.productQuery = query;
    c.quantity = 2;
    c.brand = QStringLiteral("Acme");
    c.url = QStringLiteral("https://shop.example/") + id;
    return c;
}

// The engine, the scheduler, the alerts and the analytics capture are fakes.
struct PurchaseSearch : ::testing::Test {
    PurchaseSearch() { delegate = shell.makeDelegate(); }

    // Checks the parts common to the alerts while collecting their texts, so comparing the
    // returned list also covers style, title and button count. Texts come in the order the alerts
    // were shown.
    QStringList alertTexts() const
    {
        QStringList texts;
        for (const Alert& alert : alerts.fake->shown) {
            // Every alert of the search: informational, titled, one default button.
            EXPECT_EQ(alert.style, Alert::Style::informational);
            EXPECT_EQ(alert.messageText, QStringLiteral("Buy with Nembry"));
            EXPECT_EQ(alert.buttons.size(), 1);
            texts << alert.informativeText;
        }
        return texts;
    }

    TracedShell shell;
    FakeAlertPresenter::Installed alerts;
    FakePurchaseWindows::Installed windows;
    // Declared last, so it is destroyed first, while the shell and the installed fakes it works
    // with still exist.
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(PurchaseSearch, EmptyTextAndSignedOutEachEndInTheirAlert)
{
    // Empty text ends in its own alert while the shell is still signed in, so the two alerts below
    // come from two separate checks, in this order.
    delegate->promptPurchaseSearch(QString(), kSource, 0);
    shell.authenticated = false;
    delegate->promptPurchaseSearch(QStringLiteral("milk"), kSource, 0);

    EXPECT_EQ(alertTexts(), (QStringList{QStringLiteral("Type what you want to buy, e.g. “airpods pro 2”."),
                                         QStringLiteral("Sign in to Nembry from its tray icon first.")}));
    // Both checks come before any sending: no jot leaves and no opened event is counted.
    EXPECT_TRUE(shell.jots.isEmpty());
    EXPECT_TRUE(shell.analyticsEvents.isEmpty());
}

TEST_F(PurchaseSearch, UnreachableServerIsTriedFourMoreTimesThenAlerts)
{
    shell.connected = false;
    delegate->promptPurchaseSearch(QStringLiteral("milk"), kSource, 0);

    // Tries at 0, 1.5, 3, 4.5 s; the fifth, at 6 s, gives up.
    for (int step = 1; step <= 3; ++step) {
        shell.scheduler->advance(1500ms);
        EXPECT_TRUE(alerts.fake->shown.isEmpty()) << step;
    }
    // The loop has reached 4.5 s, so this stops at 5.999 s, one millisecond before the last try.
    // The alert must come with the next millisecond and not earlier.
    shell.scheduler->advance(1499ms);
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
    shell.scheduler->advance(1ms);
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Nembry can’t reach the server right now.")});
    // Giving up leaves no timer behind, so no later try could send a jot or repeat the alert.
    EXPECT_EQ(shell.scheduler->pendingCount(), 0);
    EXPECT_TRUE(shell.jots.isEmpty());
}

TEST_F(PurchaseSearch, ConnectingDuringTheRetriesSendsOneJot)
{
    shell.connected = false;
    delegate->promptPurchaseSearch(QStringLiteral("milk"), kSource, 0);
    shell.scheduler->advance(1500ms);
    // The try at 1.5 s has just failed, so the one at 3 s is the first to find a connection. The
    // clock then runs on to 11.5 s, well past the 6 s limit, to show that success ended the
    // retries: a second jot or a late alert would be seen.
    shell.connected = true;
    shell.scheduler->advance(10s);

    ASSERT_EQ(shell.jots.size(), 1);
    // The jot carries "buy " before the typed text; the source passes through unchanged to both
    // the jot and the analytics event.
    EXPECT_EQ(shell.jots.first().text, QStringLiteral("buy milk"));
    EXPECT_EQ(shell.jots.first().source, kSource);
    const QList<QPair<QString, QVariantMap>> expected{
        {QStringLiteral("purchase_search_opened"), QVariantMap{{QStringLiteral("source"), kSource}}}};
    EXPECT_EQ(shell.analyticsEvents, expected);
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

TEST_F(PurchaseSearch, TheDelegateGoneStopsRetriesAndReplies)
{
    // Leaves two searches open at once: "milk" waiting for its next try and "tea" already sent and
    // waiting for its reply. Resetting the delegate must silence both.
    shell.connected = false;
    delegate->promptPurchaseSearch(QStringLiteral("milk"), kSource, 0);
    shell.connected = true;
    delegate->promptPurchaseSearch(QStringLiteral("tea"), kSource, 0);
    ASSERT_EQ(shell.jots.size(), 1);

    delegate.reset();
    shell.scheduler->advance(10s);
    // A single card would open the buyer if the delegate were alive. The stored completion
    // outlives it, so calling it now has to do nothing.
    shell.jots.first().completion(
        QList<RackCard>{card(QStringLiteral("s1"), QStringLiteral("Tea"), QStringLiteral("tea"))});

    EXPECT_EQ(shell.jots.size(), 1);
    EXPECT_TRUE(windows.buyer->opened.isEmpty());
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

TEST_F(PurchaseSearch, AFailedJotNamesTheTextAsTyped)
{
    CapturingLog log({QStringLiteral("none")});
    delegate->promptPurchaseSearch(QStringLiteral("Socks"), kSource, 0);
    ASSERT_EQ(shell.jots.size(), 1);
    // The reply is an error instead of a card list. The alert repeats "Socks" as typed, without
    // the "buy " prefix of the jot, while the error's description goes to the log only.
    shell.jots.first().completion(std::unexpected(RequestError(EngineAPIError::engineOffline())));

    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Couldn’t start a purchase search for “Socks”.")});
    EXPECT_TRUE(log.systemLines().contains(QStringLiteral("[Orvane] purchase search jot failed: ")
                                           + description(RequestError(EngineAPIError::engineOffline()))));
}

TEST_F(PurchaseSearch, CardsOfTheReplyChooseNothingTheBuyerOrTheBasket)
{
    const RackCard first = card(QStringLiteral("s1"), QStringLiteral("Oat milk"), QStringLiteral("oat milk 1l"));
    const RackCard second = card(QStringLiteral("s2"), QStringLiteral("Rye bread"), QStringLiteral("rye bread"));

    // Each round sends a new search and answers it with the first count cards. With 0 nothing
    // opens, with 1 the buyer does and with 2 the basket does, so the totals below are one window
    // of each kind.
    for (const int count : {0, 1, 2}) {
        const QList<RackCard> all{first, second};
        delegate->promptPurchaseSearch(QStringLiteral("milk"), kSource, 0);
        // Taking the jot out of the list means the next round's takeLast() finds the search just
        // sent.
        shell.jots.takeLast().completion(all.mid(0, count));
    }

    ASSERT_EQ(windows.buyer->opened.size(), 1);
    EXPECT_EQ(windows.buyer->opened.first().suggestion.id, QStringLiteral("s1"));
    EXPECT_EQ(windows.buyer->opened.first().query, QStringLiteral("milk")); // as typed, not "buy milk"
    EXPECT_EQ(windows.buyer->opened.first().source, kSource);

    ASSERT_EQ(windows.basket->shown.size(), 1);
    const auto& basket = windows.basket->shown.first();
    EXPECT_EQ(basket.title, QStringLiteral("2 things on your list"));
    ASSERT_EQ(basket.items.size(), 2);
    // The second item is checked so that a mapping which reused the first card for each line would
    // fail.
    const Suggestion& s = basket.items.at(1).suggestion;
    EXPECT_EQ(s.id, QStringLiteral("s2"));
    EXPECT_EQ(s.groupId, QStringLiteral("group-s2"));
    EXPECT_EQ(s.actionType, QStringLiteral("purchase_product"));
    EXPECT_EQ(s.targetApp, QStringLiteral("email"));
    EXPECT_EQ(s.text, QStringLiteral("Rye bread"));
    EXPECT_EQ(s.score, 1.0);
    // The lower-case words are the card's query behind a fixed tag; its text would read "Rye
    // bread".
    EXPECT_EQ(s.context, QStringLiteral("[RACK] rye bread"));
    EXPECT_EQ(s.type, QStringLiteral("suggestion"));
    for (const auto& absent :
         {s.searchUrl, s.personName, s.platform, s.ageDescription, s.dueDate, s.actionUrl, s.longevityTier})
        EXPECT_FALSE(absent.has_value());
    // The remaining optional times have to be empty as well: a rack card supplies none of them.
    EXPECT_FALSE(s.dueTs || s.createdAtMs || s.expiresAtMs);

    // Removing a line dismisses its own card.
    basket.items.at(1).remove();
    ASSERT_EQ(shell.dismissed.size(), 1);
    EXPECT_EQ(shell.dismissed.first().suggestionId, QStringLiteral("s2"));
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

// The purchase search reaches the basket sheet itself: its window opens with the reply's count.
TEST_F(PurchaseSearch, TwoCardsOpenTheBasketSheetsWindow)
{
    // Puts the real sheet controller in place of the fake basket, running on the shell's fake
    // scheduler.
    LiveBasketSheets baskets(shell.scheduler);
    const std::shared_ptr<BasketPurchaseSheetController>& sheet = baskets.controller;

    delegate->promptPurchaseSearch(QStringLiteral("milk"), kSource, 0);
    shell.jots.takeLast().completion(
        QList<RackCard>{card(QStringLiteral("s1"), QStringLiteral("Oat milk"), QStringLiteral("oat milk")),
                        card(QStringLiteral("s2"), QStringLiteral("Rye bread"), QStringLiteral("rye"))});
    ASSERT_NE(sheet->window(), nullptr);
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_EQ(sheet->window()->windowTitle(), QStringLiteral("2 things on your list"));
    ASSERT_EQ(sheet->model()->lines().size(), 2);
    // The sheet's lines keep the order of the reply and take over the suggestion ids, so the
    // second card is the second line.
    EXPECT_EQ(sheet->model()->lines().at(1)->id, QStringLiteral("s2"));
}

// The live hook takes the card off the shared client's list.
TEST(PurchaseSearchLive, DismissingARackCardReachesTheEngineClient)
{
    RackCard gone;
    gone.suggestionId = QStringLiteral("rack-live-1");
    RackCard kept;
    kept.suggestionId = QStringLiteral("rack-live-2");
    // The client is shared by the whole process, so its list is set here and emptied again at the
    // end to leave nothing for other tests.
    EngineClient::shared().setPendingRackCards({gone, kept});
    // Only the id is filled in on either card, so the right one goes by its suggestionId alone.
    ShellServices::live().dismissRackCard(gone);
    ASSERT_EQ(EngineClient::shared().pendingRackCards().size(), 1);
    EXPECT_EQ(EngineClient::shared().pendingRackCards().first().suggestionId, QStringLiteral("rack-live-2"));
    EngineClient::shared().setPendingRackCards({});
}

} // namespace
} // namespace orvane
