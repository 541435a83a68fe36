/*
 * Checks how the signed-in account is worked out from the stored session and compared with an
 * account being deleted. Tokens built here are saved in a store inside a temporary folder;
 * currentAccountIdentity reads them back as a user id, an owner key and a local session id, and
 * liveSession compares such an identity with the deleted one. The owner key depends on the token
 * and on the API address, so both sides of a comparison must use the same address. The last test
 * goes through the live services and the configured address instead.
 */
#include "account/AccountIdentity.h"
#include "account/OwnerKey.h"
#include "account/SettingsAccountActions.h"
#include "config/Configuration.h"
#include "shell/ShellServices.h"

#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using LiveSession = SettingsAccountActions::LiveSession;

const QString kIssuer = QStringLiteral("https://auth.nembry.example/auth/v1");
const QString kBase = QStringLiteral("http://127.0.0.1:8420");

QString tokenFor(const QString& subject, const QString& issuer = kIssuer)
{
    return JwtBuilder().iss(issuer).sub(subject).exp(2000000000).token();
}

} // namespace

// Found by argument-dependent lookup, so outside the unnamed namespace.
[[maybe_unused]] static void PrintTo(const AccountIdentity& identity, std::ostream* os)
{
    const auto text = [](const std::optional<QString>& v) { return v ? v->toStdString() : std::string("none"); };
    *os << "{" << text(identity.userID) << ", " << text(identity.ownerNamespace) << ", "
        << text(identity.localSessionID) << "}";
}

namespace {

class CurrentAccountIdentityTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    AuthSessionStore store = AuthSessionStore::inFolder(temp.filePath(QStringLiteral("config")));

    // The session held so far is passed along, which is none on the first call. The snapshot is
    // read back because the store assigns the local session id, which the tests need for the
    // expected value.
    AuthSessionSnapshot signIn(const QString& token)
    {
        EXPECT_TRUE(store.saveSignIn(token, QStringLiteral("refresh-1"), loadSessionSnapshot(store)));
        return *loadSessionSnapshot(store);
    }
    AccountIdentity current() const { return currentAccountIdentity(SessionReading::of(store, kBase)); }
};

TEST_F(CurrentAccountIdentityTest, ReadsUserKeyAndLocalSessionFromTheSessionFile)
{
    // The subject is in capitals but the expected user id is not, so the id is normalised on the
    // way; the owner key is worked out from the same token and address.
    const QString token = tokenFor(kTestUserId.toUpper());
    const AuthSessionSnapshot session = signIn(token);
    EXPECT_EQ(current(), (AccountIdentity{kTestUserId, ownerKey(token, kBase), session.localSessionID}));
    ASSERT_TRUE(current().ownerNamespace);

    // Split at the last bar, an issuer holding one cannot cut the user id short.
    const QString barred = tokenFor(kTestUserId, QStringLiteral("https://a.example/x|y"));
    const AuthSessionSnapshot second = signIn(barred);
    EXPECT_EQ(current(), (AccountIdentity{kTestUserId, ownerKey(barred, kBase), second.localSessionID}));
}

TEST_F(CurrentAccountIdentityTest, NobodyWithoutAUsableSession)
{
    EXPECT_EQ(current(), AccountIdentity{});

    // The store refuses a session whose token names no account, so no one is read from it.
    AuthSessionSnapshot odd{tokenFor(QStringLiteral("user-42")), QStringLiteral("refresh-1"),
                            QStringLiteral("6f9619ff-8b86-d011-b42d-00cf4fc964ff"),
                            QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7")};
    // Writing the snapshot directly gives a file that exists and still yields nobody, unlike the
    // empty folder above.
    ASSERT_TRUE(store.writeSnapshot(odd));
    EXPECT_EQ(current(), AccountIdentity{});
}

TEST_F(CurrentAccountIdentityTest, FallsBackToTheTokenSubjectWithNoKeyOrLocalSession)
{
    const AuthSessionSnapshot odd{tokenFor(QStringLiteral("user-42")), QStringLiteral("refresh-1"),
                                  QStringLiteral("6f9619ff-8b86-d011-b42d-00cf4fc964ff"),
                                  QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7")};
    const AuthSessionSnapshot upper{tokenFor(kTestUserId.toUpper()), odd.refreshToken, odd.localSessionID,
                                    odd.revision};
    // The first row has a readable session whose subject is no UUID, the second a locked read that
    // fails and a plain load that works. Either way only the subject is known, exactly as the
    // token spells it: capitals stay capitals, and key and local session stay empty.
    const struct {
        const char* name;
        AuthStoreResult<std::optional<AuthSessionSnapshot>> locked;
        AuthSessionSnapshot loaded;
        QString userID;
    } rows[] = {
        {"sub not a UUID", std::optional<AuthSessionSnapshot>(odd), odd, QStringLiteral("user-42")},
        {"lock not taken", std::unexpected(AuthStoreError(AuthSessionError::storage)), upper, kTestUserId.toUpper()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SessionReading reading{[&] { return row.locked; }, [&] { return std::optional(row.loaded); },
                                     [] { return kBase; }};
        EXPECT_EQ(currentAccountIdentity(reading), (AccountIdentity{row.userID, std::nullopt, std::nullopt}));
    }
}

TEST_F(CurrentAccountIdentityTest, LiveSessionJudgesTheSignedInAccountAgainstTheDeletedOne)
{
    const AccountIdentity deleted{kTestUserId, QStringLiteral("key-a"), QStringLiteral("session-1")};
    // The local session id is looked at first: without one there is nobody live, and "session-1"
    // is the original even beside another user id. After that a match of the user id, ignoring
    // case, or of the owner key means this account; one that matches neither counts as another,
    // even with both values missing.
    const struct {
        const char* name;
        AccountIdentity current;
        LiveSession expected;
    } rows[] = {
        {"nobody", {}, LiveSession::none},
        {"no local session, same user", {kTestUserId, QStringLiteral("key-a"), std::nullopt}, LiveSession::none},
        {"the same session",
         {QStringLiteral("other"), std::nullopt, QStringLiteral("session-1")},
         LiveSession::original},
        {"same user in another case",
         {kTestUserId.toUpper(), std::nullopt, QStringLiteral("session-2")},
         LiveSession::thisAccount},
        {"same key", {std::nullopt, QStringLiteral("key-a"), QStringLiteral("session-2")}, LiveSession::thisAccount},
        {"another account",
         {QStringLiteral("other"), QStringLiteral("key-b"), QStringLiteral("session-2")},
         LiveSession::otherAccount},
        {"an account that cannot be told",
         {std::nullopt, std::nullopt, QStringLiteral("session-2")},
         LiveSession::otherAccount},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SettingsAccountActions::liveSession(deleted, row.current), row.expected);
    }

    // The reading overload judges the session file as it is now.
    const auto judge = [&](const AccountIdentity& account) {
        return SettingsAccountActions::liveSession(account, [&] { return current(); });
    };
    EXPECT_EQ(judge(deleted), LiveSession::none);
    const QString token = tokenFor(kTestUserId);
    const AuthSessionSnapshot session = signIn(token);
    // Each identity has one value set, so the three judgements rest on the session id, the owner
    // key and the user id in turn.
    EXPECT_EQ(judge({std::nullopt, std::nullopt, session.localSessionID}), LiveSession::original);
    EXPECT_EQ(judge({std::nullopt, ownerKey(token, kBase), std::nullopt}), LiveSession::thisAccount);
    EXPECT_EQ(judge({QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"), std::nullopt, std::nullopt}),
              LiveSession::otherAccount);
}

TEST(ShellServicesLiveTest, CurrentAccountIdentityReadsTheSignedInAccount)
{
    TempHome home;
    const ShellServices services = ShellServices::live();
    EXPECT_EQ(services.currentAccountIdentity(), AccountIdentity{});

    const QString token = tokenFor(kTestUserId.toUpper());
    ASSERT_TRUE(
        AuthSessionStore::inFolder(home.configDirectory()).saveSignIn(token, QStringLiteral("r"), std::nullopt));
    const AccountIdentity identity = services.currentAccountIdentity();
    EXPECT_EQ(identity.userID, kTestUserId);
    ASSERT_TRUE(identity.ownerNamespace);
    // The live services use the configured address, so the key is compared with one made from
    // apiBaseURL() and not from kBase.
    EXPECT_EQ(identity.ownerNamespace, ownerKey(token, apiBaseURL()));
    EXPECT_TRUE(identity.localSessionID);
}

} // namespace
} // namespace orvane
