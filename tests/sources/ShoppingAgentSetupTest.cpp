#include "sources/ShoppingAgentSetup.h"

#include "HostState.h"
#include "foundation/defaults/Defaults.h"
#include "session/AuthSessionStore.h"

#include "InMemoryLoginKeychain.h"
#include "JwtBuilder.h"
#include "StoredHostState.h"
#include "TempHome.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace orvane {
namespace {

const QString kUser = QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8");
const QString kOther = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kService = QString::fromLatin1(HostState::service);
const QString kAccount = QString::fromLatin1(HostState::account);

ShippingProfile oldProfile()
{
    ShippingProfile p;
    p.email = QStringLiteral("old@example.com");
    p.country = QStringLiteral("US");
    return p;
}

CommerceShippingProfile newDetails()
{
    CommerceShippingProfile p;
    p.email = QStringLiteral("dee@example.com");
    p.firstName = QStringLiteral("Dee");
    p.lastName = QStringLiteral("Lane");
    p.address1 = QStringLiteral("1 Main St");
    p.address2 = QStringLiteral("Apt 2");
    p.city = QStringLiteral("Springfield");
    p.province = QStringLiteral("MA");
    p.country = QStringLiteral("US");
    p.zip = QStringLiteral("01101");
    return p;
}

// The signed-in user's id carries capitals: the switch and the stored state use the lower-cased form.
class ShoppingAgentProfile : public ::testing::Test {
protected:
    TempHome home;
    InMemoryLoginKeychain login{home.path()};

    void SetUp() override
    {
        const QString token = JwtBuilder().iss(QStringLiteral("https://auth.nembry.example/auth/v1")).sub(kUser.toUpper()).exp(2000000000).token();
        ASSERT_TRUE(AuthSessionStore::inFolder(home.configDirectory()).saveSignIn(token, QStringLiteral("r"), std::nullopt));
        agentOn(true);
    }

    void agentOn(bool on) { home.defaults()->setBool(QStringLiteral("shoppingAgentEnabled:") + kUser, on); }

    HostState stored(const QString& userID)
    {
        HostState state = HostState::make(userID, QStringLiteral("api.nembry.example"), QStringLiteral("com.orvane.agent"),
                                          oldProfile(), std::nullopt, true);
        login.put(kService, kAccount, QJsonDocument(state.encode()).toJson(QJsonDocument::Compact));
        return state;
    }

    std::optional<HostState> current() const { return storedHostState(*login.keychain); }
};

TEST_F(ShoppingAgentProfile, ReplacesOnlyTheProfileOfThisAccountsStoredState)
{
    const HostState before = stored(kUser);
    EXPECT_TRUE(ShoppingAgentSetup::updateProfile(newDetails()));
    HostState expected = before;
    expected.profile = ShippingProfile{"dee@example.com", "Dee", "Lane", "1 Main St", "Apt 2", "Springfield", "MA",
                                       "US", "01101"};
    EXPECT_EQ(current(), expected);

    EXPECT_TRUE(ShoppingAgentSetup::updateProfile(std::nullopt)) << "details removed";
    expected.profile = std::nullopt;
    EXPECT_EQ(current(), expected);
}

TEST_F(ShoppingAgentProfile, LeavesTheStoredStateAloneUnlessTheAgentIsOnForThisAccount)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString owner;
        bool result;
    };
    const Case cases[] = {
        {"agent off", [this] { agentOn(false); }, kUser, true},
        {"another account's state", [] {}, kOther, false},
        {"signed out", [this] { QFile::remove(home.configDirectory() + "/token.json"); }, kUser, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agentOn(true);
        const HostState before = stored(c.owner);
        c.arrange();
        EXPECT_EQ(ShoppingAgentSetup::updateProfile(newDetails()), c.result);
        EXPECT_EQ(current(), before);
    }
}

TEST_F(ShoppingAgentProfile, NothingStoredYetIsNothingToUpdate)
{
    EXPECT_TRUE(ShoppingAgentSetup::updateProfile(newDetails()));
    EXPECT_FALSE(login.has(kService, kAccount));
}

} // namespace
} // namespace orvane
