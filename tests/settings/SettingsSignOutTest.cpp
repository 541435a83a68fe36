/*
 * Drives signing out from the account footer through its stages: the question, the Link step, a
 * review when that step fails or leaves a marker, the revocation on the server and the local
 * sign-out. The fixture replaces the neighbours of SettingsSignOut with fakes that log each
 * request in one trace and keep the completions, so a test decides when and how a stage ends.
 * Alerts take their answers from a queue that has to be filled before the footer is pressed. Two
 * tests put a live dependency back to run against the fake HTTP server, and one checks the
 * footer's look function alone.
 */
#include "settings/SettingsSignOut.h"
#include "settings/SettingsAccountFooter.h"

#include "uikit/AvatarView.h"

#include "FakeAlertPresenter.h"
#include "session/PipelineFixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using Actions = SettingsAccountActions;
using LinkCompletion = Actions::Completion;

const QString kUser = QString::fromLatin1(kSubject);
// Taken from the constants the code itself uses, so the tests check which text appears and where
// without repeating its wording.
const QString kRevokeFailed = QString::fromUtf8(SettingsSignOut::kRevokeFailedLog);
const QString kAdvice = QString::fromUtf8(SettingsSignOut::kReviewAdvice);

// The footer in a window of its own over a sign-out whose neighbours are fakes that write down what they
// are asked, in order, and hold their completions for the test to release.
class SettingsSignOutTest : public PipelineFixture {
protected:
    FakeAlertPresenter::Installed alerts;
    QTemporaryDir markers;
    // What the fakes report as the signed-in account. It is separate from the client's own
    // session, so a test can take the account away while the client still counts as signed in.
    std::optional<QString> account = kUser;
    QString environment = QStringLiteral("prod");
    QString fullName = QStringLiteral("Pia Rossi");
    QString loginName = QStringLiteral("pia");
    // One list for all the fakes, so comparing it checks the order of the stages and that no
    // further one ran.
    QStringList trace;
    std::vector<LinkCompletion> disconnects;
    std::vector<std::function<void(bool)>> revocations;
    QList<std::pair<QString, std::optional<QString>>> commands;
    std::vector<LinkCompletion> commandsDone;
    std::optional<Actions::SignOutError> localFailure;
    // The accounts the local sign-out was run for, and the pending sign-out as recorded ("-" once forgotten).
    QList<std::optional<QString>> localAccounts;
    QStringList pending;
    bool linkConnected = false;
    bool chromeOn = false;
    bool codesOn = false;
    SettingsSignOut::OrdersUnderWay orders;
    // Empty until something sets it, which keeps "not touched" apart from "set to off".
    std::optional<bool> teardown;
    int onboarding = 0;
    // True while the server's completion is running. A local sign-out started in that time gets a
    // different entry in the trace, and the comparison there fails.
    bool inRevocationCompletion = false;

    // The window is the parent of the footer and is handed to the flow too, so the two raw
    // pointers below are good until the next make() or the end of the test.
    std::unique_ptr<QWidget> window;
    SettingsSignOut* flow = nullptr;
    SettingsAccountFooter* footer = nullptr;

    // The functions capture the fixture and read its members when they are called, so a test can
    // change an answer after make(). Changing a function itself has to be done on the returned
    // value before it is passed to make().
    SettingsSignOut::Deps deps()
    {
        SettingsSignOut::Deps d;
        d.environmentName = [this] { return environment; };
        // Logged because asking for this folder is how the trace shows that the markers were read.
        d.configDirectory = [this] {
            trace << "configDirectory";
            return markers.path();
        };
        d.signedInAccount = [this] { return account; };
        // Turns the teardown flag on as the Link step begins and leaves it on; it goes off through
        // setAccountTeardownInProgress or the local sign-out.
        d.signOut = [this](EngineClient&, const std::optional<QString>&, LinkCompletion done) {
            trace << "disconnect";
            teardown = true;
            disconnects.push_back(std::move(done));
        };
        d.signOutOnServer = [this](EngineClient&, std::function<void(bool)> done) {
            trace << "revoke";
            revocations.push_back(std::move(done));
        };
        // Unlike the other stages this one completes at once, with localFailure if the test has
        // set it. The account is recorded first, so a test can tell whose data was to be cleared.
        d.signOutLocally = [this](EngineClient&, AppActions*, const std::optional<QString>& user,
                                  Actions::SignOutCompletion done) {
            trace << (inRevocationCompletion ? "signOutLocally inside the completion" : "signOutLocally");
            localAccounts.append(user);
            teardown = false;
            if (localFailure)
                done(std::unexpected(*localFailure));
            else
                done({});
        };
        d.runLinkWalletCommand = [this](const QString& word, const std::optional<QString>& userID,
                                        LinkCompletion done) {
            trace << word;
            commands.append({word, userID});
            commandsDone.push_back(std::move(done));
        };
        d.setAccountTeardownInProgress = [this](bool on) { teardown = on; };
        // One entry for each record, such as the user id followed by " link pending", and "-" for
        // a forgotten one, so the list reads as the history of what was kept.
        d.recordPendingSignOut = [this](const std::optional<QString>& user, bool linkDisconnected) {
            pending << user.value_or("none") + (linkDisconnected ? " link done" : " link pending");
        };
        d.forgetPendingSignOut = [this] { pending << "-"; };
        // Says yes for the expected user alone, as the three functions below do, so a question
        // asked for the wrong account would show up as nothing being on.
        d.linkConnected = [this](EngineClient&, const std::optional<QString>& user, std::function<void(bool)> answer) {
            answer(user == kUser && linkConnected);
        };
        d.checkoutInChromeOn = [this](const std::optional<QString>& user) { return user == kUser && chromeOn; };
        d.loginCodesOn = [this](const std::optional<QString>& user) { return user == kUser && codesOn; };
        d.ordersUnderWay = [this](const std::optional<QString>& user) {
            return user == kUser ? orders : SettingsSignOut::OrdersUnderWay{};
        };
        d.showOnboarding = [this] { ++onboarding; };
        d.fullName = [this] { return fullName; };
        d.loginName = [this] { return loginName; };
        return d;
    }

    // Can be called again in the same test: the old window goes when the new one is assigned, and
    // both pointers are set anew right after. The flow comes before the footer, which is built on
    // a reference to it. The width of 190 is what makes a long address too wide for its line.
    void make(SettingsSignOut::Deps d)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        flow = new SettingsSignOut(*client, nullptr, std::move(d), window.get(), window.get());
        footer = new SettingsAccountFooter(*flow, window.get());
        layout->addWidget(footer);
        window->resize(190, 60);
        window->show();
        settle();
    }
    void make() { make(deps()); }

    // A session whose token carries `email` (none: no e-mail claim), published by the client.
    void signInAs(const std::optional<QString>& email)
    {
        JwtBuilder jwt;
        // The token expires an hour from now, so it is current for the length of a test.
        jwt.iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
            .sub(kUser)
            .exp(QDateTime::currentSecsSinceEpoch() + 3600);
        if (email)
            jwt.email(*email);
        // Saving comes before loading, since the client publishes what loadAuthState finds. A
        // failed ASSERT leaves this helper and not the test that called it.
        ASSERT_TRUE(store().saveSignIn(jwt.token(), QStringLiteral("refresh-1"), loadSessionSnapshot()));
        client->loadAuthState();
    }

    // Queued alerts and the footer's redraw run.
    static void settle()
    {
        // Several turns, because handling one event can queue the next, as when the answer to one
        // alert opens another.
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
    }

    void pressFooter()
    {
        // A real mouse event and not a direct call, so a disabled footer ignores it. The alert and
        // its queued answer are dealt with before this returns.
        QTest::mouseClick(footer, Qt::LeftButton, {}, footer->rect().center());
        settle();
    }

    void writeMarker(const QString& userID, const QString& suffix = QStringLiteral("1"))
    {
        // The name carries the meaning: the prefix, the user id, a dash and the suffix. The file
        // itself stays empty.
        QFile marker(
            markers.filePath(QString::fromLatin1(kLinkWalletAuthorizationUncertainPrefix) + userID + "-" + suffix));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }

    QStringList markerFiles() const { return QDir(markers.path()).entryList(QDir::Files); }

    // Confirms "Sign out?" from the footer and lets the Link step fail with `error`.
    void failTheLinkStep(Actions::DeleteError error)
    {
        // Needs a queued answer of 1 for the question and an empty list of disconnects, so a test
        // that calls it for a second attempt clears the list first. It does not settle after the
        // failure; the review appears once the caller does.
        pressFooter();
        ASSERT_EQ(disconnects.size(), 1u);
        disconnects.back()(Actions::FlowError(error), true);
    }
};

} // namespace

TEST_F(SettingsSignOutTest, TheGraphEnvironmentGoesStraightToTheRevocation)
{
    // In this environment the flow has no Link step, so a press leads to the revocation as soon as
    // the question is answered.
    environment = QStringLiteral("graph");
    signInAs(QStringLiteral("pia@example.com"));
    make();
    alerts.fake->answers = {1};
    pressFooter();

    ASSERT_EQ(alerts.fake->shown.size(), 1);
    const Alert& confirm = alerts.fake->shown.first();
    EXPECT_EQ(confirm.messageText, "Sign out?");
    EXPECT_EQ(confirm.informativeText, "You'll need to sign in again to use cloud features.");
    EXPECT_EQ(confirm.buttons, (QStringList{"Cancel", "Sign out"}));
    EXPECT_EQ(confirm.cancelButton, 0);
    EXPECT_EQ(confirm.destructiveButton, 1);
    EXPECT_EQ(confirm.parentWindow, window.get());

    // No Link step and no marker read.
    EXPECT_EQ(trace, QStringList{"revoke"});
    EXPECT_TRUE(flow->isSigningOut());
    EXPECT_EQ(footer->look().line2, QStringLiteral("Signing out\u2026"));
    settle();
    EXPECT_FALSE(footer->isEnabled()) << "the footer waits for the attempt";

    // Releases the held revocation as a success; until here the local sign-out has not been asked
    // for.
    revocations.back()(true);
    settle();
    EXPECT_EQ(trace, (QStringList{"revoke", "signOutLocally"}));
    EXPECT_FALSE(flow->isSigningOut());
    EXPECT_FALSE(flow->signOutError().has_value());
    EXPECT_FALSE(log.systemLines().contains(kRevokeFailed)) << "a good revocation is not logged";
}

TEST_F(SettingsSignOutTest, ConfirmationCancelledOrClosedDoesNothing)
{
    signInAs(QStringLiteral("pia@example.com"));
    make();
    // 0 is the Cancel button and -1 a close without a button; both must leave the trace empty.
    for (const int answer : {0, -1}) {
        alerts.fake->answers = {answer};
        pressFooter();
        EXPECT_FALSE(flow->showSignOut());
    }
    EXPECT_EQ(alerts.fake->shown.size(), 2);
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_FALSE(flow->isSigningOut());
}

// A failed Link step stops before anything is revoked; the review offers "Try again" or, with a marker
// of this account, "I removed it in Link". "Cancel" and a close without a button end the attempt alike.
TEST_F(SettingsSignOutTest, AFailedLinkStepOpensTheReview)
{
    const struct {
        bool marker;
        int answer;
        const char* first;
    } rows[] = {
        {false, 2, "Try again"},
        {true, 2, "I removed it in Link"},
        {false, -1, "Try again"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first + std::to_string(row.answer));
        signInAs(QStringLiteral("pia@example.com"));
        // The rows share the fixture, so markers, alerts, disconnects and trace are emptied before
        // each one. Otherwise the counts below would include the row before.
        for (const QString& name : markerFiles())
            QFile::remove(markers.filePath(name));
        if (row.marker)
            writeMarker(kUser);
        alerts.fake->shown.clear();
        disconnects.clear();
        trace.clear();
        make();

        // The first answer is for the question, the second for the review, where 2 is Cancel and
        // -1 a close.
        alerts.fake->answers = {1, row.answer};
        pressFooter();
        ASSERT_EQ(disconnects.size(), 1u);
        EXPECT_EQ(teardown, true);
        const Actions::DeleteError error = Actions::DeleteError::linkRevocationFailed;
        disconnects.back()(Actions::FlowError(error), true);
        // Before the review shows: the footer already carries the error.
        EXPECT_FALSE(flow->isSigningOut());
        EXPECT_EQ(flow->signOutError(), error.description());
        EXPECT_EQ(footer->look().line2, error.description());
        EXPECT_EQ(footer->look().line2Color, OVPalette::ink());
        settle();

        // The question is at 0 and the review at 1; a third alert would mean that the attempt had
        // started over.
        ASSERT_EQ(alerts.fake->shown.size(), 2);
        const Alert& review = alerts.fake->shown.at(1);
        EXPECT_EQ(review.messageText, "Link connection needs review");
        EXPECT_EQ(review.informativeText, error.description() + kAdvice);
        EXPECT_EQ(review.buttons, (QStringList{row.first, "Sign out anyway", "Cancel"}));
        EXPECT_EQ(review.destructiveButton, 1);
        EXPECT_EQ(review.cancelButton, 2);

        // Ended: the teardown no longer holds feature migrations back; the error stays on the footer.
        EXPECT_EQ(teardown, false);
        EXPECT_EQ(flow->signOutError(), error.description());
        EXPECT_FALSE(flow->showForceSignOut());
        EXPECT_TRUE(footer->isEnabled());
        // Nothing revoked; the markers are read once, for the review's first button.
        EXPECT_EQ(trace, (QStringList{"disconnect", "configDirectory"}));
        // Cancelling leaves the marker where it was, so the next attempt finds it again.
        EXPECT_EQ(markerFiles().size(), row.marker ? 1 : 0);
    }
}

// The servers ended the session while the Link step ran (its file is gone): the review names that cause, not the
// connection, and offers nothing to try again without a session; signing out anyway still clears the account the
// attempt began with.
TEST_F(SettingsSignOutTest, ASessionEndedDuringTheLinkStepIsNamedAndTheAttemptKeepsItsAccount)
{
    signInAs(QStringLiteral("pia@example.com"));
    make();
    // Here 0 is "Sign out anyway": without a session the review has no first button to try again,
    // so the others move up by one from their usual places.
    alerts.fake->answers = {1, 0};
    pressFooter();
    ASSERT_EQ(disconnects.size(), 1u);
    // Taken away while the Link step is still open. The attempt has to go on with the account it
    // noted at the start, which the command and the local sign-out below are checked for.
    account = std::nullopt;
    disconnects.back()(Actions::FlowError(Actions::DeleteError::linkRevocationFailed), true);
    EXPECT_EQ(flow->signOutError(), QString::fromUtf8(SettingsSignOut::kSessionEnded));
    settle();

    ASSERT_EQ(alerts.fake->shown.size(), 2);
    const Alert& review = alerts.fake->shown.at(1);
    EXPECT_EQ(review.informativeText, QString::fromUtf8(SettingsSignOut::kSessionEnded) + kAdvice);
    EXPECT_EQ(review.buttons, (QStringList{"Sign out anyway", "Cancel"}));
    EXPECT_EQ(review.destructiveButton, 0);
    EXPECT_EQ(review.cancelButton, 1);

    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.first(), std::make_pair(QStringLiteral("forget-link-wallet"), std::optional<QString>(kUser)));
    // The forget command succeeds and the revocation then fails; the local sign-out has to follow
    // all the same.
    commandsDone.back()(std::nullopt, false);
    ASSERT_EQ(revocations.size(), 1u);
    revocations.back()(false);
    settle();
    EXPECT_EQ(localAccounts, (QList<std::optional<QString>>{kUser}));
    EXPECT_FALSE(flow->isSigningOut());
}

// From the confirmation to the local sign-out the attempt is kept, with whether Link was disconnected, so that one
// cut short is finished at the next start; a cancelled review ends it as a finished sign-out does.
TEST_F(SettingsSignOutTest, TheAttemptIsKeptUntilItEnds)
{
    signInAs(QStringLiteral("pia@example.com"));
    make();
    alerts.fake->answers = {1};
    pressFooter();
    EXPECT_EQ(pending, QStringList{kUser + " link pending"});
    // The Link step ends without an error, so the record is written a second time with Link marked
    // as done. An attempt cut short after this point need not repeat the step.
    disconnects.back()(std::nullopt, false);
    EXPECT_EQ(pending, (QStringList{kUser + " link pending", kUser + " link done"}));
    revocations.back()(true);
    settle();
    EXPECT_EQ(pending.last(), "-");

    pending.clear();
    disconnects.clear();
    // The fake local sign-out leaves the client signed in, so the same footer can start a second
    // attempt. The answers are "Sign out" and then, in the review, Cancel.
    alerts.fake->answers = {1, 2};
    failTheLinkStep(Actions::DeleteError::linkRevocationFailed);
    settle();
    EXPECT_EQ(pending, (QStringList{kUser + " link pending", "-"})) << "cancelled in the review";
}

// The question names what signing out turns off of what is on for this computer, and nothing that is off.
TEST_F(SettingsSignOutTest, TheQuestionSaysWhatSigningOutTurnsOff)
{
    // The message is put together from parts. With Chrome and the codes on it is base, chrome,
    // codes, again; with Link on as well, both takes the place of chrome and setUp the place of
    // again.
    const QString base = QString::fromUtf8(SettingsSignOut::kConfirmMessage);
    const QString chrome = QStringLiteral(" Signing out also turns off \u201cCheck out in Chrome\u201d");
    const QString both = QStringLiteral(
        " Signing out also disconnects Link on this computer and turns off \u201cCheck out in Chrome\u201d");
    const QString codes = QStringLiteral(", and with it the login codes texted to your phone");
    const QString again = QStringLiteral(". Turn it on again in Settings after you sign in.");
    const QString setUp = QStringLiteral(". Set them up again after you sign in.");
    const struct {
        bool link;
        bool chrome;
        bool codes;
        QString message;
    } rows[] = {
        {false, false, false, base},
        // The relay needs checkout in Chrome: alone it is never named.
        {false, false, true, base},
        {true, false, false, base + QString::fromUtf8(SettingsSignOut::kAlsoLink)},
        {false, true, false, base + chrome + again},
        {false, true, true, base + chrome + codes + again},
        {true, true, false, base + both + setUp},
        {true, true, true, base + both + codes + setUp},
    };
    signInAs(QStringLiteral("pia@example.com"));
    make();
    // The one footer is asked for each row, so what is on has to be looked up at each press.
    // Answering 0 cancels, which leaves nothing running for the next row.
    for (const auto& row : rows) {
        linkConnected = row.link;
        chromeOn = row.chrome;
        codesOn = row.codes;
        alerts.fake->shown.clear();
        alerts.fake->answers = {0};
        pressFooter();
        ASSERT_EQ(alerts.fake->shown.size(), 1);
        EXPECT_EQ(alerts.fake->shown.first().informativeText, row.message);
    }
}

// Link is named as the servers hold it for this computer: a device id the servers no longer know (their records
// started over) is no connection to take down; without an answer, this computer's record stands.
TEST_F(SettingsSignOutTest, TheQuestionAsksTheServersWhetherLinkIsStillConnected)
{
    const QString device = QStringLiteral("5f1c0a52-7f6e-4f3a-9d2b-3c1e5a9b7d10");
    const QString statusPath = QStringLiteral("/api/v1/user/link_wallet/status");
    // Builds the server's reply. Both connection fields carry the same value, so a row is either
    // connected in full or not at all.
    const auto status = [](bool connected) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"enabled", true},
                                                            {"connected", connected},
                                                            {"device_id", QJsonValue::Null},
                                                            {"unconfirmed_grants", 0},
                                                            {"requested_device_connected", connected}});
    };
    const QString base = QString::fromUtf8(SettingsSignOut::kConfirmMessage);
    const QString link = base + QString::fromUtf8(SettingsSignOut::kAlsoLink);
    signInAs(QStringLiteral("pia@example.com"));
    SettingsSignOut::Deps d = deps();
    // The live check replaces this one fake and goes through the fixture's HTTP server; the other
    // neighbours stay as they were.
    d.linkConnected = SettingsSignOut::Deps::live().linkConnected;
    make(std::move(d));
    // Presses the footer and returns the text of the question. The question waits for the HTTP
    // answer, so it is waited for here; if it does not come, the result is an empty string and the
    // caller's comparison fails too.
    const auto asked = [&] {
        alerts.fake->shown.clear();
        alerts.fake->answers = {0};
        pressFooter();
        EXPECT_TRUE(waitUntil([&] { return !alerts.fake->shown.isEmpty(); }, 10s));
        return alerts.fake->shown.isEmpty() ? QString() : alerts.fake->shown.first().informativeText;
    };

    // Nothing held here: nothing to ask.
    EXPECT_EQ(asked(), base);
    // Without a saved device id the live check answers by itself, and no request goes out.
    EXPECT_EQ(server.hits("GET", statusPath.toUtf8()), 0);

    // The key ends in the user id, so the device is held for this account. From here on each
    // question costs one request, and each has its reply queued first.
    Defaults::standard()->setString(QStringLiteral("linkWalletDeviceID:") + kUser, device);
    server.enqueue("GET", statusPath.toUtf8(), status(false));
    EXPECT_EQ(asked(), base);
    ASSERT_EQ(server.requests("GET", statusPath.toUtf8()).size(), 1);
    // The request has to name the device, since the answer is about this computer and not about
    // the account as a whole.
    EXPECT_TRUE(server.requests("GET", statusPath.toUtf8()).first().target.contains(device.toUtf8()));
    server.enqueue("GET", statusPath.toUtf8(), status(true));
    EXPECT_EQ(asked(), link);
    // An error status says nothing about Link, so the saved device id decides and the question
    // still names it.
    server.enqueue("GET", statusPath.toUtf8(), FakeHttpServer::Reply::json(503, QJsonObject{}));
    EXPECT_EQ(asked(), link);
}

// The question says when an order the user approved is under way: it goes on, and is told after signing in again.
TEST_F(SettingsSignOutTest, TheQuestionSaysWhenAnOrderIsUnderWay)
{
    const QString base = QString::fromUtf8(SettingsSignOut::kConfirmMessage);
    const QString placing = QStringLiteral(
        " Nembry is placing an order you approved, and signing out doesn't stop it.");
    // Link has not approved it yet: no "you approved".
    const QString waits = QStringLiteral(
        " A purchase still waits for your answer in Link; approved there, its order is placed while you're signed "
        "out.");
    const QString one = QStringLiteral(" Sign in again with this account to hear how it ends.");
    const QString more = QStringLiteral(" Sign in again with this account to hear how they end.");
    // The counts are orders being placed, purchases waiting in Link and purchases still being
    // checked; the third is zero when left out. The closing sentence goes by their sum: {0, 0, 1}
    // ends with "how it ends", while {1, 1} and {1, 0, 2} end with "how they end". The Link
    // sentence comes after it.
    const struct {
        SettingsSignOut::OrdersUnderWay orders;
        bool link;
        QString message;
    } rows[] = {
        {{0, 0}, false, base},
        {{1, 0}, false, base + placing + one},
        {{0, 1}, false, base + waits + one},
        {{1, 1}, true, base + placing + waits + more + QString::fromUtf8(SettingsSignOut::kAlsoLink)},
        {{2, 0},
         false,
         base + QStringLiteral(" Nembry is placing 2 orders you approved, and signing out doesn't stop them.") + more},
        // Link let go of it without saying whether it approved: neither placing nor waiting, still being checked on.
        {{0, 0, 1}, false, base + QStringLiteral(" Nembry is still checking on a purchase of yours.") + one},
        {{1, 0, 2},
         false,
         base + placing + QStringLiteral(" Nembry is still checking on 2 purchases of yours.") + more},
    };
    signInAs(QStringLiteral("pia@example.com"));
    make();
    for (const auto& row : rows) {
        orders = row.orders;
        linkConnected = row.link;
        alerts.fake->shown.clear();
        alerts.fake->answers = {0};
        pressFooter();
        ASSERT_EQ(alerts.fake->shown.size(), 1);
        EXPECT_EQ(alerts.fake->shown.first().informativeText, row.message);
    }
}

TEST_F(SettingsSignOutTest, AMarkerAfterAGoodDisconnectIsReviewedAndRemovedForThisAccountOnly)
{
    signInAs(QStringLiteral("pia@example.com"));
    // Two markers for this user and one for someone else, so the test shows that every marker of
    // the account goes and the other one stays.
    writeMarker(kUser, QStringLiteral("a"));
    writeMarker(kUser, QStringLiteral("b"));
    writeMarker(QStringLiteral("someone-else"));
    make();

    alerts.fake->answers = {1, 0};
    pressFooter();
    // The disconnect itself succeeds; it is the marker that stops the attempt before the
    // revocation.
    disconnects.back()(std::nullopt, false);
    EXPECT_EQ(flow->signOutError(), QStringLiteral("A Link authorization was interrupted."));
    settle();

    ASSERT_EQ(alerts.fake->shown.size(), 2);
    const Alert& review = alerts.fake->shown.at(1);
    EXPECT_EQ(review.informativeText, QStringLiteral("A Link authorization was interrupted.") + kAdvice);
    EXPECT_EQ(review.buttons.first(), "I removed it in Link");

    // "I removed it in Link": this account's markers go and the attempt starts over.
    EXPECT_EQ(markerFiles(),
              QStringList{QString::fromLatin1(kLinkWalletAuthorizationUncertainPrefix) + "someone-else-1"});
    // The attempt begins again at the Link step without asking "Sign out?" a second time, as the
    // count of two alerts below confirms.
    ASSERT_EQ(disconnects.size(), 2u);
    EXPECT_TRUE(flow->isSigningOut());
    EXPECT_FALSE(flow->signOutError().has_value()) << "a new attempt clears the old error";

    // A clean second pass revokes without the review.
    disconnects.back()(std::nullopt, false);
    settle();
    EXPECT_EQ(alerts.fake->shown.size(), 2);
    EXPECT_EQ(trace.last(), "revoke");
}

TEST_F(SettingsSignOutTest, AStallingServerSeesOneRequestAndTheLocalSignOutFollowsTheCompletion)
{
    environment = QStringLiteral("graph");
    // A real request goes out in this test, so the session comes from the fixture's own sign-in.
    signIn();
    client->loadAuthState();
    // Cuts the ten-second limit to 300 ms, so the stalled reply runs into it quickly.
    setShortTimeout(RequestTimeout::s10, 300ms);
    server.enqueue("POST", "/auth/supabase/logout", FakeHttpServer::Reply::stalled());
    SettingsSignOut::Deps d = deps();
    d.signOutOnServer = [this](EngineClient& engine, std::function<void(bool)> done) {
        trace << "revoke";
        // The client does the real request, and the flag is up exactly while the flow's completion
        // runs. The plain "signOutLocally" expected in the trace shows that the local sign-out
        // began after the completion had returned.
        engine.signOutOnServer([this, done](bool succeeded) {
            inRevocationCompletion = true;
            done(succeeded);
            inRevocationCompletion = false;
        });
    };
    make(std::move(d));

    // Starts the attempt directly, past the question, so no alert answer is needed.
    flow->beginSignOut();
    ASSERT_TRUE(waitUntil([&] { return !flow->isSigningOut(); }, 10s));
    EXPECT_EQ(server.requests("POST", "/auth/supabase/logout").size(), 1) << "no resend after the time-out";
    EXPECT_TRUE(log.systemLines().contains(kRevokeFailed));
    EXPECT_EQ(trace, (QStringList{"revoke", "signOutLocally"}));
    EXPECT_FALSE(flow->signOutError().has_value()) << "the user sees nothing of the failed revocation";
}

TEST_F(SettingsSignOutTest, SignOutAnywaySignsOutWhenTheForgetAndTheRevocationFail)
{
    // The second row has no account from the very start. The footer then shows the Link error
    // itself, unlike a session that ends during the step, which gets a message of its own.
    const struct {
        std::optional<QString> account;
    } rows[] = {{kUser}, {std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.account.value_or("no session").toStdString());
        signInAs(QStringLiteral("pia@example.com"));
        account = row.account;
        trace.clear();
        commands.clear();
        commandsDone.clear();
        alerts.fake->shown.clear();
        make();

        // 1 is "Sign out" in the question and "Sign out anyway" in the review.
        alerts.fake->answers = {1, 1};
        failTheLinkStep(Actions::DeleteError::linkKeychainUnavailable);
        settle();
        ASSERT_EQ(commands.size(), 1);
        // The session's account goes along so the agent forgets only its grant; none when there is no session.
        EXPECT_EQ(commands.first(), std::make_pair(QStringLiteral("forget-link-wallet"), row.account));
        EXPECT_TRUE(flow->isSigningOut());
        EXPECT_EQ(flow->signOutError(),
                  Actions::DeleteError(Actions::DeleteError::linkKeychainUnavailable).description())
            << "the footer keeps the error until the attempt ends";

        // The forget command fails, then the revocation; neither may stop the stages after it, as
        // the full trace shows.
        commandsDone.back()(Actions::FlowError(Actions::DeleteError::linkRevocationFailed), true);
        ASSERT_EQ(revocations.size(), 1u);
        revocations.back()(false);
        revocations.clear();
        settle();
        EXPECT_EQ(trace,
                  (QStringList{"disconnect", "configDirectory", "forget-link-wallet", "revoke", "signOutLocally"}));
        EXPECT_TRUE(log.systemLines().contains(kRevokeFailed));
        EXPECT_FALSE(flow->isSigningOut());
        EXPECT_FALSE(flow->signOutError().has_value());
        // Emptied for the next row: failTheLinkStep expects a single disconnect, and a log line
        // left over would satisfy the check without a new failure.
        disconnects.clear();
        log.clear();
    }
}

TEST_F(SettingsSignOutTest, AFailedLocalSignOutShowsItsErrorUntilTheSignInStateChanges)
{
    environment = QStringLiteral("graph");
    signInAs(QStringLiteral("pia@example.com"));
    make();
    const Actions::SignOutError failure(Actions::DeleteError::loginCodeCleanupFailed);
    // The fake reads this when the local sign-out runs, so it is enough to set it before the
    // revocation is released.
    localFailure = failure;

    flow->beginSignOut();
    revocations.back()(true);
    settle();
    EXPECT_FALSE(flow->isSigningOut());
    EXPECT_EQ(flow->signOutError(), failure.description());
    // The look holds the full text of the error, while the line on screen is compared by its
    // start.
    EXPECT_EQ(footer->look().line2, failure.description());
    EXPECT_TRUE(footer->shownLine2().startsWith("Signed out, but")) << footer->shownLine2().toStdString();
    EXPECT_TRUE(footer->isEnabled()) << "the footer works again";
    EXPECT_EQ(footer->look().line1, "pia@example.com") << "still signed in, as the client publishes";

    // Any later change of the sign-in state clears the line.
    signOut();
    // The stored session is already gone, but the flow hears of it when the client reloads and
    // publishes the change.
    client->loadAuthState();
    ASSERT_FALSE(client->isAuthenticated());
    EXPECT_FALSE(flow->signOutError().has_value());
    settle();
    EXPECT_EQ(footer->shownLine2(), "Sign in");
}

TEST_F(SettingsSignOutTest, AStartDuringAnAttemptChangesNothing)
{
    signInAs(QStringLiteral("pia@example.com"));
    make();
    flow->beginSignOut();
    ASSERT_EQ(disconnects.size(), 1u);
    // Created after the first start, so it would count signals from the second call alone.
    QSignalSpy changes(flow, &SettingsSignOut::changed);
    flow->beginSignOut();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(trace, QStringList{"disconnect"});
    settle();
    EXPECT_FALSE(footer->isEnabled());
    // A click on a disabled widget is dropped by Qt, so a second press cannot reach the flow
    // either.
    QTest::mouseClick(footer, Qt::LeftButton, {}, footer->rect().center());
    settle();
    EXPECT_EQ(disconnects.size(), 1u);
}

TEST_F(SettingsSignOutTest, SignedOutThePressOpensTheSetupWizard)
{
    // No session has been saved, so the footer is built in its signed-out state.
    make();
    ASSERT_FALSE(client->isAuthenticated());
    const AccountFooterLook look = footer->look();
    EXPECT_FALSE(look.avatarName.has_value());
    EXPECT_EQ(footer->avatar()->initials(), "?") << "the placeholder, no initials";
    EXPECT_EQ(footer->shownLine1(), "Not signed in");
    EXPECT_EQ(footer->shownLine2(), "Sign in");
    EXPECT_EQ(footer->toolTip(), "Sign in");

    pressFooter();
    // The press goes straight to the setup wizard; there is nothing to confirm, so no alert
    // appears.
    EXPECT_EQ(onboarding, 1);
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

TEST(SettingsAccountFooterLook, TextsTooltipAndAvatarFollowTheState)
{
    const std::optional<QString> email = QStringLiteral("pia@example.com");
    const QString name = QStringLiteral("Pia Rossi");
    // Signed in with an address, the avatar is the account's, as in the main window; without one, the user's name.
    const QString account = QStringLiteral("pia");
    const struct {
        const char* what;
        bool signedIn;
        std::optional<QString> email;
        std::optional<QString> error;
        bool signingOut;
        std::optional<QString> avatar;
        bool neutral;
        const char* line1;
        QString line2;
        bool errorColor;
        const char* toolTip;
        SessionEnd reason;
    } rows[] = {
        {"signed in",
         true,
         email,
         {},
         false,
         account,
         true,
         "pia@example.com",
         "Sign out\u2026",
         false,
         "Sign out of pia@example.com",
         SessionEnd::signedOut},
        {"no e-mail",
         true,
         {},
         {},
         false,
         name,
         true,
         "Pia Rossi",
         "Sign out\u2026",
         false,
         "Sign out of Nembry",
         SessionEnd::signedOut},
        {"empty e-mail",
         true,
         QString(),
         {},
         false,
         name,
         true,
         "Pia Rossi",
         "Sign out\u2026",
         false,
         "Sign out of Nembry",
         SessionEnd::signedOut},
        {"signing out",
         true,
         email,
         {},
         true,
         account,
         true,
         "pia@example.com",
         "Signing out\u2026",
         false,
         "Sign out of pia@example.com",
         SessionEnd::signedOut},
        {"error while signing out", true, email, "Couldn't disconnect Link.", true, account, true, "pia@example.com",
         "Couldn't disconnect Link.", true, "Sign out of pia@example.com", SessionEnd::signedOut},
        {"signed out",
         false,
         {},
         {},
         false,
         {},
         false,
         "Not signed in",
         "Sign in",
         false,
         "Sign in",
         SessionEnd::signedOut},
        {"signed out with an error",
         false,
         {},
         "Couldn't remove the session.",
         false,
         {},
         false,
         "Not signed in",
         "Couldn't remove the session.",
         true,
         "Sign in",
         SessionEnd::signedOut},
        {"the servers ended the session",
         false,
         {},
         {},
         false,
         {},
         false,
         "Session ended",
         "Sign in again",
         false,
         "Sign in",
         SessionEnd::refused},
        {"the saved sign-in is unreadable",
         false,
         {},
         {},
         false,
         {},
         false,
         "Sign-in unreadable",
         "Sign in again",
         false,
         "Sign in",
         SessionEnd::unreadable},
        {"a sign-out finished at start",
         false,
         {},
         {},
         false,
         {},
         false,
         "Not signed in",
         "Sign in",
         false,
         "Sign in",
         SessionEnd::signOutFinished},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const AccountFooterLook look = accountFooterLook(row.signedIn, row.email, name, row.error, row.signingOut,
                                                         row.reason);
        EXPECT_EQ(look.avatarName, row.avatar);
        // The background goes with the avatar: one colour when it has a name to show, the other
        // for the placeholder.
        EXPECT_EQ(look.avatarColor, row.neutral ? OVPalette::contextOther() : OVPalette::tile());
        EXPECT_EQ(look.line1, row.line1);
        EXPECT_EQ(look.line2, row.line2);
        EXPECT_EQ(look.line2Color, row.errorColor ? OVPalette::ink() : OVPalette::inkFaint());
        EXPECT_EQ(look.toolTip, row.toolTip);
        // An attempt under way is the one thing that disables the footer; an error leaves it
        // usable.
        EXPECT_EQ(look.enabled, !row.signingOut);
    }
}

TEST_F(SettingsSignOutTest, TheDeviceUserNameFallsBackToTheLoginName)
{
    // Spaces and tabs around the full name are cut off, and a name with nothing else in it counts
    // as empty, so the login name stands in.
    const struct {
        QString fullName;
        QString shown;
    } rows[] = {
        {QStringLiteral(" \tPia Rossi\t "), QStringLiteral("Pia Rossi")},
        {QStringLiteral(" \t "), QStringLiteral("pia")},
        {QString(), QStringLiteral("pia")},
    };
    signInAs(std::nullopt);
    for (const auto& row : rows) {
        fullName = row.fullName;
        // A new footer for each row, so the name is taken in afresh and not carried over from the
        // row before.
        make();
        EXPECT_EQ(flow->deviceUserName(), row.shown);
        // No e-mail in the session: line 1 and the avatar use the name.
        EXPECT_EQ(footer->look().line1, row.shown);
        EXPECT_EQ(footer->look().avatarName, row.shown);
        EXPECT_EQ(footer->toolTip(), "Sign out of Nembry");
    }
}

TEST_F(SettingsSignOutTest, TheFooterMiddleTruncatesALongAddress)
{
    // Too long for the narrow window make() builds. The cut has to fall in the middle, so that
    // both the beginning of the address and the end of its domain can still be read around the
    // ellipsis.
    signInAs(QStringLiteral("a.very.long.address.for.testing@subdomain.example.com"));
    make();
    const QString shown = footer->shownLine1();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.startsWith("a.")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".com")) << shown.toStdString();
}
