/*
 * Drives OtpOfferWatcher by hand over temporary folders and checks what it remembers, deletes and
 * announces. A pass reads offer files from the config folder into the offers map and used-code
 * files from a second folder, and a used code is announced under the store name of the remembered
 * offer. Posting is asynchronous: scan() begins it and settle() lets the answers arrive, so both
 * must run, in this order, before requests or the explained flag are checked. The last test goes
 * through the shared watcher, the engine client and the sign-out hooks instead.
 */
#include "sources/OtpOfferWatcher.h"

#include "account/SettingsAccountActions.h"
#include "foundation/defaults/Defaults.h"

#include "CardClientFixture.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Status = UserNotificationAuthorizationStatus;

// The fixture signs this user in with capitals, while settings keys and offer files use the
// lower-case form. Tests therefore fail if the watcher stops folding the case of the id.
const QString kUser = QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8");
const QString kOther = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
// The job ids ascend from A to D, so lists of map keys and of posted notifications can be compared
// in a fixed order.
const QString kJobA = QStringLiteral("0a000000-0000-4000-8000-000000000000");
const QString kJobB = QStringLiteral("0b000000-0000-4000-8000-000000000000");
const QString kJobC = QStringLiteral("0c000000-0000-4000-8000-000000000000");
const QString kJobD = QStringLiteral("0d000000-0000-4000-8000-000000000000");
// Built from kUser, so it must stay below it: globals of one source file are initialised from top
// to bottom.
const QString kExplained = QStringLiteral("otpRelayExplained:") + kUser;

// Expected notification text. The second line is added while the user has not yet been told how
// the relay works, that is, while the kExplained flag is unset.
QString body(const QString& store, bool explained)
{
    QString text = QStringLiteral("Nembry filled the sign-in code from your phone into ") + store
                   + QStringLiteral("'s page in Chrome.");
    if (explained)
        text += QStringLiteral("\nIt uses a code only on the store you approved. Turn this off in Settings.");
    return text;
}

// A watcher over temporary folders, fake time and a fake notification centre; the user (in capitals, as a
// session may carry it) has the shopping agent on and has never touched the relay switch.
class OtpOfferWatcherTest : public ::testing::Test {
protected:
    QTemporaryDir config;
    QTemporaryDir usedCodes;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeUserNotificationCenter> center = std::make_shared<FakeUserNotificationCenter>();
    std::optional<QString> user = kUser.toUpper();
    bool qaSidecar = false;
    std::optional<QString> bundleIdentifier = QStringLiteral("com.orvane.nembry");
    QString bundlePath = QStringLiteral("/opt/Nembry.app");
    // Must be declared after the clock and the scheduler: members are initialised in order of
    // declaration, and dependencies() copies those two pointers straight away.
    OtpOfferWatcher watcher{dependencies()};

    void SetUp() override
    {
        ASSERT_TRUE(QDir(config.path()).mkdir(QStringLiteral("otp_offers")));
        // The key holds the lower-case id although the signed-in user is in capitals. Without this
        // switch the relay is inactive, and a pass would delete the files and announce nothing.
        defaults->setBool(QStringLiteral("shoppingAgentEnabled:") + kUser, true);
        center->setAuthorizationStatus(Status::authorized);
    }

    // The clock and the scheduler are handed over as pointers, everything else as functions that
    // read the fixture's members when called. A test can therefore replace the user, the bundle
    // path or the whole notification centre after the watcher has been built.
    OtpOfferWatcher::Dependencies dependencies()
    {
        OtpOfferWatcher::Dependencies deps;
        deps.scheduler = scheduler;
        deps.clock = clock;
        deps.defaults = [this] { return defaults; };
        deps.configDirectory = [this] { return config.path(); };
        deps.usedCodeDirectory = [this] { return usedCodes.path(); };
        deps.signedInUser = [this] { return user; };
        deps.isQASidecar = [this] { return qaSidecar; };
        deps.bundleIdentifier = [this] { return bundleIdentifier; };
        deps.bundlePath = [this] { return bundlePath; };
        deps.notificationCenter = [this] { return center; };
        return deps;
    }

    double now() const { return clock->nowSeconds(); }
    QString offerPath(const QString& name) const { return config.filePath(QStringLiteral("otp_offers/") + name); }
    QString usedPath(const QString& name) const { return usedCodes.filePath(name); }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Writes an offer that passes validation by default: it expires 60 s after the fake time and
    // belongs to the signed-in user. The file name repeats the job id, because an offer whose id
    // differs from its file name is refused.
    void writeOffer(const QString& jobID, const QString& merchant, double expiresIn = 60, const QString& userID = kUser)
    {
        const QJsonObject object{{"job_id", jobID},
                                 {"user_id", userID},
                                 {"sender", "Acme"},
                                 {"merchant", merchant},
                                 {"masked_code", QStringLiteral("••42")},
                                 {"expires_at", now() + expiresIn}};
        write(offerPath(jobID + ".json"), QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // A use 10 s in the past is recent enough to be announced.
    void writeUsed(const QString& jobID, const QString& origin, double ago = 10)
    {
        const QJsonObject object{{"job_id", jobID}, {"merchant_origin", origin}, {"used_at", now() - ago}};
        write(usedPath(jobID + ".json"), QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // Runs one pass directly, without the timer or the queue it goes through.
    void scan() { watcher.scan(now(), usedCodes.path()); }

    // Lets the centre's answers (and the add answers after them) arrive.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    QStringList titles() const
    {
        QStringList list;
        for (const auto& request : center->requests())
            list << request.content.title;
        return list;
    }
};

TEST_F(OtpOfferWatcherTest, TheStoreNameComesFromTheLastOfferElseTheOriginsHostElseTheOrigin)
{
    // The offer has to be seen by a pass before its file disappears. The watcher's copy in memory
    // is what supplies the store name later.
    writeOffer(kJobA, QStringLiteral("Acme Outfitters"));
    scan();
    ASSERT_EQ(watcher.offers.keys(), QStringList{kJobA});

    // The agent removed its offer as the host handed the code out.
    QFile::remove(offerPath(kJobA + ".json"));
    // Four sources for the name: job A has a remembered offer, so its origin is ignored; B has
    // none and falls back to the host, without port and path; C is no URL and is used as written;
    // D loses its bidi override and its line break, which turns "evil", ".com" and "moc.shop" into
    // "evil.commoc.shop".
    writeUsed(kJobA, QStringLiteral("https://acme.example"));
    writeUsed(kJobB, QStringLiteral("https://shop.example:8443/cart"));
    writeUsed(kJobC, QStringLiteral("Corner Shop"));
    writeUsed(kJobD, QStringLiteral("evil\u202E.com\nmoc.shop"));
    scan();
    settle();

    EXPECT_EQ(titles(), (QStringList{"Used the code from Acme Outfitters", "Used the code from shop.example",
                                     "Used the code from Corner Shop", "Used the code from evil.commoc.shop"}));
    const auto requests = center->requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.first().identifier, QStringLiteral("otp-used-") + kJobA);
    // The flag is read before any add answered: every notification of the pass explains.
    EXPECT_EQ(requests.first().content.body, body(QStringLiteral("Acme Outfitters"), true));
    EXPECT_EQ(requests.last().content.body, body(QStringLiteral("evil.commoc.shop"), true));
    EXPECT_TRUE(watcher.offers.isEmpty());
    EXPECT_TRUE(QDir(usedCodes.path()).isEmpty());
    EXPECT_EQ(defaults->boolValue(kExplained), true);

    // The same job again, with both facts changed: its offer is forgotten, so the host names the
    // store, and the flag is now set, so the explanation is left out.
    writeUsed(kJobA, QStringLiteral("https://acme.example"));
    scan();
    settle();
    EXPECT_EQ(center->requests().last().content.body, body(QStringLiteral("acme.example"), false));
}

TEST_F(OtpOfferWatcherTest, TheExplanationStaysUnsetWithoutAnAddedNotificationFromTheBundle)
{
    // The posted column counts requests that reached the centre. A failed add still counts as one
    // request but must not set the flag, or the user would miss the explanation for good.
    const struct {
        const char* name;
        Status status;
        bool addFails;
        bool fromBundle;
        int posted;
    } rows[] = {
        {"add fails", Status::authorized, true, true, 1},
        {"denied", Status::denied, false, true, 0},
        {"provisional", Status::provisional, false, true, 0},
        {"not determined", Status::notDetermined, false, true, 0},
        {"not from the bundle", Status::authorized, false, false, 0},
    };
    for (const auto& row : rows) {
        // A new centre for each row keeps the request counts from adding up. The watcher picks it
        // up because it asks for the centre through a function.
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(row.status);
        if (row.addFails)
            center->setAddError(UserNotificationAddError{QStringLiteral("no service")});
        // The bundle identifier stays set, so the path alone makes the last row count as outside
        // the bundle.
        bundlePath = row.fromBundle ? QStringLiteral("/opt/Nembry.app") : QStringLiteral("/opt/nembry/bin");
        writeUsed(kJobA, QStringLiteral("https://acme.example"));
        scan();
        settle();
        EXPECT_EQ(center->requests().size(), row.posted) << row.name;
        EXPECT_FALSE(defaults->contains(kExplained)) << row.name;
        // The file goes even if nothing could be shown, so a use that failed to be announced is
        // not tried again by a later pass.
        EXPECT_FALSE(QFile::exists(usedPath(kJobA + ".json"))) << row.name;
    }
}

TEST_F(OtpOfferWatcherTest, AUserSwitchedBeforePostingGetsNoNotification)
{
    writeUsed(kJobA, QStringLiteral("https://acme.example"));
    scan();
    // Changes the user in the gap between the pass and the centre's answer. The user has to be
    // compared again when the answer arrives, or one account would see a notification about
    // another account's code.
    user = kOther;
    settle();
    EXPECT_TRUE(center->requests().isEmpty());
    EXPECT_FALSE(defaults->contains(kExplained));
}

TEST_F(OtpOfferWatcherTest, OffersEndAsThisPassesValidSetWithTheNewerOfferOfAJob)
{
    writeOffer(kJobA, QStringLiteral("First"));
    writeOffer(kJobB, QStringLiteral("Gone next"));
    scan();
    ASSERT_EQ(watcher.offers.keys(), (QStringList{kJobA, kJobB}));

    // The second pass covers four cases: A's file is overwritten, B's is gone, C is new and D
    // belongs to another user.
    writeOffer(kJobA, QStringLiteral("Second"));
    QFile::remove(offerPath(kJobB + ".json"));
    writeOffer(kJobC, QStringLiteral("New"));
    writeOffer(kJobD, QStringLiteral("Someone else's"), 60, kOther);
    // An upper-case name is not an offer name, so this file stays on disk while D's lower-case
    // file is deleted. The check needs a file system that tells case apart, otherwise both names
    // would be one file.
    const QString upper = kJobD.toUpper() + ".json";
    write(offerPath(upper), "{}");
    scan();
    // The map is replaced by the valid offers of this pass and not merged with the earlier ones.
    // This is how B drops out.
    EXPECT_EQ(watcher.offers.keys(), (QStringList{kJobA, kJobC}));
    EXPECT_EQ(watcher.offers.value(kJobA).merchant, QStringLiteral("Second"));
    EXPECT_FALSE(QFile::exists(offerPath(kJobD + ".json")));
    EXPECT_TRUE(QFile::exists(offerPath(upper)));
}

TEST_F(OtpOfferWatcherTest, AnInactiveRelayDeletesEveryFileAndAnnouncesNothing)
{
    // Each row breaks one of the conditions for an active relay and leaves the others met, so each
    // condition is shown to be enough by itself.
    const struct {
        const char* name;
        std::function<void()> make;
    } rows[] = {
        {"agent switch off", [&] { defaults->setBool(QStringLiteral("shoppingAgentEnabled:") + kUser, false); }},
        {"relay switch off", [&] { defaults->setBool(QStringLiteral("otpRelayEnabled:") + kUser, false); }},
        {"signed out", [&] { user.reset(); }},
    };
    for (const auto& row : rows) {
        // Restores all conditions first, since a row would otherwise inherit what the previous one
        // switched off. Removing the relay key is enough because an absent switch reads as on.
        defaults->setBool(QStringLiteral("shoppingAgentEnabled:") + kUser, true);
        defaults->remove(QStringLiteral("otpRelayEnabled:") + kUser);
        user = kUser;
        watcher.offers.clear();
        row.make();
        writeOffer(kJobA, QStringLiteral("Acme"));
        writeUsed(kJobB, QStringLiteral("https://acme.example"));
        // Names starting with a dot are left alone even while the relay is inactive. The listing
        // below asks for hidden files so that this one shows up.
        write(usedPath(QStringLiteral(".0b.tmp")), "{}");
        scan();
        settle();
        // An empty name makes offerPath() return the offers folder itself.
        EXPECT_TRUE(QDir(offerPath(QString())).isEmpty()) << row.name;
        EXPECT_EQ(QDir(usedCodes.path()).entryList(QDir::Files | QDir::Hidden), QStringList{".0b.tmp"}) << row.name;
        EXPECT_TRUE(watcher.offers.isEmpty()) << row.name;
        EXPECT_TRUE(center->requests().isEmpty()) << row.name;
    }
}

TEST_F(OtpOfferWatcherTest, StartsOneSecondTimerOnlyFromTheBundleOutsideQASidecar)
{
    // The row that starts a timer comes last, so the scheduler holds nothing from an earlier row
    // when the others expect a count of 0.
    const struct {
        const char* name;
        bool qaSidecar;
        std::optional<QString> identifier;
        QString path;
        bool starts;
    } rows[] = {
        {"QA sidecar", true, QStringLiteral("com.orvane.nembry"), QStringLiteral("/opt/Nembry.app"), false},
        {"no identifier", false, std::nullopt, QStringLiteral("/opt/Nembry.app"), false},
        {"not an app path", false, QStringLiteral("com.orvane.nembry"), QStringLiteral("/opt/Nembry.app/x"), false},
        {"from the bundle", false, QStringLiteral("com.orvane.nembry"), QStringLiteral("/opt/Nembry.app"), true},
    };
    for (const auto& row : rows) {
        // Built before the row's values are set, which works because start() reads them through
        // the dependency functions.
        OtpOfferWatcher fresh(dependencies());
        qaSidecar = row.qaSidecar;
        bundleIdentifier = row.identifier;
        bundlePath = row.path;
        fresh.start();
        EXPECT_EQ(fresh.timer.has_value(), row.starts) << row.name;
        EXPECT_EQ(scheduler->pendingCount(), row.starts ? 1 : 0) << row.name;
        // A second start() must not add a timer, or each second would bring two passes.
        fresh.start();
        EXPECT_EQ(scheduler->pendingCount(), row.starts ? 1 : 0) << row.name << ": started once";
    }

    // Each second queues a scan on the GUI thread.
    qaSidecar = false;
    bundleIdentifier = QStringLiteral("com.orvane.nembry");
    bundlePath = QStringLiteral("/opt/Nembry.app");
    watcher.start();
    // With 1.5 s to live the offer has 0.5 s left at the first tick and is kept; at the second
    // tick it has been expired for 0.5 s and its file is deleted.
    writeOffer(kJobA, QStringLiteral("Acme"), 1.5);
    scheduler->advance(std::chrono::seconds(1));
    EXPECT_TRUE(QFile::exists(offerPath(kJobA + ".json"))) << "the scan is queued, not run inside the timer";
    settle();
    EXPECT_EQ(watcher.offers.keys(), QStringList{kJobA});
    scheduler->advance(std::chrono::seconds(1));
    settle();
    EXPECT_FALSE(QFile::exists(offerPath(kJobA + ".json"))) << "expired by the second tick";
}

// The application's engine client starts the shared watcher, and the account wipe's hooks reach its offers and keys.
class OtpOfferWatcherWiringTest : public testing::CardClientFixture {};

TEST_F(OtpOfferWatcherWiringTest, TheLiveClientStartsTheSharedWatcherAndTheWipeEmptiesIt)
{
    // This object outlives the test, so whatever is changed on it here has to be put back at the
    // end.
    OtpOfferWatcher& shared = OtpOfferWatcher::shared();
    auto watcherScheduler = std::make_shared<FakeScheduler>(clock);
    // Starts from the live dependencies and replaces the scheduler and the three conditions for
    // starting. The storage functions stay live, so the account wipe below works on the same
    // settings.
    OtpOfferWatcher::Dependencies deps = OtpOfferWatcher::Dependencies::live();
    deps.scheduler = watcherScheduler;
    deps.bundleIdentifier = [] { return std::optional<QString>(QStringLiteral("com.orvane.nembry")); };
    deps.bundlePath = [] { return QStringLiteral("/opt/Nembry.app"); };
    deps.isQASidecar = [] { return false; };
    shared.setDependencies(deps);
    // A timer left from an earlier start would turn the next start() into a no-op, and the fake
    // scheduler would stay empty.
    shared.timer.reset();

    answerHealthy();
    {
        // Constructing the client is what starts the watcher; the test does not call start()
        // itself.
        EngineClient live(server.baseURL(), true, false, environment());
        EXPECT_TRUE(shared.timer.has_value());
        EXPECT_EQ(watcherScheduler->pendingCount(), 1);
    }

    // Put into the map directly, so this part needs no offer file and no pass.
    shared.offers.insert(kJobA, OtpOffers::Offer{kJobA, kUser, "Acme", "acme.example", "••42", 0});
    home.defaults()->setBool(QStringLiteral("otpRelayEnabled:") + kUser, false);
    home.defaults()->setBool(kExplained, true);
    const auto wipe = SettingsAccountActions::SignOutDeps::live();
    // The id is passed in capitals while both keys were stored in lower case, so the hook has to
    // fold it. The keys must be removed and not merely reset: contains() has to be false.
    wipe.forgetOtpRelay(kUser.toUpper());
    EXPECT_FALSE(home.defaults()->contains(QStringLiteral("otpRelayEnabled:") + kUser));
    EXPECT_FALSE(home.defaults()->contains(kExplained));
    // Taking the offers returns their job ids and empties the map in one step.
    EXPECT_EQ(wipe.takeOtpOffers(), QSet<QString>{kJobA});
    EXPECT_TRUE(shared.offers.isEmpty());

    // Stops the timer before the live dependencies return, so no timer on the fake scheduler stays
    // behind for later tests.
    shared.timer.reset();
    shared.setDependencies(OtpOfferWatcher::Dependencies::live());
}

} // namespace
} // namespace orvane
