/*
 * Exercises the cleanup of one account's login codes: offer files, the relay file and its index,
 * the used-code folder, and a code and a decision in the Keychain for a relay id. The fixture
 * seeds a temporary folder, in-memory defaults and an in-memory Keychain, and run() then calls the
 * cleanup for kTestUserId. Who is signed in decides how far it goes: with nobody signed in the
 * relay's data goes, otherwise just what belongs to the account or has expired. Ids still to
 * delete are kept in a pending record in the defaults, which the launch and retry functions tested
 * further down pick up again.
 */
#include "account/LoginCodeCleanup.h"

#include "HostState.h"
#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "session/AuthSessionStore.h"

#include "CapturingLog.h"
#include "InMemoryLoginKeychain.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Op = InMemoryKeychain::Operation;

const QString kCodesOther = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kPendingKey = QString::fromLatin1(kLoginCodeCleanupPendingKey);
const QString kAnswersKey = QString::fromLatin1(kLoginCodeAnswersKey);
const QString kCodeService = QStringLiteral("com.orvane.agent.test");
const QString kHostService = QString::fromLatin1(HostState::service);
// The cleanup gets the time as an argument, so index entries can be placed exactly before, at or
// after it.
const double kNow = 1'800'000'000;

// Relay ids in ascending order.
QString relay(int n)
{
    // Padding to two digits keeps the UUID shape and makes text order match number order: relay(1)
    // starts with 01a1b2c3, relay(2) with 02a1b2c3. The tests on sorted ids and on the third
    // deletion rely on that order.
    return QStringLiteral("%1a1b2c3-0000-4000-8000-000000000000").arg(n, 2, 10, QLatin1Char('0'));
}

// Each test gets its own folder, defaults and Keychain. The two folders are made in the
// constructor because writeFile does not create missing parents.
class LoginCodeCleanupTest : public ::testing::Test {
protected:
    LoginCodeCleanupTest()
    {
        // Files are really deleted through the live function; tests that need a failing removal
        // replace this member and wrap the live one.
        host.removeItem = LoginCodeCleanupHost::live().removeItem;
        QDir().mkpath(offers);
        QDir().mkpath(usedCodes);
        writeFile(usedCodes + "/one.json", "{}");
    }

    // A failed open ends this helper alone, since ASSERT_TRUE returns from the function it stands
    // in; the test itself runs on with the failure recorded. The file is flushed and closed when
    // it goes out of scope.
    static void writeFile(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    static QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(); }

    // An offer file and the Keychain items of its relay id.
    void offer(const QString& id, const QString& userID, const QString& name = {})
    {
        // The name parameter lets a test give the file a name that does not follow from the id,
        // while the Keychain items still go under the id.
        writeFile(offers + '/' + (name.isEmpty() ? id + ".json" : name), json({{"user_id", userID}}));
        items(id);
    }
    // The two halves live under different services: the code under the agent's, the decision under
    // the host's. A cleanup that knew one service would leave the other half behind.
    void items(const QString& id)
    {
        login.put(kCodeService, "otp:" + id, "code");
        login.put(kHostService, "otp_decision:" + id, "decision");
    }
    bool hasCode(const QString& id) const { return login.has(kCodeService, "otp:" + id); }
    bool hasDecision(const QString& id) const { return login.has(kHostService, "otp_decision:" + id); }
    bool exists(const QString& path) const { return QFileInfo::exists(path); }

    // The account is passed in upper case, while pending() looks it up as kTestUserId is spelled,
    // so the cleanup has to match accounts whatever their case.
    bool run(const std::optional<QString>& signedIn, bool keepLiveFiles = false, const QSet<QString>& extra = {})
    {
        return cleanUpLoginCodes(kTestUserId.toUpper(), signedIn, extra, keepLiveFiles, config, kCodeService, usedCodes,
                                 *defaults, kNow, host);
    }
    QJsonValue pending() const
    {
        // A missing record or a missing account gives Undefined, which differs from an empty
        // array: the latter means the account is still pending with no ids left.
        return defaults->dictionaryValue(kPendingKey).value_or(QJsonObject{}).value(kTestUserId);
    }

    // Declared first because the path members below are built from it, and members are initialised
    // in order of declaration.
    QTemporaryDir dir;
    QString config = dir.path() + "/config";
    QString offers = config + "/otp_offers";
    QString index = config + "/otp_relay_index.json";
    QString relayFile = config + "/otp_relay.json";
    QString usedCodes = dir.path() + "/support/login-codes-used";
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    InMemoryLoginKeychain login;
    LoginCodeCleanupHost host;
    CapturingLog log;
};

// Ids come from two sources here: relay(1) and relay(2) from offer files, one of them another
// account's, and relay(3) and relay(4) from the index alone.
TEST_F(LoginCodeCleanupTest, NobodySignedInRemovesEverythingOfTheRelay)
{
    offer(relay(1), kTestUserId);
    offer(relay(2), kCodesOther);
    items(relay(3));
    items(relay(4));
    // An index entry is either a bare expiry time or an object with expires_at. Both lie 100
    // seconds ahead, so these ids go because nobody is signed in, not because they expired.
    writeFile(index, json({{relay(3), kNow + 100}, {relay(4), QJsonObject{{"expires_at", kNow + 100}}}}));
    defaults->setBool(kAnswersKey, true);

    // The relay file is removed when it names this account or no account.
    for (const QJsonObject& relayContent : {QJsonObject{{"user_id", kTestUserId.toUpper()}, {"enabled", true}},
                                            QJsonObject{{"enabled", true}}, QJsonObject{{"user_id", "not-a-uuid"}}}) {
        // The first pass deletes the codes and folders; the later ones find just the relay file,
        // and must still succeed with everything else already gone.
        writeFile(relayFile, json(relayContent));
        EXPECT_TRUE(run(std::nullopt));
        EXPECT_FALSE(exists(relayFile));
    }
    for (int n = 1; n <= 4; ++n) {
        EXPECT_FALSE(hasCode(relay(n))) << n;
        EXPECT_FALSE(hasDecision(relay(n))) << n;
    }
    EXPECT_FALSE(exists(offers));
    EXPECT_FALSE(exists(usedCodes));
    EXPECT_FALSE(exists(index));
    EXPECT_FALSE(defaults->contains(kPendingKey));
    EXPECT_FALSE(defaults->contains(kAnswersKey));
    EXPECT_TRUE(log.systemLines().isEmpty()) << log.systemLines().join('\n').toStdString();

    // Another account's relay file stays.
    writeFile(relayFile, json({{"user_id", kCodesOther}}));
    // The run still reports success: a relay file of another account is not counted as something
    // left undone.
    EXPECT_TRUE(run(std::nullopt));
    EXPECT_TRUE(exists(relayFile));
}

TEST_F(LoginCodeCleanupTest, AnotherAccountSignedInRemovesOnlyThisAccountsOffersAndExpiredIds)
{
    offer(relay(1), kTestUserId.toUpper());
    offer(relay(2), kCodesOther);
    // An offer that cannot be parsed names no owner, so it must stay, together with its Keychain
    // items.
    writeFile(offers + '/' + relay(3) + ".json", "not json");
    items(relay(3));
    for (int n = 4; n <= 8; ++n)
        items(relay(n));
    // The boundary is inclusive: an expiry equal to kNow counts as expired, one second later does
    // not. So 4 and 5 go, 6 and 7 stay, and 8 stays because its expiry is text, not a number.
    writeFile(index, json({{relay(4), kNow},
                           {relay(5), QJsonObject{{"expires_at", kNow - 1}}},
                           {relay(6), kNow + 1},
                           {relay(7), QJsonObject{{"expires_at", kNow + 1}}},
                           {relay(8), "0"},
                           {relay(9).toUpper(), 0}}));
    // This file names the account being cleaned up, yet it stays as long as someone else is signed
    // in.
    writeFile(relayFile, json({{"user_id", kTestUserId}}));

    EXPECT_TRUE(run(kCodesOther.toUpper()));

    for (int n : {1, 4, 5}) {
        EXPECT_FALSE(hasCode(relay(n))) << n;
        EXPECT_FALSE(hasDecision(relay(n))) << n;
    }
    for (int n : {2, 3, 6, 7, 8})
        EXPECT_TRUE(hasCode(relay(n))) << n;
    EXPECT_FALSE(exists(offers + '/' + relay(1) + ".json"));
    EXPECT_TRUE(exists(offers + '/' + relay(2) + ".json"));
    EXPECT_TRUE(exists(offers + '/' + relay(3) + ".json"));
    EXPECT_TRUE(exists(index));
    EXPECT_TRUE(exists(relayFile));
    EXPECT_TRUE(exists(usedCodes));
    EXPECT_FALSE(defaults->contains(kPendingKey));
}

// An offer counts when its name is a lower-case UUID followed by .json. The three others fail on
// case, on shape and on the missing extension, although they all name this account.
TEST_F(LoginCodeCleanupTest, OnlyLowerCaseUuidOfferNamesAreCollected)
{
    const QString upper = relay(1).toUpper();
    offer(upper, kTestUserId, upper + ".json");
    offer(QStringLiteral("not-a-uuid"), kTestUserId);
    writeFile(offers + '/' + relay(2), json({{"user_id", kTestUserId}}));
    items(relay(2));
    offer(relay(3), kTestUserId);

    // Ids handed in by the caller pass the same test: the upper-case one and the malformed one are
    // dropped, relay(4) is accepted.
    EXPECT_TRUE(run(kCodesOther, false, {upper, QStringLiteral("not-a-uuid"), relay(4)}));

    EXPECT_FALSE(hasCode(relay(3)));
    EXPECT_TRUE(hasCode(upper));
    EXPECT_TRUE(hasCode(relay(2)));
    EXPECT_TRUE(hasCode(QStringLiteral("not-a-uuid")));
    QStringList left = QDir(offers).entryList(QDir::Files);
    left.sort();
    QStringList expected{relay(2), upper + ".json", "not-a-uuid.json"};
    expected.sort();
    EXPECT_EQ(left, expected);
    // The valid extra id was deleted as well (nothing was there).
    int removals = 0;
    for (const auto& call : login.keychain->calls())
        removals += call.operation == Op::remove ? 1 : 0;
    // Two ids, relay(3) and relay(4), with two items each.
    EXPECT_EQ(removals, 4);
}

TEST_F(LoginCodeCleanupTest, TheSignedInAccountAtLaunchOnlyRetriesRecordedKeychainIds)
{
    offer(relay(1), kTestUserId);
    items(relay(2));
    writeFile(index, json({{relay(1), kNow + 100}}));
    // An empty array is a real entry: it asks for a run for that account even though no Keychain
    // id is recorded.
    defaults->set(kPendingKey, QJsonObject{{kTestUserId, QJsonArray{relay(2)}}, {kCodesOther, QJsonArray{}}});

    // For the account that is signed in, relay(1) is live data and must survive; just relay(2),
    // recorded earlier, is retried.
    finishPendingLoginCodeCleanup(kTestUserId.toUpper(), *defaults, config, kCodeService, usedCodes, kNow);

    EXPECT_FALSE(hasCode(relay(2)));
    EXPECT_FALSE(hasDecision(relay(2)));
    EXPECT_TRUE(hasCode(relay(1)));
    EXPECT_TRUE(exists(offers + '/' + relay(1) + ".json"));
    EXPECT_TRUE(exists(index));
    EXPECT_TRUE(exists(usedCodes));
    // The other account's run found no offer of its own and no expired index entry.
    EXPECT_FALSE(defaults->contains(kPendingKey));
}

// If a run is cut short after its first deletion, the record still names the ids, even when the
// offer files they came from are gone.
TEST_F(LoginCodeCleanupTest, TheRecordHoldsEveryIdBeforeTheFirstDeletion)
{
    offer(relay(2), kTestUserId);
    offer(relay(1), kTestUserId);
    defaults->set(kPendingKey, QJsonObject{{kTestUserId, QJsonArray{relay(3)}}});
    // Each write of the record, with the number of Keychain calls made by then.
    QList<std::pair<QJsonValue, qsizetype>> writes;
    // Sender and context are the same object, so in one thread the slot runs during the signal and
    // the call count belongs to that very write.
    QObject::connect(defaults.get(), &Defaults::changed, defaults.get(), [&](const QString& key) {
        if (key == kPendingKey)
            writes.append({pending(), login.keychain->calls().size()});
    });

    EXPECT_TRUE(run(std::nullopt));

    // Ids from the offers and from the old record are merged and sorted, and written before any
    // Keychain call. The record is dropped after 6 calls, two for each of the three ids.
    const QList<std::pair<QJsonValue, qsizetype>> expected{{QJsonArray{relay(1), relay(2), relay(3)}, 0},
                                                           {QJsonValue(QJsonValue::Undefined), 6}};
    EXPECT_EQ(writes, expected);
}

TEST_F(LoginCodeCleanupTest, FailuresKeepOnlyWhatFailedRecorded)
{
    // One code deletion fails: its id stays, both deletions were tried, the index stays.
    offer(relay(1), kTestUserId);
    offer(relay(2), kTestUserId);
    writeFile(index, "{}");
    defaults->setBool(kAnswersKey, true);
    // The third removal fails. Ids go in order, code before decision, so calls 1 and 2 serve
    // relay(1) and call 3 is the code of relay(2); its decision is still tried afterwards.
    login.keychain->script(Op::remove, {std::nullopt, std::nullopt, KeychainStatus::interactionNotAllowed});
    EXPECT_FALSE(run(std::nullopt));
    EXPECT_EQ(pending(), QJsonArray{relay(2)});
    EXPECT_TRUE(hasCode(relay(2)));
    EXPECT_FALSE(hasDecision(relay(2)));
    EXPECT_TRUE(exists(index));
    EXPECT_FALSE(exists(offers));
    EXPECT_FALSE(defaults->contains(kAnswersKey));
    EXPECT_EQ(log.systemLines(), QStringList{"[Orvane] login code Keychain cleanup failed: keychain(-25308)"});

    // Only the relay file cannot be removed: the account stays with no ids.
    log.clear();
    writeFile(relayFile, json({{"user_id", kTestUserId}}));
    defaults->setBool(kAnswersKey, true);
    // The capture copies the current function before the assignment replaces it, so live is the
    // real removal and not this lambda calling itself.
    host.removeItem = [&, live = host.removeItem](const QString& path) -> std::expected<void, QString> {
        if (path == relayFile)
            return std::unexpected(QStringLiteral("Operation not permitted"));
        return live(path);
    };
    EXPECT_FALSE(run(std::nullopt));
    // The recorded relay(2) was retried and deleted this time. The empty array remains because a
    // file is still left, and that alone keeps the account pending.
    EXPECT_EQ(pending(), QJsonArray{});
    EXPECT_FALSE(hasCode(relay(2)));
    EXPECT_FALSE(exists(index));
    EXPECT_TRUE(exists(relayFile));
    EXPECT_FALSE(defaults->contains(kAnswersKey));
    EXPECT_EQ(log.systemLines(), QStringList{"[Orvane] login code file cleanup failed: Operation not permitted"});
    EXPECT_TRUE(loginCodeCleanupPending(kTestUserId.toUpper(), *defaults));

    // A removal that reports failure while the item is gone anyway counts as done.
    host.removeItem =
        [live = LoginCodeCleanupHost::live().removeItem](const QString& path) -> std::expected<void, QString> {
        (void)live(path);
        // Success is judged by whether the item still exists, not by what the removal returned.
        return std::unexpected(QStringLiteral("raced"));
    };
    EXPECT_TRUE(run(std::nullopt));
    EXPECT_FALSE(exists(relayFile));
    EXPECT_FALSE(loginCodeCleanupPending(kTestUserId, *defaults));
}

TEST_F(LoginCodeCleanupTest, QASidecarKeepsTheUsedCodeFolder)
{
    offer(relay(1), kTestUserId);
    // With this flag set the used-code folder is left alone, while the offers are removed as
    // usual.
    host.qaSidecar = true;
    EXPECT_TRUE(run(std::nullopt));
    EXPECT_TRUE(exists(usedCodes));
    EXPECT_FALSE(exists(offers));
}

TEST_F(LoginCodeCleanupTest, APendingRecordOfAnotherShapeReadsAsEmpty)
{
    // One bad part spoils the whole record: in the third value this account's own entry is well
    // formed, but the text stored for the other account makes it read as not pending.
    for (const QJsonValue& stored :
         {QJsonValue(QJsonArray{kTestUserId}), QJsonValue(QJsonObject{{kTestUserId, QJsonArray{1}}}),
          QJsonValue(QJsonObject{{kTestUserId, QJsonArray{}}, {kCodesOther, "x"}})}) {
        defaults->set(kPendingKey, stored);
        EXPECT_FALSE(loginCodeCleanupPending(kTestUserId, *defaults));
        finishPendingLoginCodeCleanup(std::nullopt, *defaults, config, kCodeService, usedCodes, kNow);
        EXPECT_EQ(defaults->value(kPendingKey), stored) << "no account to run, nothing rewritten";
    }
    defaults->set(kPendingKey, QJsonObject{{kTestUserId, QJsonArray{}}});
    EXPECT_TRUE(loginCodeCleanupPending(kTestUserId.toUpper(), *defaults));
    EXPECT_FALSE(loginCodeCleanupPending(kCodesOther, *defaults));
}

// The wrapper the account flows call: the signed-in account keeps its live files.
TEST(LoginCodeRetry, KeepsTheLiveFilesOfTheSignedInAccount)
{
    // Made first, since the Keychain, the config folder and the defaults below are taken from it.
    TempHome home;
    InMemoryLoginKeychain login(home.path());
    const QString config = home.configDirectory();
    const QString offerFile = config + "/otp_offers/" + relay(1) + ".json";
    ASSERT_TRUE(QDir().mkpath(config + "/otp_offers"));
    QFile file(offerFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    login.put(agentKeychainService(), "otp:" + relay(2), "code");
    home.defaults()->set(kPendingKey, QJsonObject{{kTestUserId, QJsonArray{relay(2)}}});
    // The token's subject is what makes kTestUserId the signed-in account; it is in upper case, so
    // the match must again ignore case.
    const QString token = JwtBuilder()
                              .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
                              .sub(kTestUserId.toUpper())
                              .exp(2000000000)
                              .token();
    ASSERT_TRUE(AuthSessionStore::inFolder(config).saveSignIn(token, QStringLiteral("r"), std::nullopt));

    EXPECT_TRUE(retryLoginCodeCleanup(kTestUserId));
    EXPECT_FALSE(login.has(agentKeychainService(), "otp:" + relay(2)));
    EXPECT_TRUE(QFileInfo::exists(offerFile));

    // Without the saved session nobody is signed in, so the same call now removes the offers
    // folder, including this empty file that names no account.
    ASSERT_TRUE(QFile::remove(config + "/token.json"));
    EXPECT_TRUE(retryLoginCodeCleanup(kTestUserId));
    EXPECT_FALSE(QFileInfo::exists(config + "/otp_offers"));
}

} // namespace
} // namespace orvane
