// Who ends an approved run, who tells it, and what the next start tells: the order watcher, the ledger, the purchase
// block and the buyer window together on one timeline (RunOwnerFixture), through the ways a run the servers stop
// showing can end. Each row names what it proves; for each, what the window shows, the notifications posted, the
// "told" requests the servers heard, and what a second start over the same disk tells.

#include "RunOwnerTable.h"

#include <gtest/gtest.h>

namespace orvane::testing {

// Builds the scenarios that drive an approved run from its approval to its end on a simulated
// timeline, and then checks who was told. A row's script sets what the servers and Link answer,
// moves the clock, and checks states on the way that are gone by the end. The test body then
// compares the window, the notifications and the "told" requests with the row, starts the process
// again over the same disk and compares once more. Order matters inside a script, since answers
// take effect only as time passes after they are set.
std::vector<RunOwnerRow> RunOwnerTable::rows()
{
    // After the name and the script, a row lists in order: texts the window must contain, the
    // drawer line, notifications, "told" requests, and then for the next start its notifications,
    // its "told" requests and the card line. The values are positional, so an empty pair of braces
    // still holds a place. An empty drawer line is not checked, while an empty list or an empty
    // next card line means that nothing may be there.
    return {
        {"Case0_ALostRunEndsOnItsOwnClockWhileAnotherRunIsUntold",
         [](RunOwnerTable& t) {
             // Another run of this computer, told here, whose "told" the servers never took.
             ASSERT_TRUE(
                 t.ledger->approved(t.user(), kOwnerOtherRun, QStringLiteral("s2"), t.electraTerms(), t.nowMs()));
             // The other run already has its order and is told in the ledger below, so only the
             // request to the servers is still open. It must not hold up the end of the lost run.
             t.ledger->placed(t.user(), kOwnerOtherRun,
                              {QStringLiteral("B1"), QStringLiteral("9.00"), QStringLiteral("USD")}, t.nowMs());
             // The servers go on listing the other run as untold, because its request keeps
             // failing. It is heard twice here, which is why the row expects it two times beside
             // one request for the lost run. The next start, where requests succeed again, sends
             // it once more.
             t.servers.untold = {kOwnerOtherRun};
             t.servers.toldFails = {kOwnerOtherRun};
             t.ledger->told(t.user(), kOwnerOtherRun, ExecutorOrderRecord::State::placed);
             t.approvedRun(false);
             t.openWindow();
             t.lose();
             t.endsAfterTheWait();
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnerOtherRun, kOwnerOtherRun, kOwnedRun},
         {},
         {kOwnerOtherRun},
         {}},
        {"Case1_WindowOpenWhenTheWaitEndsThenTheOrderShowsItIsShownAndToldOnce",
         [](RunOwnerTable& t) {
             // The window stays open from before the loss until after the order is found, so it
             // shows both ends itself and no notification is expected.
             t.approvedRun(false);
             t.openWindow();
             t.lose();
             t.endsAfterTheWait();
             EXPECT_TRUE(t.says(kOwnerNoOrderKnownWords));
             // The order enters the history only after the run has ended with no order known, so
             // the watcher has to go on looking past that end. The late order replaces the earlier
             // words and adds no second "told" request: the row expects one.
             t.servers.history = {orderInHistory(kOwnedRun, 48.10)};
             ASSERT_TRUE(t.passUntil(20min, [&t] { return t.placed(); })) << "the order was not found";
             EXPECT_FALSE(t.buyOffered()) << "no second purchase of what was ordered";
             EXPECT_FALSE(t.says(kOwnerNoOrderKnownWords));
         },
         {QStringLiteral("Ordered from the store · #A1"), QStringLiteral("$48.10")},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {},
         {kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case2_AnEndTheWindowShowsIsToldByItAloneAndHeardOnce",
         [](RunOwnerTable& t) {
             t.approvedRun(false);
             t.openWindow();
             t.lose();
             t.endsAfterTheWait();
             // Two more hours of polling after the end bring out a repeated notification or "told"
             // request, if there were one. The row allows no notification and a single request.
             t.pass(2h);
             EXPECT_TRUE(t.kept()->seen);
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case3_AnOrderWhoseAmountDoesntReadIsToldWithoutTheLimit",
         [](RunOwnerTable& t) {
             // Notifications are off in this process: the next start tells it.
             t.center->setAuthorizationStatus(UserNotificationAuthorizationStatus::denied);
             // With notifications denied and no window open, nobody can learn of the order in this
             // process. That is why the row expects no notification and no request here, and both
             // at the next start.
             t.approvedRun(false);
             // The history names the order but gives no amount. The kept total must then stay
             // empty, and the line reads "Ordered Jan 1" rather than borrowing the approved limit,
             // the $50 that Case9c shows while waiting.
             t.servers.history = {orderInHistory(kOwnedRun, std::nullopt)};
             t.lose();
             ASSERT_TRUE(t.passUntil(5min, [&t] { return t.placed(); }));
             EXPECT_TRUE(t.kept()->total.isEmpty());
             // Allowed again only after the order was taken. No time passes between this and the
             // checks of this process, so the notification falls to the next start.
             t.center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
         },
         {},
         QStringLiteral("Ordered Jan 1"),
         {},
         {},
         {kOwnerOrderedNoAmount},
         {kOwnedRun},
         QStringLiteral("Ordered Jan 1")},
        {"Case4_ARunLinkLetGoIsShownReleasedNeverApproved",
         [](RunOwnerTable& t) {
             // Link's word is set before the run is approved, so it is there when the watcher
             // asks. A release proves that nothing could be paid, and this is why the run ends
             // with "nothing bought" instead of "no order known".
             t.linkSays = std::optional(LinkSpendStatus::released);
             t.approvedRun(true);
             t.openWindow();
             t.lose();
             // The release is taken within a minute, long before the run ends. The checks that
             // follow therefore describe a run that is still open: Link is already free and the
             // card says nothing was ordered, but the wait goes on.
             ASSERT_TRUE(t.passUntil(1min, [&t] { return t.kept()->linkReleased; })) << "Link's word was not taken";
             EXPECT_TRUE(t.says(kOwnerNotSeenWords));
             EXPECT_EQ(t.cardLine(), QStringLiteral("Not approved in Link · nothing ordered"));
             EXPECT_EQ(t.surface->earlierOrder()->againTitle(), QStringLiteral("Buy"));
             // The question must not quote a limit, since no amount was approved in Link for this
             // run.
             EXPECT_FALSE(
                 t.surface->earlierOrder()->buyAgainQuestion(QLocale::c(), QTimeZone::utc()).contains("up to"));
             EXPECT_FALSE(t.otherPurchaseSays()) << "Link is free for other purchases";
             t.endsAfterTheWait();
         },
         {kOwnerNothingBought},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case5_ALinkWordThatSaysNothingForSureKeepsLinkHeldWithTrueWords",
         [](RunOwnerTable& t) {
             // An empty answer is still an answer, one that settles nothing. It differs from
             // leaving linkSays alone, as Case8 does, where the question stays in linkQuestions
             // until the script answers it.
             t.linkSays = std::optional<LinkSpendStatus>();
             t.approvedRun(true);
             t.openWindow();
             t.lose();
             t.pass(1min);
             EXPECT_TRUE(t.kept()->awaitingLink);
             // Link stays held by this run, so another purchase has to be given a reason. The text
             // is checked by its beginning, and must speak of checking rather than claim an
             // approval or a refusal.
             const std::optional<QString> other = t.otherPurchaseSays();
             ASSERT_TRUE(other);
             EXPECT_TRUE(other->startsWith(QStringLiteral("Nembry is checking on your purchase of Electra")))
                 << other->toStdString();
             t.endsAfterTheWait();
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case6_WithoutAPurchaseKeyTheRunStillEndsAfterTheWaitSaidOnce",
         [](RunOwnerTable& t) {
             // No window is opened in this row, so the end can reach the user only by
             // notification. The two hours after it show that it is said once.
             t.askUntoldAsTheComputerDoes = true;
             t.approvedRun(false);
             t.lose();
             t.endsAfterTheWait();
             t.pass(2h);
         },
         {},
         {},
         {kOwnerNoOrderKnown},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case7_SlowAnswersInsideTheirTimeOutsDontRestartTheWait",
         [](RunOwnerTable& t) {
             // Slow answers make the asks overlap more of the timeline, but the end must come as
             // it does with quick ones. The expectations are those of Case2.
             t.servers.statusTakes = 2500ms;
             t.servers.historyTakes = 3s;
             t.servers.untoldTakes = 3s;
             t.approvedRun(false);
             t.openWindow();
             t.lose();
             t.endsAfterTheWait();
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case8_ALinkQuestionCutBySignOutIsAskedAgainAfterSigningIn",
         [](RunOwnerTable& t) {
             // linkSays is left unset on purpose: the question stays unanswered in linkQuestions,
             // so the sign-out can fall between asking and answering.
             t.approvedRun(true);
             t.openWindow();
             t.lose();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return t.linkQuestions.size() == 1; }));
             t.signOut();
             t.client->loadAuthState();
             // A minute passes while signed out, so the watcher lives through the signed-out
             // state. Case14 covers the same cut without this gap.
             t.pass(1min);
             // The runner drops the answer of a question whose user left.
             t.linkQuestions.clear();
             t.signInAs(kUser);
             t.client->loadAuthState();
             // The watcher has to ask anew after the sign-in. If it still counted the dropped
             // question as on its way, the list would stay empty and the run would wait for an
             // answer that cannot come.
             t.watcher->resume();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return !t.linkQuestions.isEmpty(); })) << "Link was not asked again";
             // Takes the held callback off the list and calls it with Link's answer, as the runner
             // would.
             t.linkQuestions.takeFirst()(LinkSpendStatus::released);
             EXPECT_TRUE(t.kept()->linkReleased);
             t.endsAfterTheWait();
         },
         {kOwnerNothingBought},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case9a_APreparingRunNothingWasApprovedForEndsSayingNothingWasBought",
         [](RunOwnerTable& t) {
             // No run is approved in this row, so the ledger keeps nothing of it. This explains
             // why no "told" request is expected although the window shows an end.
             t.openWindow();
             // Bought through Link by the shopping agent, whose checkout is still being prepared.
             t.purchase()->setOverride(QStringLiteral("local_executor"));
             // The block is put straight into the state of a run whose cart is still being
             // prepared. Nothing was approved at that step, so the purchase can be freed within
             // seconds instead of after the long wait.
             PurchaseBlockModel& block = t.purchase()->block();
             block.setCurrentRunID(QStringLiteral("prep-run"));
             block.setLastRunStep(
                 runStep(QStringLiteral("prep-run"), QStringLiteral("running"), QStringLiteral("cart_preparing")));
             t.pass(10s);
             EXPECT_FALSE(t.purchase()->isBusy()) << "free again at once";
             EXPECT_FALSE(t.says(QStringLiteral("Check your email")));
         },
         {kOwnerNothingBought},
         {},
         {},
         {},
         {},
         {},
         {}},
        {"Case9b_AnOrderFoundWhileNoOrderKnownIsBeingDeliveredIsTold",
         [](RunOwnerTable& t) {
             // Keeps the completion of a delivery back, so the script decides when the first
             // notification counts as delivered. The order can then arrive while that delivery is
             // still open.
             auto held = std::make_shared<HeldDelivery>(t.center);
             t.notifications = held;
             t.approvedRun(false);
             t.lose();
             t.endsAfterTheWait();
             ASSERT_TRUE(held->held) << "the end's notification is on its way";
             t.servers.history = {orderInHistory(kOwnedRun, 48.10)};
             ASSERT_TRUE(t.passUntil(20min, [&t] { return t.placed(); }));
             // The order is known but the older delivery has not finished. When it does finish, it
             // must not mark the order as told too, because it carried only the words that no
             // order is known.
             t.pass(10s);
             // std::exchange empties the slot before the callback runs, so a delivery held during
             // that call is not wiped out afterwards.
             std::exchange(held->held, {})();
             t.pass(10s);
             EXPECT_TRUE(t.kept()->notified) << "the order was told";
             EXPECT_EQ(t.kept()->state, ExecutorOrderRecord::State::placed);
         },
         {},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {kOwnerNoOrderKnown, kOwnerOrderedWithPrice},
         {kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case9c_ApproveOrDeclineDoesntComeBackWhileTheUntoldListNamesTheUnseenRun",
         [](RunOwnerTable& t) {
             t.linkSays = std::optional<LinkSpendStatus>();
             t.approvedRun(true);
             // As long as the servers list the run as untold they still know of it, so its missing
             // status is no reason to end it. With no end there is no "told" request, and the card
             // still reads as waiting after the next start.
             t.servers.untold = {kOwnedRun};
             t.openWindow();
             t.lose();
             t.pass(1min);
             // The check runs repeatedly while the half hour passes, since the wrong words might
             // show only for a moment between two polls. It also fails when there are no words at
             // all, because Link must stay held.
             t.pass(30min, [&t] {
                 const std::optional<QString> other = t.otherPurchaseSays();
                 EXPECT_TRUE(other && !other->contains(kOwnerApproveOrDecline))
                     << other.value_or("nothing").toStdString();
             });
             EXPECT_EQ(t.kept()->state, ExecutorOrderRecord::State::running) << "not ended while the servers list it";
         },
         {kOwnerNotSeenWords},
         QStringLiteral("Waiting for Link · $50"),
         {},
         {},
         {},
         {},
         QStringLiteral("Waiting for Link · $50")},
        {"Case10_ASheetClosedBeforeTheEndsTellsThemByNotificationOnce",
         [](RunOwnerTable& t) {
             t.approvedRun(false);
             t.openWindow();
             // Esc: the purchase lives on behind the window, nobody sees it.
             t.closeSheet();
             // The run is lost after the sheet was closed. The purchase model behind the window
             // still reaches the end, but that must not count as seen, so a notification has to
             // tell it.
             t.lose();
             t.endsAfterTheWait();
             t.pass(1min);
             EXPECT_EQ(t.notified(), QStringList{kOwnerNoOrderKnown}) << "the end nobody saw is told";
             // A second, different end for the same run: the order is news even after "no order
             // known" was notified. Two notifications are expected, but one "told" request.
             t.servers.history = {orderInHistory(kOwnedRun, 48.10)};
             ASSERT_TRUE(t.passUntil(20min, [&t] { return t.placed(); })) << "the order was not found";
             t.pass(1min);
         },
         {},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {kOwnerNoOrderKnown, kOwnerOrderedWithPrice},
         {kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case11_LinkNotFindingTheRequestFreesLinkButSaysNothingOfAnOrder",
         [](RunOwnerTable& t) {
             // The agent's word when the servers answer its question with their 404: Link's request is out of reach.
             t.linkSays = LinkSpendRequestRunner::spendStatus(QStringLiteral("not_found"));
             // This answer sits between Case4 and Case5. Link is freed as after a release, but
             // linkReleased stays false, so the run ends with "no order known" and not with
             // "nothing bought".
             t.approvedRun(true);
             t.openWindow();
             t.lose();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return !t.kept()->awaitingLink; })) << "Link was not freed";
             EXPECT_FALSE(t.kept()->linkReleased) << "not_found is no word that Link didn't approve";
             EXPECT_FALSE(t.otherPurchaseSays()) << "Link is free for other purchases";
             // Nor that it approved: every place that names the purchase says it is being checked on, for the whole
             // wait.
             t.saysItIsBeingCheckedOn();
             // The check is handed in to run during the wait as well, so the words are tested
             // along the way and not only before and after it.
             t.endsAfterTheWait([&t] { t.saysItIsBeingCheckedOn(); });
             EXPECT_TRUE(t.says(kOwnerNoOrderKnownWords));
             EXPECT_FALSE(t.says(kOwnerNothingBought));
             // The agent had placed it: it shows late, and is told.
             t.servers.history = {orderInHistory(kOwnedRun, 48.10)};
             ASSERT_TRUE(t.passUntil(20min, [&t] { return t.placed(); })) << "the late order was not taken";
         },
         {QStringLiteral("Ordered from the store · #A1")},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {},
         {kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case12_ABlockThatMayHideAnOrderIsNotEndedByTheWindow",
         [](RunOwnerTable& t) {
             // The run is not lost here: the servers go on answering, and what they answer is the
             // question. The safety status alone tells that the order was pressed, as the block
             // carries no codes.
             t.approvedRun(false);
             // Blocked with no codes, the order button already pressed: an order may exist.
             t.servers.statuses.insert(kOwnedRun,
                                       QJsonObject{{"state", "blocked"}, {"safety_status", "order_pressed"}});
             t.openWindow();
             t.pass(1min);
             EXPECT_EQ(t.kept()->state, ExecutorOrderRecord::State::running);
             EXPECT_FALSE(t.buyOffered()) << "Buy offered while an order may exist";
             EXPECT_FALSE(t.says(QStringLiteral("didn't go through")));
             // Inserting under the same run replaces the blocked status, so the next ask finds the
             // order. If the window had ended the run on the block, this order would come too late
             // and Buy would have been offered meanwhile.
             t.servers.statuses.insert(
                 kOwnedRun, QJsonObject{{"state", "order_placed"},
                                        {"safety_status", "order_placed"},
                                        {"executor_order",
                                         QJsonObject{{"order_id", "A1"}, {"total", "48.10"}, {"currency", "USD"}}}});
             ASSERT_TRUE(t.passUntil(5min, [&t] { return t.placed(); })) << "the order was never taken";
             t.pass(10s);
             EXPECT_FALSE(t.buyOffered()) << "no second purchase of what was ordered";
             EXPECT_FALSE(t.says(QStringLiteral("didn't go through")));
         },
         {},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {},
         {kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case13_AFailedAskBetweenTwo404sDoesntRestartTheWait",
         [](RunOwnerTable& t) {
             // The status asks alternate between "not found" and plain failures. A failure says
             // nothing about the run, so it must neither count as the run being back nor start the
             // wait from the beginning.
             t.servers.lostStatusFlaps = true;
             t.approvedRun(false);
             t.openWindow();
             t.lose();
             t.endsAfterTheWait();
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case16_AConfirmationBlockedWithNoCodesAfterTheOrderWasPressedIsNotEndedByTheWindow",
         [](RunOwnerTable& t) {
             t.approveAgainInTheWindow();
             // A failed assertion inside the helper leaves only the helper. Without this check the
             // script would go on to answer a confirmation that was not made.
             if (::testing::Test::HasFatalFailure())
                 return;
             // The answer is blocked yet not settled, with no blocker to show and nothing asked of
             // the user. Only the safety status says that an order may exist, and that must
             // outweigh the block.
             t.confirmAnswered(QJsonObject{{"run_id", kOwnedRun},
                                           {"state", "blocked"},
                                           {"step_key", "confirm"},
                                           {"message", ""},
                                           {"safety_status", "order_pressed"},
                                           {"requires_user", false},
                                           {"settled", false},
                                           {"blockers", QJsonArray{}}});
             t.stillOpen();
             // Checked at once and again after a minute, since the block could be misread either
             // when the answer arrives or at a later poll.
             t.pass(1min);
             t.stillOpen();
             t.theOrderShowsLater();
         },
         {QStringLiteral("· #A1"), QStringLiteral("$48.10")},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {},
         // The end of the approval that never arrived, shown, and then the order of the approval made again.
         {kOwnedRun, kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case17_LinksSpendBlockedWithNoCodesIsNotEndedByTheWindow",
         [](RunOwnerTable& t) {
             t.approveAgainInTheWindow();
             if (::testing::Test::HasFatalFailure())
                 return;
             // Link asks the user: the spend request runs, and ends blocked with no codes.
             t.confirmAnswered(QJsonObject{{"run_id", kOwnedRun},
                                           {"state", "waiting_for_user"},
                                           {"step_key", "confirm"},
                                           {"message", ""},
                                           {"safety_status", "payment_approval_pending"},
                                           {"requires_user", true},
                                           {"settled", false},
                                           {"blockers", QJsonArray{"payment_approval_pending"}}});
             // The pending payment approval must lead to exactly one Link request. The script
             // needs that call, because the next step takes its completion from the list.
             ASSERT_EQ(t.linkSpend.calls->size(), 1) << "Link was not asked";
             // Link's request ends blocked with no codes to explain it. Unlike Case16, the unclear
             // block comes from the spend request and not from the confirmation, but the purchase
             // must stay open just the same.
             t.linkSpend.calls->takeFirst().completion(
                 LinkSpendResult{QStringLiteral("blocked"), false, QStringList()});
             t.stillOpen();
             t.pass(1min);
             t.stillOpen();
             t.theOrderShowsLater();
         },
         {QStringLiteral("· #A1"), QStringLiteral("$48.10")},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {},
         // The end of the approval that never arrived, shown, and then the order of the approval made again.
         {kOwnedRun, kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case18_APurchaseSheetClosedWithItsTitleBarButtonTellsTheEndByNotificationOnce",
         [](RunOwnerTable& t) {
             t.approvedRun(false);
             // The kettle's purchase sheet, its purchase the kept run, as its approval there left it.
             CommercePurchaseSheetController::Dependencies deps;
             // The model is joined to the watcher here, before ownership passes to the controller.
             // The lambda holds the fixture by reference, which works because the controller lives
             // only inside this script.
             deps.makeModel = [&t](const Suggestion& suggestion) {
                 std::unique_ptr<CommercePurchaseSheetModel> sheet = t.makeModel<CommercePurchaseSheetModel>(
                     suggestion.id);
                 t.followedByTheWatcher(*sheet);
                 return sheet;
             };
             CommercePurchaseSheetController sheets(deps);
             sheets.show(suggestionS1(), QStringLiteral("card"),
                         CommercePurchaseSheetController::Prepared{intentRecord(), t.withPicks});
             ASSERT_TRUE(sheets.model());
             // The sheet picks up the run as the ledger keeps it, so sheet and watcher speak of
             // the same run when the servers lose it.
             sheets.model()->resumeApprovedRun(*t.kept());
             t.pass(1min);
             // Closed with the window's own button: hidden, kept until the next sheet opens.
             ASSERT_TRUE(sheets.window()->close());
             ASSERT_FALSE(sheets.window()->isVisible());
             t.lose();
             t.endsAfterTheWait();
             t.pass(1min);
             ASSERT_TRUE(sheets.model()) << "the hidden sheet's purchase lives on";
         },
         {},
         {},
         {kOwnerNoOrderKnown},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case19_AnEndShownBehindAClosedSheetIsToldWhenTheSheetOpensOnItAgain",
         [](RunOwnerTable& t) {
             // Notifications are off: the end the closed sheet came to show reaches nobody.
             t.center->setAuthorizationStatus(UserNotificationAuthorizationStatus::denied);
             t.approvedRun(false);
             t.openWindow();
             t.closeSheet();
             t.lose();
             t.endsAfterTheWait();
             t.pass(1min);
             // The end is kept, but it was neither seen nor notified, so the servers must not have
             // heard "told" either. Telling them now would lose the end for the user.
             EXPECT_FALSE(t.kept()->told()) << "nobody was told yet";
             EXPECT_TRUE(t.servers.told.isEmpty());
             // The user opens the pick again: its sheet shows the end, which tells it.
             t.surface->openBuySheet(pickOf(t.withPicks, kElectra));
             t.pass(10s);
             EXPECT_TRUE(t.says(kOwnerNoOrderKnownWords)) << t.shown().join(" | ").toStdString();
             EXPECT_TRUE(t.kept()->seen);
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case15_AWindowOpenedOnARunLinkLetGoShowsItUnseenNeverQueued",
         [](RunOwnerTable& t) {
             t.linkSays = std::optional(LinkSpendStatus::released);
             t.approvedRun(true);
             // The run is lost and released before any window exists, so the window has no live
             // state of its own to start from. It must not fall back to the words of a run that is
             // checking out.
             t.lose();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return t.kept()->linkReleased; }));
             // Opened before any answer of the servers: shown as the ledger keeps it.
             t.openWindow();
             EXPECT_FALSE(t.says(QStringLiteral("checking out in Chrome")));
             EXPECT_TRUE(t.says(kOwnerNotSeenWords));
             t.endsAfterTheWait();
         },
         {kOwnerNothingBought},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case14_ALinkQuestionCutBySignOutBetweenTwoPollsIsAskedAgain",
         [](RunOwnerTable& t) {
             t.approvedRun(true);
             t.openWindow();
             t.lose();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return t.linkQuestions.size() == 1; }));
             // Out and in again before the watcher's next poll; the runner drops the answer of the user who left.
             t.signOut();
             t.client->loadAuthState();
             t.signInAs(kUser);
             t.client->loadAuthState();
             t.linkQuestions.clear();
             t.watcher->resume();
             ASSERT_TRUE(t.passUntil(10min, [&t] { return !t.linkQuestions.isEmpty(); })) << "Link was not asked again";
             t.linkQuestions.takeFirst()(LinkSpendStatus::released);
             EXPECT_TRUE(t.kept()->linkReleased);
             t.endsAfterTheWait();
         },
         {kOwnerNothingBought},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
    };
}

TEST_P(RunOwnerTable, EachEndIsKeptByTheWatcherShownByTheWindowAndToldOnce)
{
    // The script's assertions return only from the script, so the check after it stops the test
    // before it compares results of a timeline that broke off.
    const RunOwnerRow& row = GetParam();
    row.play(*this);
    ASSERT_FALSE(HasFatalFailure());
    for (const QString& part : row.windowSays)
        EXPECT_TRUE(says(part)) << part.toStdString() << " not in: " << shown().join(" | ").toStdString();
    // An empty line in a row means "not checked" here, unlike the card line after the next start,
    // which is compared even when empty.
    if (!row.cardLine.isEmpty()) {
        EXPECT_EQ(drawerLine(), row.cardLine);
    }
    // Only the posted notifications are sorted, not the row's, so a row must list its own in
    // sorted order. Duplicates survive the sorting, so a notification posted twice fails the
    // comparison.
    QStringList notifiedHere = notified();
    notifiedHere.sort();
    EXPECT_EQ(notifiedHere, row.notified);
    // Both sides are sorted here, so the order of requests does not matter but their number does:
    // Case0 needs three, two of them for the same run.
    QStringList toldHere = servers.told;
    toldHere.sort();
    QStringList expectedTold = row.told;
    expectedTold.sort();
    EXPECT_EQ(toldHere, expectedTold);

    // The next start, over the same disk.
    const qsizetype notifiedBefore = notified().size();
    const qsizetype toldBefore = servers.told.size();
    // What a script broke is put right before the new process begins: "told" requests succeed,
    // deliveries go straight to the center again after Case9b, and notifications are allowed again
    // after Case19.
    servers.toldFails.clear();
    notifications = center;
    center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
    startProcess();
    pass(20min);
    EXPECT_EQ(notified().mid(notifiedBefore), row.nextNotified);
    EXPECT_EQ(servers.told.mid(toldBefore), row.nextTold);
    // The window opens only after the notifications and requests were compared. Opened earlier, it
    // could show an end itself and hide that the start had failed to tell it.
    openWindow();
    EXPECT_EQ(cardLine(), row.nextCardLine);
}

// The leading colons are needed: inside orvane::testing a plain "testing" would name this
// namespace and not GoogleTest's.
INSTANTIATE_TEST_SUITE_P(RunOwner, RunOwnerTable, ::testing::ValuesIn(RunOwnerTable::rows()),
                         [](const ::testing::TestParamInfo<RunOwnerRow>& info) {
                             // GoogleTest needs these names to be unique and made of letters,
                             // digits and underscores, so a new row's name has to keep to that.
                             return std::string(info.param.name);
                         });

} // namespace orvane::testing
