/*
 * Checks the service that announces a purchase link by notification and by text message. The
 * service reaches its fakes through getters on the fixture, so a test can swap the texting layer,
 * the notification centre or the account without building a new service. Texting answers come back
 * off the test's thread and the centre's answers as posted events, so tests wait or drain before
 * they read results, while the retry delay passes only when the fake scheduler is advanced. Three
 * paths are covered: a plain send with one retry, a delivery that checks conditions and remembers
 * keys, and a text the user asks for.
 */
#include "PurchaseLinkDeliveryFixture.h"

#include "QtPrinters.h"

#include <QSignalSpy>

namespace orvane {
namespace {

using namespace orvane::testing;
namespace PLD = PurchaseLinkDelivery;
using Kind = PLD::TextResult::Kind;
using Failure = TextingFailure::Kind;

const QString kPhone = QStringLiteral("+15550100199");
const QString kEmail = QStringLiteral("ada@home.example");
const QString kGoLink = QStringLiteral("https://go.example/p/abc");

// Meets every condition for both a notification and a text, so a table row can break one field and
// put the result down to it.
CommerceRunStepResponse stepReply()
{
    CommerceRunStepResponse run;
    run.runId = QStringLiteral("run-1");
    run.state = QStringLiteral("needs_user");
    run.openUrl = QStringLiteral("https://shop.example/checkout");
    run.goLink = kGoLink;
    // The same number as kPhone, written with spaces; the saved handle uses a third form, so a
    // match has to compare numbers and not strings.
    run.selfChatChannel = QStringLiteral("+1 555 010 0199");
    return run;
}

class DeliveryTest : public PurchaseLinkFixture {
public:
    // Kept in an optional by its users, which tells a callback that has not come from one that
    // reported code 0.
    struct Sent {
        int code = 0;
        bool succeeded = false;
    };

    // Also called by hand from a table that replaces the fakes, so it has to restore every setting
    // such a row may have changed.
    void SetUp() override
    {
        contacts->setMeCard({{kPhone}, {kEmail}});
        service->setEnabled(true, account);
        service->setHandle(QStringLiteral("(555) 010-0199"), account);
        messages->answer();
        // The phone is asked for on another thread and a new service first answers no, so a test
        // that started at once could find texting unavailable.
        ASSERT_TRUE(textingSettles(true));
    }

    // Gives back nothing if the callback has not come by the time waitUntil gives up.
    std::optional<Sent> sendAndWait(const QString& text, const QString& handle)
    {
        std::optional<Sent> sent;
        service->send(text, handle, [&sent](int code, bool ok) { sent = Sent{code, ok}; });
        waitUntil([&] { return sent.has_value(); });
        return sent;
    }

    // Delivers one reply and waits until its key is settled (sent, forgotten, or waiting for the retry).
    void deliver(const CommerceRunStepResponse& run, bool silent = false, const QString& key = QStringLiteral("s1"))
    {
        service->deliver(run, QStringLiteral("Milk at Corner Shop"), silent, key);
        // A waiting retry has to end the wait as well: its key stays pending until fake time
        // moves, and nothing here moves it.
        ASSERT_TRUE(waitUntil([&] { return !service->pendingKeys().contains(key) || scheduler->pendingCount() > 0; }));
        drain();
    }

    // Counts from the creation of the current centre, so a table that replaces the centre starts
    // again at zero.
    int posted() const { return int(center->requests().size()); }
};

// --- send ---

TEST_F(DeliveryTest, SendHandsTheHandleAndTextToTheTextingLayer)
{
    const auto sent = sendAndWait(QStringLiteral("Nembry purchase link: Milk\nhttps://go"), kPhone);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->code, 0);
    EXPECT_TRUE(sent->succeeded);
    EXPECT_EQ(messages->calls(), 1);
    EXPECT_EQ(messages->call(1), (FakeMessagesAutomation::Call{kPhone, "Nembry purchase link: Milk\nhttps://go"}));
}

// Only a refusal is retried, and only once. The other failures are reported straight away, after a
// single call or, with no texting layer, after none.
TEST_F(DeliveryTest, AFailureIsTriedOnceMoreAfterFiveSecondsUnlessNoPhoneOrNoAnswer)
{
    const struct {
        const char* name;
        std::optional<Failure> failure;
        bool hasLayer;
        int code;
        bool retried;
    } rows[] = {
        {"refused", Failure::refused, true, PLD::kSendFailed, true},
        {"no reachable phone", Failure::notAvailable, true, PLD::kNotAvailable, false},
        {"no answer", Failure::noAnswer, true, PLD::kNoAnswer, false},
        {"no layer", std::nullopt, false, PLD::kNotAvailable, false},
    };
    for (const auto& row : rows) {
        // A new fake for each row lets calls() start from zero; a null one stands for a system
        // with no texting layer.
        messages = row.hasLayer ? std::make_shared<FakeMessagesAutomation>() : nullptr;
        if (messages)
            messages->answer(row.failure);
        std::optional<Sent> sent;
        service->send(QStringLiteral("t"), kPhone, [&sent](int code, bool ok) { sent = Sent{code, ok}; });
        if (row.retried) {
            // The first failure arrives from another thread and only then is the retry queued.
            // Advancing the clock earlier would use up the five seconds before the timer exists.
            ASSERT_TRUE(waitUntil([&] { return scheduler->pendingCount() == 1; })) << row.name;
            // The caller hears nothing of the first failure; the callback waits for the outcome of
            // the second try.
            EXPECT_FALSE(sent) << row.name;
            // 4999 ms leaves the count at one call, and the next millisecond reaches 5000 and
            // starts the second.
            scheduler->advance(std::chrono::milliseconds(4999));
            EXPECT_EQ(messages->calls(), 1) << row.name;
            scheduler->advance(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(waitUntil([&] { return sent.has_value(); })) << row.name;
        EXPECT_EQ(sent->code, row.code) << row.name;
        EXPECT_FALSE(sent->succeeded) << row.name;
        if (messages) {
            EXPECT_EQ(messages->calls(), row.retried ? 2 : 1) << row.name;
        }
        // The second refusal must not queue a third try.
        EXPECT_EQ(scheduler->pendingCount(), 0) << row.name;
    }
}

TEST_F(DeliveryTest, SendsRunOneAtATimeInOrder)
{
    // The pause makes each call last long enough for an overlap to show: a second send that did
    // not wait would log "start 2" before "end 1".
    messages->pauseEachCall(std::chrono::milliseconds(200));
    QList<int> done;
    service->send(QStringLiteral("one"), QStringLiteral("h"), [&done](int, bool) { done << 1; });
    service->send(QStringLiteral("two"), QStringLiteral("h"), [&done](int, bool) { done << 2; });
    ASSERT_TRUE(waitUntil([&] { return done.size() == 2; }));
    EXPECT_EQ(done, QList<int>({1, 2}));
    EXPECT_EQ(messages->log(), QStringList({"start 1", "end 1", "start 2", "end 2"}));
    EXPECT_EQ(messages->call(2).text, QStringLiteral("two"));
}

// The first row meets every condition and each later one breaks exactly one, so a wrong result
// points at the condition in its name.
TEST_F(DeliveryTest, ATextIsOfferedOnlyWhenItCanGoOut)
{
    const struct {
        const char* name;
        bool enabled;
        QString handle;
        bool reachable;
        bool signedIn;
        bool canText;
    } rows[] = {
        {"all holds", true, "+1 555 010 0199", true, true, true},
        {"switch off", false, "+1 555 010 0199", true, true, false},
        {"an e-mail address", true, "ada@home.example", true, true, false},
        {"no handle", true, "  ", true, true, false},
        {"no phone in reach", true, "+1 555 010 0199", false, true, false},
        {"signed out", true, "+1 555 010 0199", true, false, false},
    };
    for (const auto& row : rows) {
        service->setEnabled(row.enabled, QStringLiteral("user-1"));
        service->setHandle(row.handle, QStringLiteral("user-1"));
        messages->reachable = row.reachable;
        // The service answers from what it last learned, so without this wait a row could be
        // judged by the reachability of the row before.
        ASSERT_TRUE(textingSettles(row.reachable)) << row.name;
        // Being signed out is expressed by the argument alone; the fixture's account and the
        // settings saved for it stay as they are.
        const std::optional<QString> who = row.signedIn ? std::optional<QString>("user-1") : std::nullopt;
        EXPECT_EQ(service->canText(who), row.canText) << row.name;
    }
    messages = nullptr;
    EXPECT_TRUE(textingSettles(false)) << "no texting layer";
}

TEST_F(DeliveryTest, ThePhoneIsAskedForOffTheGuiThreadAndAChangedAnswerIsAnnounced)
{
    service = makeService(); // one that has not asked yet
    // The fake was already asked during SetUp, so later counts are taken relative to this one.
    const int asked = messages->availabilityQuestions();
    QSignalSpy changed(service.get(), &PurchaseLinkDelivery::Service::textingAvailabilityChanged);
    // Must come before the first look, or the answer could arrive before the unanswered state has
    // been checked.
    messages->holdAvailability();
    // The question is out and unanswered: the service says what it knows, which is nothing, and asks only once.
    EXPECT_FALSE(service->textingAvailable());
    ASSERT_TRUE(waitUntil([&] { return messages->availabilityWaiting() == 1; }));
    EXPECT_FALSE(service->textingAvailable());
    EXPECT_EQ(messages->availabilityQuestions(), asked + 1) << "one question at a time";
    messages->releaseAvailability();
    ASSERT_TRUE(changed.wait(5000));
    // Going from unknown, reported as no, to yes is one change, however many looks were made
    // meanwhile.
    EXPECT_EQ(changed.count(), 1);
    // The look made while the question was out gets a question of its own, with no further look.
    EXPECT_TRUE(waitUntil([&] { return messages->availabilityQuestions() >= asked + 2; }));
    EXPECT_TRUE(service->textingAvailable());

    // The same answer again announces nothing; a phone going out of reach does.
    messages->reachable = false;
    ASSERT_TRUE(textingSettles(false));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(messages->askedOnGuiThread);
}

// --- deliver ---

TEST_F(DeliveryTest, DeliverChecksEveryConditionBeforeTexting)
{
    const struct {
        const char* name;
        // Gets the reply and the fixture, since a condition may lie in the reply, the saved
        // settings, the contacts or the phone.
        std::function<void(CommerceRunStepResponse&, DeliveryTest&)> change;
        bool silent;
        int notifications;
        int texts;
    } rows[] = {
        {"all holds", [](auto&, auto&) {}, false, 1, 1},
        {"no open_url", [](auto& run, auto&) { run.openUrl.reset(); }, false, 0, 0},
        {"protocol checkout", [](auto& run, auto&) { run.mechanism = "protocol_checkout"; }, false, 0, 0},
        {"silent", [](auto&, auto&) {}, true, 0, 1},
        {"texting off", [](auto&, auto& t) { t.service->setEnabled(false, t.account); }, false, 1, 0},
        {"no go_link", [](auto& run, auto&) { run.goLink = ""; }, false, 1, 0},
        {"no self_chat_channel", [](auto& run, auto&) { run.selfChatChannel.reset(); }, false, 1, 0},
        {"target not on the Me card", [](auto& run, auto&) { run.selfChatChannel = "+15550100200"; }, false, 1, 0},
        {"saved handle not on the Me card", [](auto&, auto& t) { t.service->setHandle("ada@work", t.account); }, false,
         1, 0},
        {"no saved handle", [](auto&, auto& t) { t.service->setHandle("", t.account); }, false, 1, 0},
        {"no Me card", [](auto&, auto& t) { t.contacts->meCardAnswer = std::unexpected(QString("none")); }, false, 1,
         0},
        // Texts go to phone numbers only, even when the address is the user's own.
        {"an e-mail address",
         [](auto& run, auto& t) {
             run.selfChatChannel = "Ada@Home.example";
             t.service->setHandle(kEmail, t.account);
         },
         false, 1, 0},
        {"no phone reachable", [](auto&, auto& t) { t.messages->reachable = false; }, false, 1, 0},
        {"the number written another way", [](auto& run, auto&) { run.selfChatChannel = "+1 (555) 010-0199"; }, false,
         1, 1},
    };
    for (const auto& row : rows) {
        // A new service has not yet texted "s1". With the old one, the first row's success would
        // keep the last row from sending its text.
        service = makeService();
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
        messages = std::make_shared<FakeMessagesAutomation>();
        // Puts back the Me card, the switch and the handle that earlier rows changed; it runs
        // before the row's own change, which would otherwise be overwritten.
        SetUp();
        CommerceRunStepResponse run = stepReply();
        row.change(run, *this);
        // Waits for whichever answer the row has set up, so the unreachable row is delivered only
        // once the service knows of it.
        ASSERT_TRUE(textingSettles(messages->reachable)) << row.name;
        deliver(run, row.silent);
        EXPECT_EQ(posted(), row.notifications) << row.name;
        EXPECT_EQ(messages->calls(), row.texts) << row.name;
        EXPECT_TRUE(service->pendingKeys().isEmpty()) << row.name;
        // A key that was not texted is not remembered: the next reply tries again.
        EXPECT_EQ(service->sentKeys().contains("s1"), row.texts == 1) << row.name;
    }
    // Looks at the last row, where the reply writes the number with +1 and the saved handle does
    // not: the text goes to the handle as the user saved it. The label ends the first line and the
    // link stands alone on the second.
    EXPECT_EQ(messages->call(1), (FakeMessagesAutomation::Call{
                                     "(555) 010-0199", "Nembry purchase link: Milk at Corner Shop\n" + kGoLink}));
}

TEST_F(DeliveryTest, AHandleChangedWhileTheMeCardIsReadIsNotTexted)
{
    contacts->holdMeCardReads();
    service->deliver(stepReply(), QStringLiteral("Milk"), true, QStringLiteral("s1"));
    // The read has to be under way before the handle changes, so that the change falls between the
    // start of the delivery and its last check.
    ASSERT_TRUE(waitUntil([&] { return contacts->meCardReads() == 1; }));
    service->setHandle(QStringLiteral("+1 555 010 0199"), account); // the same number, written differently
    contacts->releaseMeCardReads();
    ASSERT_TRUE(waitUntil([&] { return service->pendingKeys().isEmpty(); }));
    // The handle is compared as written, so even another spelling of the same number stops this
    // text.
    EXPECT_EQ(messages->calls(), 0);
}

TEST_F(DeliveryTest, TwoRepliesInFlightTextOnce)
{
    // Holding the read keeps the first reply unfinished while the second comes in. The second then
    // finds its key pending and starts neither a read nor a text of its own.
    contacts->holdMeCardReads();
    service->deliver(stepReply(), QStringLiteral("Milk"), true, QStringLiteral("s1"));
    service->deliver(stepReply(), QStringLiteral("Milk"), true, QStringLiteral("s1"));
    contacts->releaseMeCardReads();
    ASSERT_TRUE(waitUntil([&] { return service->sentKeys().contains("s1"); }));
    EXPECT_EQ(messages->calls(), 1);
    EXPECT_EQ(contacts->meCardReads(), 1);
}

// A missing answer counts like a success here: the key is remembered and a later reply sends no
// second text. After a refusal or a lost phone the key is forgotten, so the next reply may text.
TEST_F(DeliveryTest, OnlyASuccessOrNoAnswerKeepsTheKeyFromBeingTextedAgain)
{
    const struct {
        const char* name;
        std::optional<Failure> failure;
        bool remembered;
    } rows[] = {
        {"sent", std::nullopt, true},
        {"no answer", Failure::noAnswer, true},
        {"phone gone", Failure::notAvailable, false},
        {"refused", Failure::refused, false},
    };
    center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
    for (const auto& row : rows) {
        // Each row uses its own name as the key, so the rows can share one service without seeing
        // each other's memory.
        const QString key = QString::fromLatin1(row.name);
        messages->answer(row.failure);
        const int before = messages->calls();
        deliver(stepReply(), false, key);
        // Only the refused row leaves a retry waiting. It is refused again after five seconds, and
        // that second failure is what clears the key.
        if (scheduler->pendingCount() > 0) {
            scheduler->advance(std::chrono::seconds(5));
            ASSERT_TRUE(waitUntil([&] { return service->pendingKeys().isEmpty(); })) << row.name;
        }
        EXPECT_EQ(service->sentKeys().contains(key), row.remembered) << row.name;

        // The next reply for the key: notified again, texted again only when it was not remembered.
        messages->answer();
        // The fakes live on across rows, so the checks below compare with counts taken just before
        // the second reply.
        const int posts = posted();
        const int calls = messages->calls();
        deliver(stepReply(), false, key);
        EXPECT_EQ(posted(), posts + 1) << row.name;
        EXPECT_EQ(messages->calls(), calls + (row.remembered ? 0 : 1)) << row.name;
        // Shows that the first delivery did reach the texting layer, so a remembered key comes
        // from a real attempt.
        EXPECT_GT(calls, before) << row.name;
    }
}

// --- textLink ---

TEST_F(DeliveryTest, TextLinkReportsWhatHappened)
{
    // The account and handle passed in are what count here. An empty handle is not replaced by the
    // saved one, and a signed-in account other than the one asked for stops the text.
    const struct {
        const char* name;
        std::optional<CommerceRunStepResponse> run;
        std::optional<QString> signedIn;
        QString handle;
        std::optional<Failure> failure;
        PLD::TextResult result;
        // Zero marks the rows turned down before the texting layer is reached; the failures below
        // them each cost one call.
        int calls;
    } rows[] = {
        {"no reply", std::nullopt, account, kPhone, std::nullopt, PLD::TextResult::notSent(), 0},
        {"another account", stepReply(), QStringLiteral("user-2"), kPhone, std::nullopt, PLD::TextResult::notSent(), 0},
        {"signed out", stepReply(), std::nullopt, kPhone, std::nullopt, PLD::TextResult::notSent(), 0},
        {"no handle", stepReply(), account, "", std::nullopt, PLD::TextResult::notSent(), 0},
        {"an e-mail address", stepReply(), account, "ada@work", std::nullopt, PLD::TextResult::notSent(), 0},
        {"sent", stepReply(), account, kPhone, std::nullopt, {Kind::sent, {}}, 1},
        // The user chose this handle: no Me-card check on this path.
        {"any number", stepReply(), account, "+44 20 7946 0000", std::nullopt, {Kind::sent, {}}, 1},
        {"no phone reachable", stepReply(), account, kPhone, Failure::notAvailable, {Kind::automationDenied, {}}, 1},
        {"no answer", stepReply(), account, kPhone, Failure::noAnswer, {Kind::sendFailed, {}}, 1},
    };
    for (const auto& row : rows) {
        messages = std::make_shared<FakeMessagesAutomation>();
        messages->answer(row.failure);
        std::optional<PLD::TextResult> result;
        service->textLink(
            row.run, QStringLiteral("Milk"), account, row.handle, [&] { return row.signedIn; },
            [&result](const PLD::TextResult& r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); })) << row.name;
        EXPECT_EQ(*result, row.result) << row.name;
        EXPECT_EQ(messages->calls(), row.calls) << row.name;
    }

    // Without a go link the step's blockers say why.
    CommerceRunStepResponse blocked = stepReply();
    blocked.goLink.reset();
    blocked.blockers = QStringList{"needs_address", "needs_login"};
    std::optional<PLD::TextResult> result;
    service->textLink(blocked, QStringLiteral("Milk"), account, kPhone, {},
                      [&result](const PLD::TextResult& r) { result = r; });
    // There is no wait before this check: a request that is turned down for want of a link calls
    // back before textLink returns.
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, PLD::TextResult::notSent({"needs_address", "needs_login"}));

    service->setEnabled(false, account);
    service->textLink(stepReply(), QStringLiteral("Milk"), account, kPhone, {},
                      [&result](const PLD::TextResult& r) { result = r; });
    // The variable still holds the blockers' result from above, so this passes only if the
    // callback ran again and replaced it.
    EXPECT_EQ(*result, PLD::TextResult::notSent());
}

// --- the ready notification ---

TEST_F(DeliveryTest, TheReadyNotificationNeedsAnAuthorizedCentreABundleAndAnAccount)
{
    // Only full authorization is enough; a provisional status posts nothing. The last two rows
    // keep the centre authorized and take away the bundle identifier or the account instead.
    const struct {
        const char* name;
        UserNotificationAuthorizationStatus status;
        std::optional<QString> bundleID;
        std::optional<QString> signedIn;
        int posted;
    } rows[] = {
        {"authorized", UserNotificationAuthorizationStatus::authorized, "com.orvane.app", "user-1", 1},
        {"denied", UserNotificationAuthorizationStatus::denied, "com.orvane.app", "user-1", 0},
        {"provisional", UserNotificationAuthorizationStatus::provisional, "com.orvane.app", "user-1", 0},
        {"not determined", UserNotificationAuthorizationStatus::notDetermined, "com.orvane.app", "user-1", 0},
        {"no bundle identifier", UserNotificationAuthorizationStatus::authorized, std::nullopt, "user-1", 0},
        {"signed out", UserNotificationAuthorizationStatus::authorized, "com.orvane.app", std::nullopt, 0},
    };
    for (const auto& row : rows) {
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(row.status);
        bundleIdentifier = row.bundleID;
        account = row.signedIn;
        // With the switch off no text is sent, so a row's outcome rests on the notification alone.
        service->setEnabled(false, account);
        deliver(stepReply());
        EXPECT_EQ(posted(), row.posted) << row.name;
    }
}

TEST_F(DeliveryTest, TheCategorySetKeepsTheOthersAndHoldsThePurchaseLinkOnce)
{
    center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
    const UserNotificationCategory other{QStringLiteral("RESTOCK"),
                                         {{QStringLiteral("RESTOCK_MUTE"), QStringLiteral("Mute"), false}}};
    // Has the identifier of the real category but no actions, so keeping it would leave the
    // notification without its buttons.
    const UserNotificationCategory stale{QStringLiteral("PURCHASE_LINK"), {}};
    center->setNotificationCategories({stale, other});
    deliver(stepReply());
    deliver(stepReply());
    // One set comes from the test and one from each delivery. The last must hold the purchase-link
    // category once, after the foreign one, although it was added twice.
    ASSERT_EQ(center->categorySets().size(), 3);
    EXPECT_EQ(center->categorySets().last(), QList<UserNotificationCategory>({other, PLD::purchaseLinkCategory()}));
    EXPECT_EQ(PLD::purchaseLinkCategory(), UserNotificationCategory({"PURCHASE_LINK",
                                                                     {{"PURCHASE_LINK_OPEN", "Open", true},
                                                                      {"PURCHASE_LINK_NOT_NOW", "Not now", false}}}));
}

TEST_F(DeliveryTest, ANotificationAddedAfterTheAccountChangedIsRemoved)
{
    // Covers both ways an account can change: to another user, and to nobody.
    for (const std::optional<QString>& next : {std::optional<QString>("user-2"), std::optional<QString>()}) {
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
        account = QStringLiteral("user-1");
        // Runs while the request is being added, so the account is right when the delivery starts
        // and wrong once the centre has accepted the notification.
        center->onAdd = [this, next](const UserNotificationRequest&) { account = next; };
        service->deliver(stepReply(), QStringLiteral("Milk"), false, QStringLiteral("k"));
        drain();
        EXPECT_EQ(posted(), 1);
        // Removed from both lists under the identifier made from the run id, so it goes whether it
        // was already shown or still waiting.
        EXPECT_EQ(center->removedDelivered(), QStringList{"purchase-link-run-1"});
        EXPECT_EQ(center->removedPending(), QStringList{"purchase-link-run-1"});
    }
    // Still the same account: it stays.
    center = std::make_shared<FakeUserNotificationCenter>();
    center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
    account = QStringLiteral("user-1");
    service->deliver(stepReply(), QStringLiteral("Milk"), false, QStringLiteral("k"));
    drain();
    EXPECT_EQ(center->delivered().size(), 1);
    EXPECT_TRUE(center->removedDelivered().isEmpty());
}

TEST(PurchaseLinkNotificationTest, ReadyContent)
{
    // The run id appears twice: inside the identifier, by which the notification can be removed,
    // and in the user info, where it can be read back without taking the identifier apart.
    const UserNotificationRequest request = PLD::readyNotificationContent(QStringLiteral("Milk at Corner Shop"),
                                                                          "run-7");
    EXPECT_EQ(request.identifier, QStringLiteral("purchase-link-run-7"));
    EXPECT_EQ(request.content.title, QStringLiteral("Your purchase link is ready"));
    EXPECT_EQ(request.content.body, QStringLiteral("Milk at Corner Shop"));
    EXPECT_EQ(request.content.categoryIdentifier, QStringLiteral("PURCHASE_LINK"));
    EXPECT_EQ(request.content.userInfo, QVariantMap({{"purchase_link_run_id", "run-7"}}));
    EXPECT_TRUE(request.content.defaultSound);
}

TEST_F(DeliveryTest, RemoveNotificationsRemovesOnlyPurchaseLinksOfAnApplicationBundle)
{
    // The two paths differ only in the ".app" ending. Without it nothing is removed, even though
    // the centre holds the same notifications.
    for (const QString& path : {QStringLiteral("/opt/Nembry"), QStringLiteral("/opt/Nembry.app")}) {
        center = std::make_shared<FakeUserNotificationCenter>();
        // One purchase link among others, one of them with an empty category, so that removing
        // everything or removing uncategorised entries would be noticed.
        center->setDelivered({{"purchase-link-a", "PURCHASE_LINK"}, {"restock-b", "RESTOCK"}, {"c", ""}});
        UserNotificationRequest pendingLink = PLD::readyNotificationContent("x", "d");
        UserNotificationRequest pendingOther{"e", {}};
        // Pending requests are a separate list in the centre, so they get a link and a foreign
        // entry of their own.
        center->setPendingRequests({pendingLink, pendingOther});
        bundlePath = path;
        service->removeNotifications();
        drain();
        const bool app = path.endsWith(".app");
        EXPECT_EQ(center->removedDelivered(), app ? QStringList{"purchase-link-a"} : QStringList())
            << path.toStdString();
        EXPECT_EQ(center->removedPending(), app ? QStringList{"purchase-link-d"} : QStringList()) << path.toStdString();
    }
}

} // namespace
} // namespace orvane
