// The Link wallet disconnect over fakes: the engine's two requests, the Keychain, the user
// defaults, the Link card store and the agent's commands.
#include "account/SettingsAccountActions.h"

#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "platform/core/KeychainInMemory.h"

#include "CapturingLog.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace orvane {

// Failures print as their messages.
void PrintTo(const SettingsAccountActions::FlowError& error, std::ostream* os)
{
    *os << description(error).toStdString();
}

namespace {

using namespace std::chrono_literals;
using Actions = SettingsAccountActions;
using Error = Actions::DeleteError;
using Op = InMemoryKeychain::Operation;

const QString kOther = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
// The two ids differ in a single digit, 6ba7b810 against 6ba7b811, so a mix-up shows in a
// comparison. Both contain letters, which the upper-case rows further down depend on.
const QString D1 = QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
const QString D2 = QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
const QString kRequest = QStringLiteral("request-1");
const QString kService = QStringLiteral("com.orvane.agent.test");

// `device` is a JSON value rather than a string so that a row can store a wrong type, such as the
// number 42.
QByteArray grant(const QString& owner, const QJsonValue& device)
{
    return QJsonDocument(QJsonObject{{"user_id", owner}, {"device_id", device}, {"refresh_token", "r"}}).toJson();
}

// The four per-account keys, as far as they hold a string.
struct Keys {
    std::optional<QString> device, pending, request, confirm;
    // Equality covers all four members, and an absent key differs from one holding an empty
    // string. One comparison with Keys{} thus proves that nothing is left.
    bool operator==(const Keys&) const = default;
};

void PrintTo(const Keys& k, std::ostream* os)
{
    // An absent key prints as "-", which sets it apart from an empty string in a failure message.
    const auto show = [](const std::optional<QString>& v) { return v ? v->toStdString() : std::string("-"); };
    *os << "{device " << show(k.device) << ", pending " << show(k.pending) << ", request " << show(k.request)
        << ", confirm " << show(k.confirm) << "}";
}

struct Outcome {
    int calls = 0;
    std::optional<Actions::FlowError> error;
    bool failed = false;
};

class LinkWalletDisconnectTest : public ::testing::Test {
protected:
    // The body runs after all members are initialised, so `defaults` and `keychain` already exist
    // although they are declared further down. Each fake records its call first and then answers
    // at once from the members a test has set.
    LinkWalletDisconnectTest()
    {
        deps.defaults = defaults;
        // The lambda keeps the keychain that exists now. A test that puts a new one into
        // `keychain` must also replace this function, and likewise reassign deps.defaults after
        // changing `defaults`; otherwise the code under test goes on using the old objects.
        deps.openKeychain = [k = keychain]() -> std::expected<KeychainRef, KeychainStatus> { return k; };
        deps.keychainService = kService;
        // The id is optional because a disconnect can be sent with only a request id known; the
        // recorded entry is then nullopt.
        deps.disconnectLinkWallet = [this](EngineClient&, const std::optional<QString>& deviceID,
                                           std::function<void(RequestOutcome<QJsonObject>)> done) {
            disconnects.append(deviceID);
            if (disconnectSucceeds)
                done(QJsonObject{{"status", "disconnected"}});
            else
                done(std::unexpected(disconnectError));
        };
        deps.confirmLinkWalletRevocation = [this](EngineClient&, const QString& deviceID,
                                                  std::function<void(RequestOutcome<bool>)> done) {
            confirms.append(deviceID);
            done(confirmation);
        };
        deps.removeLinkCards = [this](const QString& userID) {
            cardRemovals.append(userID);
            // Without scripted results each removal succeeds. Otherwise each call uses up one
            // entry: {true, false} lets the removal at the start pass and fails the one at the
            // end.
            if (cardResults.empty())
                return true;
            const bool ok = cardResults.front();
            cardResults.pop_front();
            return ok;
        };
        deps.reenableLinkCards = [this](const QString& userID) { reenabled.append(userID); };
        deps.runCommand = [this](const QString& word, const std::optional<QString>& userID, Actions::Completion done) {
            commands.append(word);
            // Each command must be run for the account being disconnected, whichever step starts
            // it.
            EXPECT_EQ(userID, user);
            if (failingCommands.contains(word))
                done(Actions::FlowError(Error::linkRevocationFailed), true);
            else
                done(std::nullopt, false);
        };
    }

    // Only the values that are present get written; an absent one does not remove a key set
    // earlier. The keys belong to kTestUserId, not to `user`, so a test without an account can
    // still have stored keys to protect.
    void setKeys(const Keys& k)
    {
        const auto put = [&](const char* prefix, const std::optional<QString>& value) {
            if (value)
                defaults->setString(QLatin1String(prefix) + kTestUserId, *value);
        };
        put(Actions::kDeviceIDPrefix, k.device);
        put(Actions::kPendingDeviceIDPrefix, k.pending);
        put(Actions::kRequestIDPrefix, k.request);
        put(Actions::kRevocationPendingConfirmPrefix, k.confirm);
    }
    Keys keys() const
    {
        const auto get = [&](const char* prefix) { return defaults->stringValue(QLatin1String(prefix) + kTestUserId); };
        return {get(Actions::kDeviceIDPrefix), get(Actions::kPendingDeviceIDPrefix), get(Actions::kRequestIDPrefix),
                get(Actions::kRevocationPendingConfirmPrefix)};
    }
    void putGrant(const QByteArray& data)
    {
        InMemoryKeychain::Item item;
        item.service = kService;
        // The lookup finds the grant by service and by this prefixed account name, while the owner
        // is stated again inside the data. The two can disagree, and several rows make use of
        // that.
        item.account = QStringLiteral("link_wallet:") + kTestUserId;
        item.data = data;
        keychain->put(item);
    }

    // One attempt through disconnectLinkWallet, restoring U's cards on failure.
    Outcome disconnect()
    {
        // The outcome is shared with the completion, so a second call that comes after this method
        // has returned still has somewhere valid to write.
        auto outcome = std::make_shared<Outcome>();
        // `user` is passed twice: once as the account to disconnect and once as the account whose
        // cards are turned on again after a failure.
        Actions::disconnectLinkWallet(
            user, engine, user,
            [outcome](std::optional<Actions::FlowError> error, bool failed) {
                ++outcome->calls;
                EXPECT_EQ(QThread::currentThread(), qApp->thread());
                outcome->error = std::move(error);
                outcome->failed = failed;
            },
            deps);
        EXPECT_TRUE(waitUntil([&] { return outcome->calls > 0; }));
        waitUntil([&] { return outcome->calls > 1; }, 30ms);
        EXPECT_EQ(outcome->calls, 1);
        return *outcome;
    }

    TempHome home;
    CapturingLog log;
    // Both requests are replaced by fakes that ignore this client, so the address only has to be
    // well formed.
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<InMemoryKeychain> keychain = InMemoryKeychain::create();
    Actions::Deps deps;

    std::optional<QString> user = kTestUserId;
    bool disconnectSucceeds = true;
    // The default is an error without any answer from the engine, which is why the state table
    // expects linkRevocationFailed for a failed disconnect request.
    RequestError disconnectError = EngineAPIError::engineOffline();
    RequestOutcome<bool> confirmation = true;
    QStringList failingCommands;
    std::deque<bool> cardResults;

    QList<std::optional<QString>> disconnects;
    QStringList confirms;
    QStringList commands;
    QStringList cardRemovals;
    QStringList reenabled;
};

const QString kRevoke = QStringLiteral("revoke-link-wallet");
const QString kForget = QStringLiteral("forget-link-wallet");
const RequestError kConfirmFailure = EngineAPIError::serverError(502, QStringLiteral("bad gateway"), std::nullopt);

// Taken together, the rows fix the order of the flow: remove the cards, send the disconnect
// request, probe for the grant, run the revoke command, note the device as awaiting confirmation,
// ask for the confirmation, run the forget command, clear the four keys, remove the cards again.
// Each failing row stops at one of these steps, and its recorded calls and remaining keys show how
// far the attempt came.
TEST_F(LinkWalletDisconnectTest, StateTable)
{
    struct Row {
        // Each member has a default, so a row names only what differs from an empty account whose
        // requests and commands all succeed.
        const char* name = "";
        // Before.
        Keys before{};
        std::optional<QByteArray> grantData{};
        // Without a stored device id the Keychain is asked twice, first for the id in the grant
        // and then by the probe, so that row scripts two statuses. With a stored id only the probe
        // asks, and one is enough. Only the probe logs, hence one log line in both cases.
        std::vector<std::optional<KeychainStatus>> copyStatuses{}; // scripted Keychain answers, in order
        bool disconnectSucceeds = true;
        RequestOutcome<bool> confirmation = true;
        QStringList failingCommands{};
        std::deque<bool> cardResults{};
        // After.
        QList<std::optional<QString>> disconnects{};
        QStringList confirms{};
        QStringList commands{};
        // One removal means that the attempt stopped early; two mean that it reached the end, even
        // if it then reported a missing grant or a failed cleanup.
        int cardRemovals = 0;
        std::optional<Actions::FlowError> error{};
        // The keys survive a failure that a retry must pick up from, but not a missing grant or a
        // failure of the last card removal, because by then they have been cleared.
        Keys after{};
        int probeLogLines = 0;
    };
    const QByteArray ownGrant = grant(kTestUserId, D1);
    // The confirm key decides whether revoking is repeated. With device D1 and confirm D1 only the
    // forget command runs, and no grant is needed. With confirm D2 the mark belongs to another
    // device, so revoke runs again. When both device keys are set, linkWalletDeviceID wins over
    // the pending one, and both win over the id in the grant.
    const Row rows[] = {
        {.name = "device id in linkWalletDeviceID",
         .before = {D1, {}, kRequest, {}},
         .grantData = ownGrant,
         .disconnects = {D1},
         .confirms = {D1},
         .commands = {kRevoke, kForget},
         .cardRemovals = 2,
         .error = {},
         .after = {}},
        {.name = "device id only pending",
         .before = {{}, D2, {}, {}},
         .grantData = ownGrant,
         .disconnects = {D2},
         .confirms = {D2},
         .commands = {kRevoke, kForget},
         .cardRemovals = 2,
         .error = {},
         .after = {}},
        {.name = "both device keys: the first wins",
         .before = {D1, D2, {}, {}},
         .grantData = ownGrant,
         .disconnects = {D1},
         .confirms = {D1},
         .commands = {kRevoke, kForget},
         .cardRemovals = 2,
         .error = {},
         .after = {}},
        {.name = "device id from this account's grant",
         .before = {},
         .grantData = grant(kTestUserId, D2),
         .disconnects = {D2},
         .confirms = {D2},
         .commands = {kRevoke, kForget},
         .cardRemovals = 2,
         .error = {},
         .after = {}},
        {.name = "another account's grant",
         .before = {{}, {}, kRequest, {}},
         .grantData = grant(kOther, D2),
         .cardRemovals = 1,
         .error = Error::linkKeychainUnavailable,
         .after = {{}, {}, kRequest, {}}},
        {.name = "a grant whose device id is unreadable",
         .before = {},
         .grantData = QByteArray("not json"),
         .cardRemovals = 1,
         .error = Error::linkKeychainUnavailable,
         .after = {}},
        {.name = "no device id anywhere", .before = {}, .cardRemovals = 2, .error = {}, .after = {}},
        {.name = "a request id without a device id",
         .before = {{}, {}, kRequest, {}},
         .disconnects = {std::nullopt},
         .cardRemovals = 2,
         .error = {},
         .after = {}},
        {.name = "a request id, and a grant without a device id",
         .before = {{}, {}, kRequest, {}},
         .grantData = QByteArray(R"({"user_id": "0f8fad5b-d9cb-469f-a165-70867728950e"})"),
         .cardRemovals = 1,
         .error = Error::linkKeychainUnavailable,
         .after = {{}, {}, kRequest, {}}},
        {.name = "no device id and no answer from the Keychain",
         .before = {},
         .copyStatuses = {KeychainStatus::interactionNotAllowed, KeychainStatus::interactionNotAllowed},
         .cardRemovals = 1,
         .error = Error::linkKeychainUnavailable,
         .after = {},
         .probeLogLines = 1},
        {.name = "no answer from the Keychain before the revocation",
         .before = {D1, {}, {}, {}},
         .grantData = ownGrant,
         .copyStatuses = {KeychainStatus::authFailed},
         .disconnects = {D1},
         .cardRemovals = 1,
         .error = Error::linkKeychainUnavailable,
         .after = {D1, {}, {}, {}},
         .probeLogLines = 1},
        {.name = "a device id but no grant",
         .before = {D1, D2, kRequest, {}},
         .disconnects = {D1},
         .cardRemovals = 2,
         .error = Error::linkGrantMissing,
         .after = {}},
        {.name = "no grant, and the card removal then fails",
         .before = {D1, {}, {}, {}},
         .cardResults = {true, false},
         .disconnects = {D1},
         .cardRemovals = 2,
         .error = Error::linkCardCleanupFailed,
         .after = {}},
        {.name = "already revoked for this device",
         .before = {D1, {}, {}, D1},
         .disconnects = {D1},
         .confirms = {D1},
         .commands = {kForget},
         .cardRemovals = 2,
         .error = {},
         .after = {}},
        {.name = "revoked earlier for another device",
         .before = {D1, {}, {}, D2},
         .grantData = ownGrant,
         .disconnects = {D1},
         .confirms = {D1},
         .commands = {kRevoke, kForget},
         .cardRemovals = 2,
         .error = {},
         .after = {}},
        {.name = "the confirmation says false",
         .before = {D1, {}, kRequest, {}},
         .grantData = ownGrant,
         .confirmation = false,
         .disconnects = {D1},
         .confirms = {D1},
         .commands = {kRevoke},
         .cardRemovals = 1,
         .error = Error::linkServerFailed,
         .after = {D1, {}, kRequest, D1}},
        {.name = "the confirmation request fails",
         .before = {D1, {}, {}, {}},
         .grantData = ownGrant,
         .confirmation = std::unexpected(kConfirmFailure),
         .disconnects = {D1},
         .confirms = {D1},
         .commands = {kRevoke},
         .cardRemovals = 1,
         .error = kConfirmFailure,
         .after = {D1, {}, {}, D1}},
        {.name = "the disconnect request fails",
         .before = {D1, {}, kRequest, {}},
         .grantData = ownGrant,
         .disconnectSucceeds = false,
         .disconnects = {D1},
         .cardRemovals = 1,
         .error = Error::linkRevocationFailed,
         .after = {D1, {}, kRequest, {}}},
        {.name = "the revocation fails",
         .before = {D1, {}, {}, {}},
         .grantData = ownGrant,
         .failingCommands = {kRevoke},
         .disconnects = {D1},
         .commands = {kRevoke},
         .cardRemovals = 1,
         .error = Error::linkRevocationFailed,
         .after = {D1, {}, {}, {}}},
        {.name = "forgetting fails",
         .before = {D1, {}, {}, {}},
         .grantData = ownGrant,
         .failingCommands = {kForget},
         .disconnects = {D1},
         .confirms = {D1},
         .commands = {kRevoke, kForget},
         .cardRemovals = 1,
         .error = Error::linkRevocationFailed,
         .after = {D1, {}, {}, D1}},
        {.name = "the first card removal fails",
         .before = {D1, {}, {}, {}},
         .grantData = ownGrant,
         .cardResults = {false},
         .cardRemovals = 1,
         .error = Error::linkCardCleanupFailed,
         .after = {D1, {}, {}, {}}},
        {.name = "the last card removal fails",
         .before = {D1, {}, kRequest, {}},
         .grantData = ownGrant,
         .cardResults = {true, false},
         .disconnects = {D1},
         .confirms = {D1},
         .commands = {kRevoke, kForget},
         .cardRemovals = 2,
         .error = Error::linkCardCleanupFailed,
         .after = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one fixture, so stores and records start afresh for each. The new objects
        // also have to be put into `deps`, which would otherwise still hold those of the row
        // before.
        defaults = Defaults::inMemory();
        deps.defaults = defaults;
        keychain = InMemoryKeychain::create();
        deps.openKeychain = [k = keychain]() -> std::expected<KeychainRef, KeychainStatus> { return k; };
        disconnects.clear();
        confirms.clear();
        commands.clear();
        cardRemovals.clear();
        reenabled.clear();
        log.clear();
        // Another account's keys stay whatever happens.
        defaults->setString(QStringLiteral("linkWalletDeviceID:") + kOther, D2);

        setKeys(row.before);
        if (row.grantData)
            putGrant(*row.grantData);
        // The scripted statuses answer the next copy calls in place of the stored item, so a row
        // can have a grant and still get no answer.
        keychain->script(Op::copy, row.copyStatuses);
        disconnectSucceeds = row.disconnectSucceeds;
        confirmation = row.confirmation;
        failingCommands = row.failingCommands;
        cardResults = row.cardResults;

        const Outcome outcome = disconnect();
        // The flag and the error are two separate arguments of the completion; they must agree in
        // each row.
        EXPECT_EQ(outcome.failed, row.error.has_value());
        EXPECT_EQ(outcome.error, row.error);
        EXPECT_EQ(disconnects, row.disconnects);
        EXPECT_EQ(confirms, row.confirms);
        EXPECT_EQ(commands, row.commands);
        // This builds the expected list by repeating the account: a count of 2 becomes
        // {kTestUserId, kTestUserId}. It checks the number of removals and whose cards they were
        // for.
        EXPECT_EQ(cardRemovals, QStringList(QList<QString>(row.cardRemovals, kTestUserId)));
        EXPECT_EQ(keys(), row.after);
        // A failure turns the cards on again exactly once, whichever step failed; a success leaves
        // them off.
        EXPECT_EQ(reenabled, row.error ? QStringList{kTestUserId} : QStringList{});
        // Filtering by the message's start keeps unrelated log lines out of the count.
        EXPECT_EQ(log.systemLines().filter(QStringLiteral("[Orvane] Link wallet Keychain probe failed: ")).size(),
                  row.probeLogLines);
        EXPECT_EQ(defaults->stringValue(QStringLiteral("linkWalletDeviceID:") + kOther), D2);
    }
}

// A failed disconnect request blames the connection only when no answer came; a server that answered with a failure
// is said to have had the problem.
TEST_F(LinkWalletDisconnectTest, AFailedDisconnectSaysWhetherTheConnectionOrTheServerFailed)
{
    const std::pair<RequestError, Error> rows[] = {
        {EngineAPIError::engineOffline(), Error::linkRevocationFailed},
        {EngineAPIError::timeout(), Error::linkRevocationFailed},
        {EngineAPIError::serverError(500, QStringLiteral("internal"), QStringLiteral("req-1")),
         Error::linkServerFailed},
        {EngineAPIError::serverError(503, QString(), std::nullopt), Error::linkServerFailed},
        {EngineAPIError::rateLimited(30, std::nullopt), Error::linkServerFailed},
        {EngineAPIError::invalidResponse(QStringLiteral("<html>")), Error::linkServerFailed},
    };
    // The rows share the fixture without a reset. That works because each attempt ends at the
    // disconnect request, before any key is cleared, and only the reported error is compared.
    for (const auto& [requestError, expected] : rows) {
        SCOPED_TRACE(description(requestError).toStdString());
        setKeys({D1, {}, kRequest, {}});
        putGrant(grant(kTestUserId, D1));
        disconnectSucceeds = false;
        disconnectError = requestError;
        const Outcome outcome = disconnect();
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.error, std::optional<Actions::FlowError>(expected));
    }
}

TEST_F(LinkWalletDisconnectTest, WithoutAnAccountNothingIsTouched)
{
    // The keys and the grant of kTestUserId are still stored, so the checks below would notice a
    // flow that fell back to them.
    user = std::nullopt;
    setKeys({D1, {}, kRequest, {}});
    putGrant(grant(kTestUserId, D1));
    const Outcome outcome = disconnect();
    // Having no account is not an error: the completion comes with success although no request was
    // sent.
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(disconnects.isEmpty());
    EXPECT_TRUE(confirms.isEmpty());
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_TRUE(cardRemovals.isEmpty());
    EXPECT_EQ(keys(), (Keys{D1, {}, kRequest, {}}));
    // Even reading the Keychain would be too much here, since on a real desktop it may ask the
    // user to unlock it.
    EXPECT_EQ(keychain->count(Op::copy), 0);
}

TEST_F(LinkWalletDisconnectTest, ASecondAttemptResumesAfterAnUnconfirmedRevocation)
{
    setKeys({D1, {}, kRequest, {}});
    putGrant(grant(kTestUserId, D1));
    confirmation = false;
    const Outcome first = disconnect();
    EXPECT_EQ(first.error, std::optional<Actions::FlowError>(Error::linkServerFailed));
    // The confirm key now names the revoked device. This is what lets the next attempt skip the
    // revoke command, which could not be repeated once the grant has been used up.
    EXPECT_EQ(keys(), (Keys{D1, {}, kRequest, D1}));
    EXPECT_EQ(commands, QStringList{kRevoke});

    // Only `commands` is emptied. `disconnects`, `confirms` and `cardRemovals` go on collecting,
    // so the checks below cover both attempts together.
    commands.clear();
    confirmation = true;
    const Outcome second = disconnect();
    EXPECT_FALSE(second.failed);
    EXPECT_EQ(second.error, std::nullopt);
    // The revoke command is not run again, but the disconnect and confirmation requests are both
    // sent a second time.
    EXPECT_EQ(commands, QStringList{kForget});
    EXPECT_EQ(disconnects, (QList<std::optional<QString>>{D1, D1}));
    EXPECT_EQ(confirms, (QStringList{D1, D1}));
    // The first attempt stopped after its opening removal, giving 1; the second ran to the end,
    // giving 2.
    EXPECT_EQ(cardRemovals.size(), 1 + 2);
    EXPECT_EQ(keys(), Keys{});
}

TEST_F(LinkWalletDisconnectTest, RevokeLinkWalletCallsTheCompletionItIsGiven)
{
    setKeys({D1, {}, {}, {}});
    // Failing the very first step ends the flow before any request, which is the shortest way to a
    // failure.
    cardResults = {false};
    Outcome outcome;
    Actions::revokeLinkWallet(
        user,
        [&](std::optional<Actions::FlowError> error, bool failed) {
            ++outcome.calls;
            outcome.error = std::move(error);
            outcome.failed = failed;
        },
        engine, deps);
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
    EXPECT_EQ(outcome.error, std::optional<Actions::FlowError>(Error::linkCardCleanupFailed));
    // revokeLinkWallet alone leaves the cards off after a failure. Turning them on again is the
    // work of the wrapper used by disconnectLinkWallet, so a caller that comes straight here has
    // to see to it.
    EXPECT_TRUE(reenabled.isEmpty());
}

TEST_F(LinkWalletDisconnectTest, RestoringCardsHappensOnlyForAFailureWithARestoreAccount)
{
    struct Row {
        std::optional<QString> restore;
        bool failed;
        QStringList reenabled;
    };
    const Row rows[] = {
        {kTestUserId, true, {kTestUserId}},
        {kTestUserId, false, {}},
        {std::nullopt, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failed);
        // Both callbacks write to this one list, so it shows their order as well as whether they
        // ran.
        QStringList order;
        deps.reenableLinkCards = [&](const QString& userID) { order.append(QStringLiteral("reenable ") + userID); };
        const auto wrapped = Actions::restoringLinkCardsOnFailure(
            row.restore,
            [&](std::optional<Actions::FlowError> error, bool failed) {
                order.append(QStringLiteral("completion"));
                EXPECT_EQ(failed, row.failed);
                EXPECT_EQ(error.has_value(), row.failed);
            },
            deps);
        // The wrapped completion is called directly, without the flow around it. The cards must be
        // on again before the caller hears of the failure, so "reenable" is expected ahead of
        // "completion".
        wrapped(row.failed ? std::optional<Actions::FlowError>(Error::linkRevocationFailed) : std::nullopt, row.failed);
        QStringList expected;
        for (const QString& id : row.reenabled)
            expected.append(QStringLiteral("reenable ") + id);
        expected.append(QStringLiteral("completion"));
        EXPECT_EQ(order, expected);
    }
}

TEST_F(LinkWalletDisconnectTest, TheGrantProbeHasThreeAnswers)
{
    struct Row {
        const char* name;
        // A scripted status takes precedence over the stored item: the "locked" row has a grant
        // and still gets no answer.
        std::optional<KeychainStatus> scripted; // none: the item as it is
        bool itemPresent;
        std::optional<bool> answer;
        QString logLine;
    };
    // True and false are both definite answers and log nothing. Any other status gives nullopt and
    // one line with the numeric code, even when the code has no name, as with -67671. Callers must
    // not read nullopt as a missing grant.
    const Row rows[] = {
        {"found", std::nullopt, true, true, {}},
        {"not found", std::nullopt, false, false, {}},
        {"locked", KeychainStatus::interactionNotAllowed, true, std::nullopt,
         "[Orvane] Link wallet Keychain probe failed: -25308"},
        {"an unnamed status", KeychainStatus(-67671), true, std::nullopt,
         "[Orvane] Link wallet Keychain probe failed: -67671"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        keychain = InMemoryKeychain::create();
        deps.openKeychain = [k = keychain]() -> std::expected<KeychainRef, KeychainStatus> { return k; };
        if (row.itemPresent)
            putGrant(grant(kTestUserId, D1));
        if (row.scripted)
            keychain->script(Op::copy, *row.scripted);
        log.clear();
        EXPECT_EQ(Actions::linkGrantExists(kTestUserId, deps), row.answer);
        EXPECT_EQ(log.systemLines(), row.logLine.isEmpty() ? QStringList{} : QStringList{row.logLine});
    }
    // Without an account the answer is a definite no rather than an unknown.
    EXPECT_EQ(Actions::linkGrantExists(std::nullopt, deps), false);

    // A keychain that cannot be opened gives no answer either.
    log.clear();
    // The failure now comes from opening the keychain, before any lookup; it has to be reported in
    // the same form, with its own code.
    deps.openKeychain = []() -> std::expected<KeychainRef, KeychainStatus> {
        return std::unexpected(KeychainStatus::noSuchKeychain);
    };
    EXPECT_EQ(Actions::linkGrantExists(kTestUserId, deps), std::nullopt);
    EXPECT_EQ(log.systemLines(), QStringList{QStringLiteral("[Orvane] Link wallet Keychain probe failed: -25294")});
}

TEST_F(LinkWalletDisconnectTest, TheGrantsDeviceIDIsReadOnlyFromThisAccountsWellFormedGrant)
{
    struct Row {
        const char* name;
        std::optional<QByteArray> data;
        std::optional<KeychainStatus> scripted;
        std::optional<QString> deviceID;
    };
    // The id is returned exactly as stored, upper case included, but only if it is a string of the
    // full dashed form without braces. The owner must match letter for letter. The last row
    // scripts a successful status that carries no data, so success alone must not be taken for a
    // grant.
    const Row rows[] = {
        {"this account's grant", grant(kTestUserId, D1), {}, D1},
        {"an upper-case device id, as stored", grant(kTestUserId, D1.toUpper()), {}, D1.toUpper()},
        {"data that is not JSON", QByteArray("\x01\x02"), {}, {}},
        {"a JSON array", QByteArray("[]"), {}, {}},
        {"another account's grant", grant(kOther, D1), {}, {}},
        {"the account in other letters", grant(kTestUserId.toUpper(), D1), {}, {}},
        {"a malformed device id", grant(kTestUserId, QStringLiteral("6ba7b810-9dad-11d1-80b4")), {}, {}},
        {"a device id in braces", grant(kTestUserId, QLatin1Char('{') + D1 + QLatin1Char('}')), {}, {}},
        {"a device id that is a number", grant(kTestUserId, 42), {}, {}},
        {"no grant", std::nullopt, {}, {}},
        {"a lookup error", grant(kTestUserId, D1), KeychainStatus::authFailed, {}},
        {"a lookup without data", grant(kTestUserId, D1), KeychainStatus::success, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        keychain = InMemoryKeychain::create();
        deps.openKeychain = [k = keychain]() -> std::expected<KeychainRef, KeychainStatus> { return k; };
        if (row.data)
            putGrant(*row.data);
        if (row.scripted)
            keychain->script(Op::copy, *row.scripted);
        log.clear();
        EXPECT_EQ(Actions::keychainLinkWalletDeviceID(kTestUserId, deps), row.deviceID);
        // This lookup stays silent even on an error, which is why the state table can put each
        // logged line down to the probe.
        EXPECT_TRUE(log.systemLines().isEmpty());
    }
}

TEST_F(LinkWalletDisconnectTest, ForgettingRemovesTheFourKeysOfThatAccountOnly)
{
    setKeys({D1, D2, kRequest, D1});
    // The same id in upper case makes a different key, which has to survive the removal.
    defaults->setString(QStringLiteral("linkWalletDeviceID:") + kTestUserId.toUpper(), D1);
    // Without an account there is no key to name, so the call must leave the stored ones alone.
    Actions::forgetLinkWalletDefaults(std::nullopt, deps);
    EXPECT_EQ(keys(), (Keys{D1, D2, kRequest, D1}));
    Actions::forgetLinkWalletDefaults(kTestUserId, deps);
    EXPECT_EQ(keys(), Keys{});
    EXPECT_EQ(defaults->stringValue(QStringLiteral("linkWalletDeviceID:") + kTestUserId.toUpper()), D1);
}

TEST(LinkWalletAuthorizationMarkers, OnlyThisAccountsMarkersCountAndGo)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config"));
    const auto touch = [&](const QString& name) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };

    // No folder.
    EXPECT_FALSE(linkWalletAuthorizationUncertain(kTestUserId, folder));
    // With no folder there is nothing to remove, which counts as success.
    EXPECT_TRUE(clearLinkWalletAuthorizationUncertain(kTestUserId, folder));

    // A plain file where the folder should be: it cannot be listed.
    QFile(folder).open(QIODevice::WriteOnly);
    // If the folder cannot be listed, a marker cannot be ruled out, so the answer is "uncertain"
    // and clearing reports failure. Answering false would hide an authorization that might still
    // be open.
    EXPECT_TRUE(linkWalletAuthorizationUncertain(kTestUserId, folder));
    EXPECT_FALSE(clearLinkWalletAuthorizationUncertain(kTestUserId, folder));
    // The plain file has to go, or mkpath below could not create a folder of the same name.
    QFile::remove(folder);

    ASSERT_TRUE(QDir().mkpath(folder));
    const QString prefix = QStringLiteral("link-wallet-authorization-uncertain-");
    // Each name misses the pattern in one way: no dash after the id, other text after the id,
    // different letter case, another account, or text before the prefix. None may count as a
    // marker, and all must survive the clearing.
    const QStringList others{prefix + kTestUserId, // no dash after the id
                             prefix + kTestUserId + QStringLiteral("x-1"),
                             prefix + kTestUserId.toUpper() + QStringLiteral("-1"),
                             prefix + kOther + QStringLiteral("-1"),
                             QStringLiteral("x-") + prefix + kTestUserId + QStringLiteral("-1")};
    for (const QString& name : others)
        touch(name);
    EXPECT_FALSE(linkWalletAuthorizationUncertain(kTestUserId, folder));

    // The shortest name that counts: nothing has to follow the final dash.
    touch(prefix + kTestUserId + QStringLiteral("-"));
    touch(prefix + kTestUserId + QStringLiteral("-20260101.json"));
    // A marker can also be a folder. The file put inside it means that clearing has to remove the
    // contents too, since a plain rmdir fails on a folder that is not empty.
    ASSERT_TRUE(QDir(folder).mkdir(prefix + kTestUserId + QStringLiteral("-folder")));
    touch(prefix + kTestUserId + QStringLiteral("-folder/inside"));
    EXPECT_TRUE(linkWalletAuthorizationUncertain(kTestUserId, folder));
    EXPECT_FALSE(linkWalletAuthorizationUncertain(std::nullopt, folder));
    // Clearing for no account succeeds without doing anything; the check after it shows that the
    // markers of kTestUserId are still there.
    EXPECT_TRUE(clearLinkWalletAuthorizationUncertain(std::nullopt, folder));
    EXPECT_TRUE(linkWalletAuthorizationUncertain(kTestUserId, folder));

    EXPECT_TRUE(clearLinkWalletAuthorizationUncertain(kTestUserId, folder));
    EXPECT_FALSE(linkWalletAuthorizationUncertain(kTestUserId, folder));
    // Folders are listed as well, so a marker folder that was left behind would show up here.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList expected = others;
    // Both lists are sorted in the same way because the order in which the folder is listed need
    // not match the order in `others`.
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST(SettingsAccountActionsDeleteError, EachCaseHasItsMessage)
{
    // The texts are compared in full, so a change of wording in the code has to be made here too.
    const std::pair<Error, const char*> rows[] = {
        {Error::serverRefused, "Couldn't delete your account. Check that you're online and signed in, then try again."},
        {Error::serverFailed,
         "The server started deleting your account but didn't finish. Try again; it picks up where it stopped."},
        {Error::linkRevocationFailed, "Couldn't disconnect Link. Check your connection and try again."},
        {Error::linkServerFailed, "Couldn't disconnect Link: the server had a problem. Try again in a moment."},
        {Error::linkConnectionInProgress, "Wait for the Link connection to finish, then disconnect it."},
        {Error::linkGrantMissing,
         "The Link grant is missing from the keyring, so revocation could not be confirmed. Remove "
         "this computer's Nembry connection in Link before connecting again."},
        {Error::linkKeychainUnavailable,
         "Couldn't verify the Link grant and this computer's ID in the keyring. Unlock your keyring and try Disconnect again."},
        {Error::linkCardCleanupFailed,
         "Link disconnected, but this computer couldn't remove a saved one-time card. Unlock your keyring; Nembry will retry cleanup."},
        {Error::loginCodeCleanupFailed,
         "Signed out, but this computer couldn't remove a saved login code. Unlock your keyring; Nembry will retry cleanup."},
    };
    // Each message is read in two ways, from the error itself and through FlowError, which can
    // also hold a request error; wrapping must not alter the text.
    for (const auto& [error, message] : rows) {
        EXPECT_EQ(error.description(), QString::fromUtf8(message));
        EXPECT_EQ(description(Actions::FlowError(error)), QString::fromUtf8(message));
    }
    // A request's error keeps its own text.
    EXPECT_EQ(description(Actions::FlowError(kConfirmFailure)), description(kConfirmFailure));
}

} // namespace
} // namespace orvane
