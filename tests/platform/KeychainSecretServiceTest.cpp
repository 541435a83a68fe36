#include "platform/core/KeychainSecretService.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <glib.h>

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace orvane {
namespace {

// Runs against the Secret Service of the private session that `./x test` starts (dbus-run-session
// with an unlocked throwaway gnome-keyring). There the variable below is set and a missing service
// fails the test; elsewhere the test stays away from the user's own keyring and skips.
class KeychainSecretService : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qgetenv("ORVANE_SECRET_SERVICE_TESTS") != "1")
            GTEST_SKIP() << "needs the private Secret Service of ./x test (ORVANE_SECRET_SERVICE_TESTS=1)";
        auto opened = SecretServiceKeychain::openDefault();
        ASSERT_TRUE(opened.has_value()) << "no Secret Service: "
                                        << describeKeychainStatus(opened.error()).toStdString();
        keychain = *opened;
        service = QStringLiteral("com.orvane.test.%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    void TearDown() override
    {
        if (keychain) {
            keychain->remove(service, QStringLiteral("a"));
            keychain->remove(service, QStringLiteral("b"));
        }
    }

    KeychainNewItem newItem(const QString& account) const
    {
        KeychainNewItem item;
        item.service = service;
        item.account = account;
        item.label = QStringLiteral("Orvane test item");
        item.access = KeychainAccess{QStringLiteral("Orvane test item"), {{QStringLiteral("/usr/bin/true")}}};
        return item;
    }

    KeychainRef keychain;
    QString service;
};

TEST_F(KeychainSecretService, ItemLifecycleAnswersTheKeychainStatuses)
{
    const QString a = QStringLiteral("a");
    // Binary data survives as is: the erased marker is a single zero byte.
    const QByteArray first("\x00\xff{\"k\":1}\x80", 11);
    const QByteArray second("second");

    EXPECT_EQ(keychain->copy(service, a, true).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->update(service, a, second), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->remove(service, a), KeychainStatus::itemNotFound);

    ASSERT_EQ(keychain->add(newItem(a), first), KeychainStatus::success);
    EXPECT_EQ(keychain->add(newItem(a), second), KeychainStatus::duplicateItem);

    const auto copied = keychain->copy(service, a, true);
    EXPECT_EQ(copied.status, KeychainStatus::success);
    EXPECT_EQ(copied.data, std::optional<QByteArray>(first));
    const auto probe = keychain->copy(service, a, false);
    EXPECT_EQ(probe.status, KeychainStatus::success);
    EXPECT_FALSE(probe.data.has_value());
    // Another account of the same service is another item.
    EXPECT_EQ(keychain->copy(service, QStringLiteral("b"), true).status, KeychainStatus::itemNotFound);

    EXPECT_EQ(keychain->update(service, a, second), KeychainStatus::success);
    EXPECT_EQ(keychain->copy(service, a, true).data, std::optional<QByteArray>(second));

    EXPECT_EQ(keychain->remove(service, a), KeychainStatus::success);
    EXPECT_EQ(keychain->copy(service, a, true).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->remove(service, a), KeychainStatus::itemNotFound);
}

TEST_F(KeychainSecretService, ItemWithoutLabelOrAccessAndAnEmptySecret)
{
    KeychainNewItem item;
    item.service = service;
    item.account = QStringLiteral("b");
    item.accessibility = KeychainAccessibility::whenUnlockedThisDeviceOnly;
    ASSERT_EQ(keychain->add(item, QByteArray()), KeychainStatus::success);
    const auto copied = keychain->copy(service, QStringLiteral("b"), true);
    EXPECT_EQ(copied.status, KeychainStatus::success);
    EXPECT_EQ(copied.data, std::optional<QByteArray>(QByteArray()));
}

// Qt gives each worker thread a main context of its own and never runs it. Nothing a keychain's calls
// leave behind may wait there: it would pile up for the thread's life and be lost with it.
TEST_F(KeychainSecretService, CallsOnAThreadWhoseContextNeverRunsLeaveNothingQueuedThere)
{
    const QString a = QStringLiteral("a");
    std::optional<KeychainStatus> opened;
    KeychainStatus added{}, removed{};
    KeychainCopyResult copied;
    bool leftQueued = true;
    std::thread worker([&] {
        GMainContext* neverRun = g_main_context_new();
        g_main_context_push_thread_default(neverRun);
        {
            auto own = SecretServiceKeychain::openDefault();
            opened = own ? KeychainStatus::success : own.error();
            if (own) {
                added = (*own)->add(newItem(a), QByteArrayLiteral("secret"));
                copied = (*own)->copy(service, a, true);
                removed = (*own)->remove(service, a);
            }
        }
        leftQueued = g_main_context_pending(neverRun);
        g_main_context_pop_thread_default(neverRun);
        g_main_context_unref(neverRun);
    });
    worker.join();

    ASSERT_EQ(opened, KeychainStatus::success);
    EXPECT_EQ(added, KeychainStatus::success);
    EXPECT_EQ(copied.data, std::optional<QByteArray>(QByteArrayLiteral("secret")));
    EXPECT_EQ(removed, KeychainStatus::success);
    EXPECT_FALSE(leftQueued);
#if defined(__SANITIZE_ADDRESS__)
    // What waited there was freed with the context, never run: GDBus's clean-up of each proxy.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(KeychainTrustedApplication, IsAnAbsolutePathOrTheCallingProgram)
{
    const auto self = Keychain::trustedApplication(std::nullopt);
    ASSERT_TRUE(self.has_value());
    EXPECT_TRUE(self->path.endsWith(QStringLiteral("/platform_tests"))) << self->path.toStdString();
    EXPECT_EQ(Keychain::trustedApplication(QStringLiteral("/opt/orvane/orvane-nm-host"))->path,
              QStringLiteral("/opt/orvane/orvane-nm-host"));
    EXPECT_EQ(Keychain::trustedApplication(QStringLiteral("relative/host")).error(), KeychainStatus::param);
    EXPECT_EQ(Keychain::trustedApplication(QString()).error(), KeychainStatus::param);
}

} // namespace
} // namespace orvane
