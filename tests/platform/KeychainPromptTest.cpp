// The keychain thread against a locked keyring: the real keyring library, speaking to a Secret Service of the test's
// own on a bus of its own, whose unlock prompt stays open until the test answers it as the user would. The library
// reaches the session bus only once per process, so the whole program shares one bus and one service; run in one
// process, the tests go in the order written (the last one ends the queue).
#include "foundation/queue/ApplicationEnd.h"
#include "platform/core/KeychainQueue.h"
#include "platform/core/KeychainSecretService.h"

#include "FakeSecretService.h"
#include "IsolatedBus.h"
#include "WaitUntil.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <semaphore>

namespace orvane {
namespace {

using testing::FakeSecretService;
using Lock = KeychainQueue::Lock;

const QString kService = QStringLiteral("com.orvane.prompt-test");
const QString kAccount = QStringLiteral("state");
const QString kShopping = QString::fromLatin1(KeychainPurpose::checkOutInChrome);
const QString kFollowing = QString::fromLatin1(KeychainPurpose::followPurchases);

// The bus and the service for the whole program, made before the keyring library first looks for the session bus.
struct SecretsOnOwnBus {
    testing::IsolatedBus bus;
    std::optional<FakeSecretService> secrets;
};

SecretsOnOwnBus& own()
{
    static SecretsOnOwnBus* const made = [] {
        auto* m = new SecretsOnOwnBus;
        if (!m->bus.problem()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", m->bus.address().toUtf8());
            m->secrets.emplace(m->bus.address());
        }
        return m;
    }();
    return *made;
}

// One item's data as a call on the keychain thread reads it.
KeychainCopyResult readItem()
{
    auto keychain = SecretServiceKeychain::openDefault();
    if (!keychain)
        return {keychain.error(), std::nullopt};
    return (*keychain)->copy(kService, kAccount, true);
}

class KeychainPrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(own().bus.problem()) << own().bus.problem()->toStdString();
        ASSERT_TRUE(own().secrets && own().secrets->serving());
        secrets().setLocked(false);
        putItem("host state");
    }

    FakeSecretService& secrets() { return *own().secrets; }

    // Reads the item through the queue; the answer lands in `into` on the GUI thread.
    void readThroughQueue(const QString& purpose, std::optional<KeychainCopyResult>& into,
                          KeychainQueue::Ask ask = KeychainQueue::Ask::ifNotDeclined)
    {
        KeychainQueue::shared().call<KeychainCopyResult>(
            nullptr, purpose, [] { return readItem(); }, [&into](KeychainCopyResult read) { into = read; }, ask);
    }

    void putItem(const QByteArray& data)
    {
        std::optional<KeychainStatus> added;
        KeychainQueue::shared().call<KeychainStatus>(
            nullptr, kShopping,
            [data] {
                auto keychain = SecretServiceKeychain::openDefault();
                if (!keychain)
                    return keychain.error();
                (*keychain)->remove(kService, kAccount);
                KeychainNewItem item;
                item.service = kService;
                item.account = kAccount;
                return (*keychain)->add(item, data);
            },
            [&added](KeychainStatus status) { added = status; });
        ASSERT_TRUE(waitUntil([&] { return added.has_value(); }));
        ASSERT_EQ(added, KeychainStatus::success);
    }
};

// While the prompt is open only the keychain thread waits: the calls queued behind it are said to wait for it. Its
// Cancel is an answer to every one of them, and nothing asks again until the user tries again; the keyring then
// opened through the prompt, or some other way, is used at once.
TEST_F(KeychainPrompt, ALockedKeyringAsksOnceAndTakesItsCancelAsAnAnswer)
{
    KeychainQueue& queue = KeychainQueue::shared();
    secrets().setLocked(true);

    std::optional<KeychainCopyResult> shopping, following;
    readThroughQueue(kShopping, shopping);
    readThroughQueue(kFollowing, following);
    ASSERT_TRUE(waitUntil([&] { return secrets().state().promptOpen && queue.lock() == Lock::asking; }));
    EXPECT_EQ(queue.waiting(), (QStringList{kShopping, kFollowing}));
    EXPECT_EQ(queue.notice(), QStringLiteral("Unlock your keyring so Nembry can check out in Chrome and follow the "
                                             "purchases you approved."));
    // The GUI thread turns on while nobody answers.
    QTest::qWait(300);
    EXPECT_FALSE(shopping || following);

    ASSERT_TRUE(secrets().answerPrompt(false));
    ASSERT_TRUE(waitUntil([&] { return shopping && following && queue.lock() == Lock::declined; }));
    EXPECT_EQ(shopping->status, KeychainStatus::userCanceled);
    EXPECT_EQ(following->status, KeychainStatus::userCanceled);
    EXPECT_EQ(secrets().state().promptsShown, 1) << "the second call asked again";
    EXPECT_EQ(queue.waiting(), (QStringList{kShopping, kFollowing}));

    // Asked again only when the user tries again.
    QSignalSpy reopened(&queue, &KeychainQueue::reopened);
    queue.tryAgain();
    ASSERT_TRUE(waitUntil([&] { return reopened.count() == 1 && queue.lock() == Lock::open; }));
    std::optional<KeychainCopyResult> again;
    readThroughQueue(kShopping, again);
    ASSERT_TRUE(waitUntil([&] { return secrets().state().promptOpen; }));
    EXPECT_EQ(secrets().state().promptsShown, 2);
    ASSERT_TRUE(secrets().answerPrompt(true));
    ASSERT_TRUE(waitUntil([&] { return again.has_value() && queue.lock() == Lock::open; }));
    EXPECT_EQ(again->status, KeychainStatus::success);
    EXPECT_EQ(again->data, QByteArray("host state"));

    // Declined again, then opened elsewhere (the desktop's keyring manager): the next call finds it open and what went
    // without it is told to run again.
    secrets().setLocked(true);
    std::optional<KeychainCopyResult> declined, afterwards;
    readThroughQueue(kFollowing, declined);
    ASSERT_TRUE(waitUntil([&] { return secrets().state().promptOpen; }));
    ASSERT_TRUE(secrets().answerPrompt(false));
    ASSERT_TRUE(waitUntil([&] { return declined.has_value() && queue.lock() == Lock::declined; }));
    secrets().setLocked(false);
    readThroughQueue(kShopping, afterwards);
    ASSERT_TRUE(waitUntil([&] { return afterwards.has_value() && reopened.count() == 2; }));
    EXPECT_EQ(afterwards->status, KeychainStatus::success);
    EXPECT_EQ(queue.lock(), Lock::open);
    EXPECT_EQ(secrets().state().promptsShown, 3);
}

// A call the user started brings the declined prompt back; one the application started on its own does not.
TEST_F(KeychainPrompt, OnlyWhatTheUserStartedAsksAgainAfterADecline)
{
    KeychainQueue& queue = KeychainQueue::shared();
    secrets().setLocked(true);
    std::optional<KeychainCopyResult> first;
    readThroughQueue(kFollowing, first);
    ASSERT_TRUE(waitUntil([&] { return secrets().state().promptOpen; }));
    const int shown = secrets().state().promptsShown;
    ASSERT_TRUE(secrets().answerPrompt(false));
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && queue.lock() == Lock::declined; }));

    std::optional<KeychainCopyResult> onItsOwn, pressed;
    readThroughQueue(kFollowing, onItsOwn);
    ASSERT_TRUE(waitUntil([&] { return onItsOwn.has_value(); }));
    EXPECT_EQ(onItsOwn->status, KeychainStatus::userCanceled);
    EXPECT_EQ(secrets().state().promptsShown, shown);

    readThroughQueue(QString::fromLatin1(KeychainPurpose::buy), pressed, KeychainQueue::Ask::again);
    ASSERT_TRUE(waitUntil([&] { return secrets().state().promptOpen; }));
    EXPECT_EQ(secrets().state().promptsShown, shown + 1);
    ASSERT_TRUE(secrets().answerPrompt(true));
    ASSERT_TRUE(waitUntil([&] { return pressed.has_value(); }));
    EXPECT_EQ(pressed->status, KeychainStatus::success);
}

// With the guard on, a keyring call on the GUI thread is refused before it reaches the keyring; on the keychain thread
// the same call goes through.
TEST_F(KeychainPrompt, TheGuardRefusesKeyringCallsOnTheGuiThread)
{
    secrets().setLocked(true);
    Keychain::refuseGuiThreadCalls(true);
    const int shown = secrets().state().promptsShown;
    EXPECT_EQ(readItem().status, KeychainStatus::notAvailable);
    EXPECT_EQ(Keychain::openLogin(QStringLiteral("/home/login.keychain-db")).error(), KeychainStatus::notAvailable);
    EXPECT_EQ(secrets().state().promptsShown, shown) << "a refused call asked the user";

    secrets().setLocked(false);
    std::optional<KeychainCopyResult> onItsThread;
    readThroughQueue(kShopping, onItsThread);
    ASSERT_TRUE(waitUntil([&] { return onItsThread.has_value(); }));
    Keychain::refuseGuiThreadCalls(false);
    EXPECT_EQ(onItsThread->status, KeychainStatus::success);
}

// The application ends while a prompt nobody answers is open: the queue's end does not wait on it, the call that
// waited and the one queued behind it answer at once, and the prompt is left to the user, not dismissed (the desktop's
// keyring daemon aborts when a shown unlock prompt is dismissed). Work queued behind them that still runs when the end
// gives up is said to run, so the process ends without destroying what it uses. Last: the queue takes no more work.
TEST_F(KeychainPrompt, TheEndNeverWaitsOnAnOpenPrompt)
{
    secrets().setLocked(true);
    std::optional<KeychainCopyResult> waiting, queuedBehind;
    readThroughQueue(kShopping, waiting);
    readThroughQueue(kFollowing, queuedBehind);
    const auto release = std::make_shared<std::binary_semaphore>(0);
    KeychainQueue::shared().post(kFollowing, [release] { release->acquire(); });
    ASSERT_TRUE(waitUntil([&] { return secrets().state().promptOpen; }));

    const int shown = secrets().state().promptsShown;
    EXPECT_FALSE(applicationEndingBy(std::chrono::steady_clock::now() + std::chrono::seconds(5)))
        << "the end said the keychain thread was done while it still ran";
    release->release();
    ASSERT_TRUE(waitUntil([&] { return waiting.has_value() && queuedBehind.has_value(); }));
    EXPECT_EQ(waiting->status, KeychainStatus::userCanceled);
    EXPECT_EQ(queuedBehind->status, KeychainStatus::userCanceled);
    EXPECT_TRUE(secrets().state().promptOpen) << "the prompt was taken down";
    EXPECT_EQ(secrets().state().shownDismissed, 0);
    EXPECT_EQ(secrets().state().promptsShown, shown) << "a call after the end asked again";
}

} // namespace
} // namespace orvane
