/*
 * Checks how consent to discovery is kept per account in two stored lists, accepted and synced,
 * and how an acceptance is sent to the server. The tests work on an in-memory Defaults of their
 * own, so nothing carries over between them. The sync tests pass in callbacks that point into a
 * fake, which holds on to a request together with its completion. The test then runs that
 * completion by hand to play a success or a failure, and reads the lists back. The other tests
 * cover the move from an older single flag and the removal of an account.
 */
#include "account/DiscoveryConsent.h"
#include "foundation/defaults/Defaults.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane {
namespace {

const QString kAccepted = QString::fromLatin1(kDiscoveryConsentAcceptedAccountsKey);
const QString kSynced = QString::fromLatin1(kDiscoveryConsentSyncedAccountsKey);

QJsonValue stored(const Defaults& defaults, const QString& key)
{
    return defaults.value(key);
}

// A consent sync over a scripted session and request pipeline.
struct FakeConsentSync {
    // Handed on to the sync, so what a completion writes can be read back through this pointer.
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::optional<QString> userID = QStringLiteral("user-b");
    struct Request {
        QString method;
        QString path;
        std::optional<QJsonObject> body;
        RequestTimeout timeout;
        bool retryOnTimeout;
        QMap<QString, QString> headers;
        EngineClient::JSONCompletion completion;
    };
    // Tests take a request out before they answer it, so a size of 1 after a second sync means one
    // new request, not a leftover.
    QList<Request> requests;
    int migrationChecks = 0;

    // The callbacks capture this, so the fake has to outlive the sync and any completion it still
    // holds. The user id is looked up when the callback runs, not when the sync is built, which
    // lets a test switch accounts while a request is out.
    DiscoveryConsentSync sync()
    {
        DiscoveryConsentSync s;
        s.sessionUserID = [this] { return userID; };
        s.requestJSON = [this](const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                               RequestTimeout timeout, bool retry, const QMap<QString, QString>& headers,
                               EngineClient::JSONCompletion completion) {
            // The completion is stored and not run, so the request stays in flight until the test
            // answers it.
            requests.append({method, path, body, timeout, retry, headers, std::move(completion)});
        };
        s.checkFeatureMigrations = [this] { ++migrationChecks; };
        s.defaults = defaults;
        return s;
    }
};

TEST(DiscoveryConsent, ListsStayUniqueAndSortedAndReadAnythingElseAsEmpty)
{
    auto defaults = Defaults::inMemory();
    // Going in as c, a, b, a, the ids come out as a, b, c: the second "a" is dropped and the rest
    // are sorted.
    for (const char* id : {"c", "a", "b", "a"})
        addDiscoveryConsentAccount(QString::fromLatin1(id), kAccepted, *defaults);
    EXPECT_EQ(stored(*defaults, kAccepted), (QJsonArray{"a", "b", "c"}));
    EXPECT_FALSE(defaults->contains(kSynced));

    // Adding a present id still stores the list.
    defaults->set(kSynced, QJsonArray{"z", "y"});
    // The stored list starts unsorted, so the sorted result can only come from a write, even
    // though "y" brings nothing new.
    addDiscoveryConsentAccount(QStringLiteral("y"), kSynced, *defaults);
    EXPECT_EQ(stored(*defaults, kSynced), (QJsonArray{"y", "z"}));

    // One element that is not text voids the whole list: from ["a", 1] the "a" is not rescued. The
    // next add therefore starts from empty and replaces the odd value with ["d"].
    for (const QJsonValue& odd : {QJsonValue(true), QJsonValue(QStringLiteral("a")), QJsonValue(QJsonArray{"a", 1})}) {
        defaults->set(kAccepted, odd);
        EXPECT_TRUE(discoveryConsentAccounts(kAccepted, *defaults).isEmpty());
        addDiscoveryConsentAccount(QStringLiteral("d"), kAccepted, *defaults);
        EXPECT_EQ(stored(*defaults, kAccepted), QJsonArray{"d"});
    }
}

TEST(DiscoveryConsent, NeedsSyncOnlyWhenAcceptedAndNotSynced)
{
    auto defaults = Defaults::inMemory();
    defaults->set(kAccepted, QJsonArray{"a", "b"});
    defaults->set(kSynced, QJsonArray{"b", "c"});
    // With a, b accepted and b, c synced, just "a" is accepted but not yet synced. "c" is synced
    // without being accepted and "d" is in neither list. "A" does not match "a", so ids are
    // compared with case.
    const struct {
        std::optional<QString> userID;
        bool needed;
    } rows[] = {{std::nullopt, false}, {"a", true}, {"b", false}, {"c", false}, {"d", false}, {"A", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.userID.value_or("none").toStdString());
        EXPECT_EQ(needsDiscoveryConsentSync(row.userID, *defaults), row.needed);
    }
}

TEST(DiscoveryConsent, SyncSendsOnlyAnUndeliveredAcceptanceAndRecordsItsSuccess)
{
    FakeConsentSync fake;
    fake.defaults->set(kAccepted, QJsonArray{"user-a", "user-b"});
    fake.defaults->set(kSynced, QJsonArray{"user-a"});

    // Synced already, or no session: nothing is sent.
    for (const std::optional<QString>& id : {std::optional<QString>("user-a"), std::optional<QString>()}) {
        fake.userID = id;
        syncDiscoveryConsent(fake.sync());
        EXPECT_TRUE(fake.requests.isEmpty());
    }

    fake.userID = QStringLiteral("user-b");
    syncDiscoveryConsent(fake.sync());
    // This has to stop the test on failure, because the next line takes the first element of the
    // list.
    ASSERT_EQ(fake.requests.size(), 1);
    const auto& request = fake.requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/user/discovery_consent");
    EXPECT_EQ(request.body, std::nullopt);
    EXPECT_EQ(request.timeout, RequestTimeout::s10);
    EXPECT_TRUE(request.retryOnTimeout);
    EXPECT_TRUE(request.headers.isEmpty());

    // A failure leaves the synced list as it was.
    fake.requests.takeFirst().completion(std::unexpected(EngineAPIError::timeout()));
    EXPECT_EQ(stored(*fake.defaults, kSynced), QJsonArray{"user-a"});
    EXPECT_EQ(fake.migrationChecks, 0);

    // After the failure user-b is still accepted and not synced, so the same call sends the
    // request again.
    syncDiscoveryConsent(fake.sync());
    ASSERT_EQ(fake.requests.size(), 1);
    // An empty object is enough for success; nothing in the reply is needed to record it.
    fake.requests.takeFirst().completion(QJsonObject{});
    EXPECT_EQ(stored(*fake.defaults, kSynced), (QJsonArray{"user-a", "user-b"}));
    EXPECT_EQ(fake.migrationChecks, 1);
}

TEST(DiscoveryConsent, ASuccessAfterTheAccountChangedIsNotRecorded)
{
    for (const std::optional<QString>& now : {std::optional<QString>(), std::optional<QString>("user-c")}) {
        SCOPED_TRACE(now.value_or("signed out").toStdString());
        FakeConsentSync fake;
        fake.defaults->set(kAccepted, QJsonArray{"user-b", "user-c"});
        syncDiscoveryConsent(fake.sync());
        ASSERT_EQ(fake.requests.size(), 1);
        // The account changes between sending and answering. The reply belongs to user-b, so it
        // must not be booked for user-c, although user-c has accepted too, nor for user-b once the
        // session is gone.
        fake.userID = now;
        fake.requests.takeFirst().completion(QJsonObject{});
        EXPECT_FALSE(fake.defaults->contains(kSynced));
        EXPECT_EQ(fake.migrationChecks, 0);
    }
}

TEST(DiscoveryConsent, TheLegacyFlagIsMigratedOnce)
{
    const QString legacy = QString::fromLatin1(kHasAcceptedDiscoveryDisclosureKey);
    const QString marker = QString::fromLatin1(kDiscoveryConsentLegacyMigratedKey);
    // An account is added when three things hold at once: the flag is true, onboarding is done and
    // there is a user id. Each of the other rows breaks one of them.
    const struct {
        const char* name;
        std::optional<bool> flag;
        bool onboarded;
        std::optional<QString> userID;
        bool added;
    } rows[] = {
        {"accepted, onboarded, signed in", true, true, "u1", true},
        {"accepted, not onboarded", true, false, "u1", false},
        {"accepted, no session", true, true, std::nullopt, false},
        {"declined", false, true, "u1", false},
        {"never asked", std::nullopt, true, "u1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto defaults = Defaults::inMemory();
        // A missing flag leaves the key unset, which is a different case from a stored false.
        if (row.flag)
            defaults->setBool(legacy, *row.flag);
        migrateLegacyDiscoveryConsent(row.userID, row.onboarded, *defaults);
        // The flag goes and the marker is set even when no account was added, so an acceptance
        // found without a session is not picked up later.
        EXPECT_FALSE(defaults->contains(legacy));
        EXPECT_EQ(defaults->boolValue(marker), true);
        EXPECT_EQ(discoveryConsentAccounts(kAccepted, *defaults), row.added ? QStringList{"u1"} : QStringList{});

        // A later launch never migrates again, whatever the flag says by then.
        defaults->setBool(legacy, true);
        migrateLegacyDiscoveryConsent(QStringLiteral("u2"), true, *defaults);
        EXPECT_FALSE(discoveryConsentAccounts(kAccepted, *defaults).contains("u2"));
        // The flag is still there, which shows that the second call stopped at the marker before
        // touching it.
        EXPECT_TRUE(defaults->contains(legacy));
    }
}

TEST(DiscoveryConsent, ForgetRemovesTheIdFromBothListsAndWritesBoth)
{
    auto defaults = Defaults::inMemory();
    // Without an id nothing is written, not even empty lists.
    forgetDiscoveryConsent(std::nullopt, *defaults);
    EXPECT_TRUE(defaults->keys().isEmpty());

    // An unknown id still writes both lists, here as empty arrays.
    forgetDiscoveryConsent(QStringLiteral("nobody"), *defaults);
    EXPECT_EQ(stored(*defaults, kAccepted), QJsonArray{});
    EXPECT_EQ(stored(*defaults, kSynced), QJsonArray{});

    defaults->set(kAccepted, QJsonArray{"c", "x", "a"});
    defaults->set(kSynced, QJsonArray{"x"});
    // Removal sorts what is left as well: c, x, a becomes a, c.
    forgetDiscoveryConsent(QStringLiteral("x"), *defaults);
    EXPECT_EQ(stored(*defaults, kAccepted), (QJsonArray{"a", "c"}));
    EXPECT_EQ(stored(*defaults, kSynced), QJsonArray{});
}

} // namespace
} // namespace orvane
