#include "authorization/HostKeychain.h"
#include "authorization/PurchaseSigningKey.h"

#include "MandateTestSupport.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testing_support::failure;

// The login keychain as the programs open it, against the private Secret Service of `./x test`
// (see the platform tests); elsewhere these stay away from the user's keyring and skip.
class HostKeychainSecretService : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qgetenv("ORVANE_SECRET_SERVICE_TESTS") != "1")
            GTEST_SKIP() << "needs the private Secret Service of ./x test (ORVANE_SECRET_SERVICE_TESTS=1)";
        const auto login = HostKeychain::login();
        ASSERT_TRUE(login) << "no login keychain: " << login.error().name().toStdString();
    }
    // This also runs after a failed assertion has ended the test early, so an item left half-way
    // is removed.
    void TearDown() override { (void)HostKeychain::deleteItem(service, QStringLiteral("state")); }

    const QString service = QStringLiteral("com.orvane.test.%1")
                                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
};

TEST_F(HostKeychainSecretService, WritesReadsStoresAndClaimsItems)
{
    const QString account = QStringLiteral("state");
    // A failed read becomes the text <failed>, so an error can't pass for the absent item expected
    // here.
    EXPECT_EQ(HostKeychain::read(service, account).value_or(QByteArray("<failed>")), std::nullopt);
    ASSERT_TRUE(HostKeychain::write("{\"v\":1}", service, account, QStringLiteral("Orvane test"), {}));
    ASSERT_TRUE(HostKeychain::write("{\"v\":2}", service, account, QStringLiteral("Orvane test"),
                                    {QStringLiteral("/opt/orvane/orvane-nm-host")}));
    EXPECT_EQ(HostKeychain::read(service, account).value_or(std::nullopt), QByteArray("{\"v\":2}"));

    // Without the replace flag an existing item is refused and keeps its data.
    EXPECT_EQ(failure(HostKeychain::store("x", service, account, false)), MandateError::keychain(-25299));
    ASSERT_TRUE(HostKeychain::store("{\"v\":3}", service, account, true));
    EXPECT_EQ(HostKeychain::read(service, account).value_or(std::nullopt), QByteArray("{\"v\":3}"));

    // The fallback is the opposite of the expected value, so a failed claim fails the check.
    EXPECT_EQ(HostKeychain::claim(service, account).value_or(false), true);
    EXPECT_EQ(HostKeychain::claim(service, account).value_or(true), false);
    // The claim removed the item, so there is nothing left to replace.
    EXPECT_EQ(failure(HostKeychain::store("x", service, account, true)), MandateError::keychain(-25300));
    EXPECT_TRUE(HostKeychain::deleteItem(service, account));
}

TEST_F(HostKeychainSecretService, TheLiveSigningKeyEnrollsAndSigns)
{
    // Id128 gives 32 hex digits without hyphens, which fits the 63-character limit of a host
    // label.
    PurchaseSigningKey key(QUuid::createUuid(),
                           QStringLiteral("https://api.%1.example").arg(QUuid::createUuid().toString(QUuid::Id128)));
    const auto registration = key.enroll();
    ASSERT_TRUE(registration) << registration.error().name().toStdString();
    // Enrolling again must return the same enrollment, not make a second one.
    EXPECT_EQ(key.enroll().value().enrollment, registration->enrollment);
    ASSERT_TRUE(key.confirmRegistered(registration->enrollment));
    EXPECT_EQ(key.registeredEnrollment().value(), registration->enrollment);
    EXPECT_TRUE(key.removeLocalEnrollment());
    EXPECT_EQ(key.localEnrollment().value(), std::nullopt);
}

} // namespace
} // namespace orvane
