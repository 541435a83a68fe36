#include "PurchaseLinkDeliveryFixture.h"

#include "QtPrinters.h"

namespace orvane {
namespace {

using namespace orvane::testing;
namespace PLD = PurchaseLinkDelivery;
using Kind = PLD::TextResult::Kind;

const QString kPhone = QStringLiteral("+15550100199");
const QString kEmail = QStringLiteral("ada@home.example");
const QString kGoLink = QStringLiteral("https://go.example/p/abc");

CommerceRunStepResponse stepReply()
{
    CommerceRunStepResponse run;
    run.runId = QStringLiteral("run-1");
    run.state = QStringLiteral("needs_user");
    run.openUrl = QStringLiteral("https://shop.example/checkout");
    run.goLink = kGoLink;
    run.selfChatChannel = QStringLiteral("+1 555 010 0199");
    return run;
}

class DeliveryTest : public PurchaseLinkFixture {
public:
    struct Sent {
        int code = 0;
        bool succeeded = false;
    };

    void SetUp() override
    {
        contacts->setMeCard({{kPhone}, {kEmail}});
        service->setEnabled(true, account);
        service->setHandle(QStringLiteral("(555) 010-0199"), account);
        messages->answer(0);
    }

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
        ASSERT_TRUE(waitUntil([&] { return !service->pendingKeys().contains(key) || scheduler->pendingCount() > 0; }));
        drain();
    }

    int posted() const { return int(center->requests().size()); }
};

// --- send ---

TEST_F(DeliveryTest, SendRunsTheScriptWithTheHandleAndTextAsItsOnlyData)
{
    const auto sent = sendAndWait(QStringLiteral("Nembry purchase link: Milk\nhttps://go"), QStringLiteral("ada@home"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->code, 0);
    EXPECT_TRUE(sent->succeeded);

    const QStringList args = messages->arguments(1);
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0], QStringLiteral("-e"));
    EXPECT_EQ(args[1], PLD::sendScript());
    EXPECT_EQ(args[2], QStringLiteral("ada@home"));
    EXPECT_EQ(args[3], QStringLiteral("Nembry purchase link: Milk\nhttps://go"));
    EXPECT_EQ(PLD::sendScript().size(), 277);
    EXPECT_EQ(PLD::sendScript().split(u'\n'),
              QStringList({"on run argv", "    tell application \"Messages\"", "        with timeout of 15 seconds",
                           "            set targetAccount to 1st account whose service type = iMessage",
                           "            send (item 2 of argv) to participant (item 1 of argv) of targetAccount",
                           "        end timeout", "    end tell", "end run"}));
}

TEST(PurchaseLinkErrorCodeTest, ReadsTheLastNegativeNumberInParentheses)
{
    const struct {
        QByteArray standardError;
        int code;
    } rows[] = {
        {"execution error: Not authorized to send Apple events to Messages. (-1743)\n", -1743},
        {"error (-10) then (-1712)", -1712},
        {"(-)", -1},
        {"(-12a)", -1},
        {"(-+5)", -5},
        {"(+5)", -1},
        {"(-5", -1},
        {"no number here", -1},
        {"", -1},
        {"\xff\xfe (-1743)", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PLD::messagesErrorCode(row.standardError), row.code) << row.standardError.constData();
}

TEST_F(DeliveryTest, AFailureIsTriedOnceMoreAfterFiveSecondsUnlessDeniedOrTimedOut)
{
    const struct {
        const char* name;
        QByteArray standardError;
        bool hasRunner;
        int code;
        bool retried;
    } rows[] = {
        {"no number", "Messages got an error.", true, -1, true},
        {"other number", "Messages got an error. (-600)", true, -600, true},
        {"not allowed", "Not authorized to send Apple events to Messages. (-1743)", true, -1743, false},
        {"timed out", "Messages got an error: AppleEvent timed out. (-1712)", true, -1712, false},
        {"no runner", "", false, -1, true},
    };
    for (const auto& row : rows) {
        messages = std::make_shared<FakeMessagesAutomation>();
        messages->answer(1, row.standardError);
        messages->hasRunner = row.hasRunner;
        std::optional<Sent> sent;
        service->send(QStringLiteral("t"), QStringLiteral("h"), [&sent](int code, bool ok) { sent = Sent{code, ok}; });
        if (row.retried) {
            ASSERT_TRUE(waitUntil([&] { return scheduler->pendingCount() == 1; })) << row.name;
            EXPECT_FALSE(sent) << row.name;
            scheduler->advance(std::chrono::milliseconds(4999));
            EXPECT_EQ(messages->calls(), row.hasRunner ? 1 : 0) << row.name;
            scheduler->advance(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(waitUntil([&] { return sent.has_value(); })) << row.name;
        EXPECT_EQ(sent->code, row.code) << row.name;
        EXPECT_FALSE(sent->succeeded) << row.name;
        EXPECT_EQ(messages->calls(), row.hasRunner ? (row.retried ? 2 : 1) : 0) << row.name;
        EXPECT_EQ(scheduler->pendingCount(), 0) << row.name;
    }
}

TEST_F(DeliveryTest, SendsRunOneAtATimeInOrder)
{
    messages->pauseEachCall("0.2");
    QList<int> done;
    service->send(QStringLiteral("one"), QStringLiteral("h"), [&done](int, bool) { done << 1; });
    service->send(QStringLiteral("two"), QStringLiteral("h"), [&done](int, bool) { done << 2; });
    ASSERT_TRUE(waitUntil([&] { return done.size() == 2; }));
    EXPECT_EQ(done, QList<int>({1, 2}));
    EXPECT_EQ(messages->log(), QStringList({"start 1", "end 1", "start 2", "end 2"}));
    EXPECT_EQ(messages->arguments(2).value(3), QStringLiteral("two"));
}

// --- deliver ---

TEST_F(DeliveryTest, DeliverChecksEveryConditionBeforeTexting)
{
    const struct {
        const char* name;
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
        {"the e-mail address",
         [](auto& run, auto& t) {
             run.selfChatChannel = "Ada@Home.example";
             t.service->setHandle(kEmail, t.account);
         },
         false, 1, 1},
    };
    for (const auto& row : rows) {
        service = makeService();
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
        messages = std::make_shared<FakeMessagesAutomation>();
        messages->answer(0);
        SetUp();
        CommerceRunStepResponse run = stepReply();
        row.change(run, *this);
        deliver(run, row.silent);
        EXPECT_EQ(posted(), row.notifications) << row.name;
        EXPECT_EQ(messages->calls(), row.texts) << row.name;
        EXPECT_TRUE(service->pendingKeys().isEmpty()) << row.name;
        // A key that was not texted is not remembered: the next reply tries again.
        EXPECT_EQ(service->sentKeys().contains("s1"), row.texts == 1) << row.name;
    }
    EXPECT_EQ(messages->arguments(1).value(2), kEmail);
    EXPECT_EQ(messages->arguments(1).value(3), QStringLiteral("Nembry purchase link: Milk at Corner Shop\n") + kGoLink);
}

TEST_F(DeliveryTest, AHandleChangedWhileTheMeCardIsReadIsNotTexted)
{
    contacts->holdMeCardReads();
    service->deliver(stepReply(), QStringLiteral("Milk"), true, QStringLiteral("s1"));
    ASSERT_TRUE(waitUntil([&] { return contacts->meCardReads() == 1; }));
    service->setHandle(QStringLiteral("+1 555 010 0199"), account); // the same number, written differently
    contacts->releaseMeCardReads();
    ASSERT_TRUE(waitUntil([&] { return service->pendingKeys().isEmpty(); }));
    EXPECT_EQ(messages->calls(), 0);
}

TEST_F(DeliveryTest, TwoRepliesInFlightTextOnce)
{
    contacts->holdMeCardReads();
    service->deliver(stepReply(), QStringLiteral("Milk"), true, QStringLiteral("s1"));
    service->deliver(stepReply(), QStringLiteral("Milk"), true, QStringLiteral("s1"));
    contacts->releaseMeCardReads();
    ASSERT_TRUE(waitUntil([&] { return service->sentKeys().contains("s1"); }));
    EXPECT_EQ(messages->calls(), 1);
    EXPECT_EQ(contacts->meCardReads(), 1);
}

TEST_F(DeliveryTest, OnlyASuccessOrATimeOutKeepsTheKeyFromBeingTextedAgain)
{
    const struct {
        const char* name;
        int status;
        QByteArray standardError;
        bool remembered;
    } rows[] = {
        {"sent", 0, "", true},
        {"timed out", 1, "(-1712)", true},
        {"not allowed", 1, "(-1743)", false},
        {"no number", 1, "failed", false},
    };
    center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
    for (const auto& row : rows) {
        const QString key = QString::fromLatin1(row.name);
        messages->answer(row.status, row.standardError);
        const int before = messages->calls();
        deliver(stepReply(), false, key);
        if (scheduler->pendingCount() > 0) {
            scheduler->advance(std::chrono::seconds(5));
            ASSERT_TRUE(waitUntil([&] { return service->pendingKeys().isEmpty(); })) << row.name;
        }
        EXPECT_EQ(service->sentKeys().contains(key), row.remembered) << row.name;

        // The next reply for the key: notified again, texted again only when it was not remembered.
        messages->answer(0);
        const int posts = posted();
        const int calls = messages->calls();
        deliver(stepReply(), false, key);
        EXPECT_EQ(posted(), posts + 1) << row.name;
        EXPECT_EQ(messages->calls(), calls + (row.remembered ? 0 : 1)) << row.name;
        EXPECT_GT(calls, before) << row.name;
    }
}

// --- textLink ---

TEST_F(DeliveryTest, TextLinkReportsWhatHappened)
{
    const struct {
        const char* name;
        std::optional<CommerceRunStepResponse> run;
        std::optional<QString> signedIn;
        QString handle;
        int status;
        QByteArray standardError;
        PLD::TextResult result;
        int calls;
    } rows[] = {
        {"no reply", std::nullopt, account, kPhone, 0, "", PLD::TextResult::notSent(), 0},
        {"another account", stepReply(), QStringLiteral("user-2"), kPhone, 0, "", PLD::TextResult::notSent(), 0},
        {"signed out", stepReply(), std::nullopt, kPhone, 0, "", PLD::TextResult::notSent(), 0},
        {"no handle", stepReply(), account, "", 0, "", PLD::TextResult::notSent(), 0},
        {"sent", stepReply(), account, kPhone, 0, "", {Kind::sent, {}}, 1},
        // The user chose this handle: no Me-card check on this path.
        {"any handle", stepReply(), account, "ada@work", 0, "", {Kind::sent, {}}, 1},
        {"not allowed", stepReply(), account, kPhone, 1, "(-1743)", {Kind::automationDenied, {}}, 1},
        {"timed out", stepReply(), account, kPhone, 1, "(-1712)", {Kind::sendFailed, {}}, 1},
    };
    for (const auto& row : rows) {
        messages = std::make_shared<FakeMessagesAutomation>();
        messages->answer(row.status, row.standardError);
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
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, PLD::TextResult::notSent({"needs_address", "needs_login"}));

    service->setEnabled(false, account);
    service->textLink(stepReply(), QStringLiteral("Milk"), account, kPhone, {},
                      [&result](const PLD::TextResult& r) { result = r; });
    EXPECT_EQ(*result, PLD::TextResult::notSent());
}

// --- the ready notification ---

TEST_F(DeliveryTest, TheReadyNotificationNeedsAnAuthorizedCentreABundleAndAnAccount)
{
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
    const UserNotificationCategory stale{QStringLiteral("PURCHASE_LINK"), {}};
    center->setNotificationCategories({stale, other});
    deliver(stepReply());
    deliver(stepReply());
    ASSERT_EQ(center->categorySets().size(), 3);
    EXPECT_EQ(center->categorySets().last(), QList<UserNotificationCategory>({other, PLD::purchaseLinkCategory()}));
    EXPECT_EQ(PLD::purchaseLinkCategory(), UserNotificationCategory({"PURCHASE_LINK",
                                                                     {{"PURCHASE_LINK_OPEN", "Open", true},
                                                                      {"PURCHASE_LINK_NOT_NOW", "Not now", false}}}));
}

TEST_F(DeliveryTest, ANotificationAddedAfterTheAccountChangedIsRemoved)
{
    for (const std::optional<QString>& next : {std::optional<QString>("user-2"), std::optional<QString>()}) {
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
        account = QStringLiteral("user-1");
        center->onAdd = [this, next](const UserNotificationRequest&) { account = next; };
        service->deliver(stepReply(), QStringLiteral("Milk"), false, QStringLiteral("k"));
        drain();
        EXPECT_EQ(posted(), 1);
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
    for (const QString& path : {QStringLiteral("/opt/Nembry"), QStringLiteral("/opt/Nembry.app")}) {
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setDelivered({{"purchase-link-a", "PURCHASE_LINK"}, {"restock-b", "RESTOCK"}, {"c", ""}});
        UserNotificationRequest pendingLink = PLD::readyNotificationContent("x", "d");
        UserNotificationRequest pendingOther{"e", {}};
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
