/*
 * Drives the wizard's model without a view, over fakes for the disk probe, the scheduler, the
 * settings store and the contact card, all held by a WizardWorld. Most state is reached through
 * goTo, which applies the guards, saves the step and starts or stops the permission poll;
 * restoring, continuing and going back are checked for where they land and what they save.
 * Requests stay pending until a test answers them, so the order of replies is chosen by the test.
 * The table tests build a new world for each row where saved state could leak between rows.
 */
#include "onboarding/SetupWizardModel.h"

#include "engine/EmailCodeSignInClient.h"
#include "session/HttpExchange.h"

#include "FakeHttpServer.h"
#include "QtPrinters.h"
#include "WaitUntil.h"
#include "WizardWorld.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace orvane::testing;
using Status = SetupWizardModel::AuthStatus;

// Where a step change lands, given the number, the access and a skip, and what it leaves behind.
TEST(SetupWizardModel, GoToGuards)
{
    // The number is checked before the access: without a verified number a request for 3 or 5
    // lands on 2, while 1 is free. The access guard holds for step 4 alone, so 4 without access
    // becomes 3 but 5 stays 5. A skip lifts that guard until step 3 is entered again.
    const struct {
        const char* name;
        bool verified;
        bool diskAccess;
        bool skipFirst; // "Skip for now" on step 3 before the request
        int requested;
        int step;
        bool skipped;
    } rows[] = {
        {"unverified, step 3", false, true, false, 3, 2, false},
        {"unverified, last step", false, true, false, 5, 2, false},
        {"unverified, sign-in", false, false, false, 1, 1, false},
        {"no access, step 4", true, false, false, 4, 3, false},
        {"no access but skipped, step 4", true, false, true, 4, 4, true},
        {"access, step 4", true, true, false, 4, 4, false},
        {"skipped, then step 3 forgets it", true, false, true, 3, 3, false},
        {"no access, last step", true, false, false, 5, 5, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WizardWorld world;
        world.disk->granted = row.diskAccess;
        auto model = world.makeModel();
        if (row.verified)
            world.verify(*model);
        if (row.skipFirst)
            model->skipDiskAccess();
        // With skipFirst the model is already on step 4 here, so the request for 4 has to keep the
        // skip and the request for 3 has to clear it.
        model->goTo(row.requested);
        EXPECT_EQ(model->currentStep(), row.step);
        // The step saved is the one reached, not the one requested: asking for 5 unverified saves
        // 2.
        EXPECT_EQ(model->savedStep(), row.step);
        EXPECT_EQ(model->skippedDiskAccess(), row.skipped);
        EXPECT_EQ(model->permissions().isPolling(), row.step == 3 || row.step == 4);
        // This also covers requests turned back to step 2, where no poll runs to find out the
        // access later.
        EXPECT_EQ(model->permissions().fullDiskAccessGranted(), row.diskAccess) << "probed on the way";
    }
}

TEST(SetupWizardModel, EveryStepChangeStartsFreshAndStep4StartsANewDraft)
{
    WizardWorld world;
    world.disk->granted = true;
    auto model = world.makeModel();
    world.verify(*model);

    model->goTo(4);
    ASSERT_TRUE(model->permissions().isPolling());
    // The edited draft gives the later return to step 4 something to discard; without it the
    // comparison with an empty draft would prove nothing.
    SourceChoiceDraft edited;
    edited.set(QStringLiteral("imessage"), true);
    model->setSourceDraft(edited);
    // The completion of a save is called by hand, with the error text standing for a failure and
    // an empty optional for success.
    model->finishSourceSave(QStringLiteral("Couldn't save your choice."));
    EXPECT_EQ(model->currentStep(), 4) << "a failed save stays";
    EXPECT_EQ(model->sourcesError(), QStringLiteral("Couldn't save your choice."));

    QUuid loadID = model->sourceLoadID();
    // Leaving step 4 has to stop the poll, clear the error of the failed save and change the load
    // ID.
    model->goTo(5);
    EXPECT_FALSE(model->permissions().isPolling());
    EXPECT_EQ(model->sourcesError(), std::nullopt);
    EXPECT_NE(model->sourceLoadID(), loadID);

    // The ID is taken again because it changes on entering step 4 as well as on leaving it.
    loadID = model->sourceLoadID();
    model->goTo(4);
    EXPECT_NE(model->sourceLoadID(), loadID);
    EXPECT_EQ(model->sourceDraft(), SourceChoiceDraft());
    EXPECT_TRUE(model->permissions().isPolling());

    // The poll probes every two seconds while it runs, and it is one poll, not two.
    const int probes = world.disk->probes();
    // The count was taken after the step change, whose own probe is therefore not included. Two
    // seconds then add exactly one probe; a poll left over from the first visit to step 4 would
    // add a second.
    world.scheduler->advance(2000ms);
    EXPECT_EQ(world.disk->probes(), probes + 1);

    // A save that succeeds moves on.
    model->setSavingSources(true);
    // Success clears the saving flag and advances in one call, so the flag set above cannot keep
    // Continue disabled later.
    model->finishSourceSave(std::nullopt);
    EXPECT_FALSE(model->savingSources());
    EXPECT_EQ(model->currentStep(), 5);
}

TEST(SetupWizardModel, RestoreProgress)
{
    // A step saved under version 0 is moved up by one, and a signed-in user's saved step is at
    // least 2. So 3 under version 0 becomes 4, 1 becomes 2, and 3 under version 1 stays 3. The
    // wizard itself opens no further than 2, since the number has not been read yet, and without a
    // session no further than 1.
    const struct {
        const char* name;
        bool signedIn;
        std::optional<int> saved; // with its version
        int version;
        int step;
        int savedAfter;
    } rows[] = {
        {"first run", false, std::nullopt, 0, 0, 0},
        {"saved 4, no session", false, 4, 1, 1, 1},
        {"saved 1, version 0, no session", false, 1, 0, 1, 1},
        {"saved 2, version 0: moved up once", true, 2, 0, 2, 3},
        {"saved 3, version 0", true, 3, 0, 2, 4},
        {"saved 3, version 1: as it is", true, 3, 1, 2, 3},
        {"saved 1, version 0: at least the mobile step", true, 1, 0, 2, 2},
        {"signed in, nothing saved", true, std::nullopt, 0, 2, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WizardWorld world;
        if (row.signedIn)
            world.signIn();
        if (row.saved)
            world.save(*row.saved, row.version);
        auto model = world.makeModel();
        model->restoreProgress();
        EXPECT_EQ(model->currentStep(), row.step);
        // The shown and the saved step may differ: with 3 saved under version 0 the wizard shows 2
        // but keeps 4, which is where it resumes once the number is verified.
        EXPECT_EQ(model->savedStep(), row.savedAfter);
        // The version is written on a first run too, so a step saved from then on is not moved up
        // at the next opening.
        EXPECT_EQ(model->savedStepVersion(), 1);
        EXPECT_EQ(model->authStatus(), row.signedIn ? Status::authenticated() : Status::notStarted());
        EXPECT_EQ(model->email(), row.signedIn ? WizardWorld::kEmail : QString());
        EXPECT_EQ(world.cardReads.size(), row.signedIn ? 1 : 0) << "the contact card is read";
        EXPECT_EQ(world.store.refreshes.size(), row.signedIn ? 1 : 0) << "the store is refreshed";

        // A second opening does not move the saved step again.
        auto again = world.makeModel();
        // The second model shares the first one's defaults. The version is now 1, so a 2 that
        // became 3 stays 3 instead of becoming 4.
        again->restoreProgress();
        EXPECT_EQ(again->savedStep(), row.savedAfter);
    }
}

TEST(SetupWizardModel, OpeningWithAccessForgetsThatTheSettingsWereOpened)
{
    // Both cases are needed: without access the flag has to survive the opening, because it is
    // what turns Continue into the relaunch.
    for (const bool granted : {false, true}) {
        WizardWorld world;
        world.disk->granted = granted;
        auto model = world.makeModel();
        model->setOpenedDiskSettings(true);
        model->restoreProgress();
        EXPECT_EQ(model->openedDiskSettings(), !granted) << "granted " << granted;
    }
}

// A relaunch reopens on the mobile step; the verified number then moves the wizard on.
TEST(SetupWizardModel, ResumeAfterTheNumberIsVerified)
{
    // The saved step is the target, and the guards still apply to it. A saved 4 without access
    // gives 3, and a saved 5 with an unrecorded choice goes back to 4. Settings that have not been
    // read do not hold the wizard back, so 5 stays 5 in that row.
    const struct {
        const char* name;
        int saved;
        bool diskAccess;
        std::optional<bool> recorded; // the store's settings as read by then
        int step;
    } rows[] = {
        {"access and a recorded choice", 4, true, true, 4},
        {"no access", 4, false, true, 3},
        {"unrecorded choice", 5, true, false, 4},
        {"choice not read yet", 5, true, std::nullopt, 5},
        {"saved 2 stays", 2, true, true, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WizardWorld world;
        world.signIn();
        world.save(row.saved, 1);
        world.disk->granted = row.diskAccess;
        // The settings are in the store before the model exists, so they are known when the number
        // arrives; the opposite order is tested further down.
        if (row.recorded)
            world.store.stored = recordedSettings(*row.recorded);
        auto model = world.makeModel();
        model->restoreProgress();
        // Whatever was saved, opening stops at the mobile step until the contact card has been
        // answered.
        ASSERT_EQ(model->currentStep(), 2);
        // Answering the pending card read as verified is what triggers the move; nothing calls
        // goTo here.
        world.answerCard(true);
        EXPECT_EQ(model->currentStep(), row.step);
    }
}

TEST(SetupWizardModel, OnlyAChangeOfTheVerificationResumes)
{
    WizardWorld world;
    world.signIn();
    world.engine->loadAuthState();
    world.disk->granted = true;
    // The model is made over a number verified before.
    SetupWizardModel::Deps deps = world.deps();
    // The reference is taken before deps is moved from and still names the same object afterwards,
    // since only the pointer moves.
    MobileVerification& mobile = *deps.mobile;
    mobile.load();
    world.answerCard(true);
    ASSERT_TRUE(mobile.isVerified());
    SetupWizardModel model(std::move(deps), {});
    model.goTo(2);
    // The saved step is set by hand because goTo(2) has just saved 2. With 4 there, a wrong resume
    // would show as a jump to 4.
    model.setSavedStep(4);
    mobile.setPhone(QStringLiteral("+1")); // published, but the verification did not change
    EXPECT_EQ(model.currentStep(), 2);
    // An unverified number never moves it either.
    mobile.load();
    // The verification goes from true to false here. That is a change, but not one that resumes,
    // and it makes the next true answer a change again.
    world.answerCard(false);
    EXPECT_EQ(model.currentStep(), 2);
    mobile.load();
    world.answerCard(true);
    // False to true is the change that resumes, and with access granted and no settings read the
    // saved 4 is reached.
    EXPECT_EQ(model.currentStep(), 4);
}

TEST(SetupWizardModel, LateSettingsMoveALaterStepBackToTheChoice)
{
    // Settings that arrive without a recorded choice pull step 5 back to 4, and the access guard
    // may turn that into 3. Recorded settings, absent settings and a signed-out user leave the
    // step alone.
    const struct {
        const char* name;
        bool signedIn;
        int step;
        bool diskAccess;
        std::optional<bool> recorded;
        int after;
    } rows[] = {
        {"unrecorded, access", true, 5, true, false, 4},
        {"unrecorded, no access", true, 5, false, false, 3},
        {"recorded", true, 5, true, true, 5},
        {"no settings", true, 5, true, std::nullopt, 5},
        {"signed out", false, 5, true, false, 5},
        {"already on the choice", true, 4, true, false, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WizardWorld world;
        if (row.signedIn)
            world.signIn();
        world.disk->granted = row.diskAccess;
        auto model = world.makeModel();
        // The engine client loads the saved session, or finds none in the signed-out row, before
        // the check is made.
        world.engine->loadAuthState();
        world.verify(*model);
        model->goTo(row.step);
        model->checkRecordedChoices(row.recorded ? std::optional(recordedSettings(*row.recorded)) : std::nullopt);
        EXPECT_EQ(model->currentStep(), row.after);
    }

    // Through the refresh that opening starts: the number first, then the settings.
    WizardWorld world;
    world.signIn();
    world.disk->granted = true;
    world.save(5, 1);
    auto model = world.makeModel();
    model->restoreProgress();
    world.answerCard(true);
    // With the settings still unread the number alone leads to the saved 5. This has to hold
    // first, or the move back below would not be shown.
    ASSERT_EQ(model->currentStep(), 5);
    // The answer goes through the refresh begun by restoreProgress, so this covers the path that
    // the table bypasses by calling checkRecordedChoices directly.
    world.store.answer(recordedSettings(false));
    EXPECT_EQ(model->currentStep(), 4);
}

TEST(SetupWizardModel, ContinueAndBack)
{
    WizardWorld world;
    auto model = world.makeModel();
    model->handleContinue();
    EXPECT_EQ(model->currentStep(), 1);

    // Step 1 waits for the sign-in.
    model->handleContinue();
    EXPECT_EQ(model->currentStep(), 1);
    // A Continue refused on step 1 must not start a read of the number, since there is no account
    // to read it for.
    EXPECT_TRUE(world.cardReads.isEmpty());
    model->setAuthStatus(Status::authenticated());
    const int cancels = world.emailCancels;
    // Moving on ends the e-mail attempt, which must not undo a completed sign-in: the cancel count
    // rises by one and the status stays authenticated.
    model->handleContinue();
    EXPECT_EQ(model->currentStep(), 2);
    EXPECT_EQ(world.emailCancels, cancels + 1);
    EXPECT_EQ(model->authStatus(), Status::authenticated());
    ASSERT_EQ(world.cardReads.size(), 1) << "the number is read on the way";

    // Step 2 waits for the number.
    model->handleContinue();
    EXPECT_EQ(model->currentStep(), 2);
    world.answerCard(true);
    model->handleContinue();
    EXPECT_EQ(model->currentStep(), 3);

    // Step 3 without access: the settings open, the wizard stays and the saved step is 4.
    const int probes = world.disk->probes();
    // Continue probes once, finds no access and opens the settings. It saves 4 while showing 3, so
    // that a relaunch resumes at the choices if the access was granted meanwhile.
    model->handleContinue();
    EXPECT_EQ(model->currentStep(), 3);
    EXPECT_EQ(world.settingsOpened, 1);
    EXPECT_TRUE(model->openedDiskSettings());
    EXPECT_EQ(model->savedStep(), 4);
    EXPECT_EQ(world.disk->probes(), probes + 1);
    EXPECT_EQ(model->continueLabel(), "Relaunch & continue");

    // Then the relaunch, without another probe.
    model->handleContinue();
    EXPECT_EQ(world.relaunches, 1);
    // The flag is used up by the relaunch, so the following Continue on step 3 probes again
    // instead of relaunching once more.
    EXPECT_FALSE(model->openedDiskSettings());
    EXPECT_EQ(model->savedStep(), 4);
    EXPECT_EQ(world.disk->probes(), probes + 1);

    // Access granted but not yet noticed still leads on.
    world.disk->script = {true};
    // The script answers one probe per entry. Continue uses up the single true, and the probe made
    // by the step change falls back to the ungranted default, so the guard returns the wizard to
    // 3.
    model->handleContinue();
    EXPECT_EQ(model->currentStep(), 3) << "the step change's own probe says no";
    // Two entries cover both probes, first the one in Continue and then the one in the step
    // change, and step 4 is reached.
    world.disk->script = {true, true};
    model->handleContinue();
    EXPECT_EQ(model->currentStep(), 4);

    // Back from 4 lands on 3 and forgets a skip; back from 5 without access also lands on 3.
    model->goTo(3);
    model->skipDiskAccess();
    ASSERT_EQ(model->currentStep(), 4);
    // Going back passes through the same entry to step 3 as goTo, which is what clears the skip.
    model->goBack();
    EXPECT_EQ(model->currentStep(), 3);
    EXPECT_FALSE(model->skippedDiskAccess());
    model->goTo(5);
    // Back from 5 aims at 4, and the access guard turns that into 3.
    model->goBack();
    EXPECT_EQ(model->currentStep(), 3);
    // The skip moves on to 4 and lasts through 5, so this time the way back to 4 is open.
    model->skipDiskAccess();
    model->goTo(5);
    model->goBack();
    EXPECT_EQ(model->currentStep(), 4) << "unless the access was skipped";

    // Back on 1 ends a send in flight and shows the welcome.
    model->goTo(1);
    model->setAuthStatus(Status::sending());
    model->goBack();
    EXPECT_EQ(model->currentStep(), 0);
    EXPECT_EQ(model->authStatus(), Status::notStarted());
    // The welcome is the lower end: another Back stays on 0 rather than going to -1.
    model->goBack();
    EXPECT_EQ(model->currentStep(), 0);
}

TEST(SetupWizardModel, ContinueEnabledAndLabelled)
{
    WizardWorld world;
    auto model = world.makeModel();
    world.verify(*model);
    // Having opened the settings outranks the access, so the first row offers the relaunch
    // although access is granted. The last row shows that the flag has no effect outside step 3.
    const struct {
        int step;
        bool opened;
        bool granted;
        QString label;
    } labels[] = {
        {3, true, true, "Relaunch & continue"},
        {3, false, true, "Choose apps"},
        {3, false, false, "Open Settings"},
        {2, true, false, "Continue"},
    };
    for (const auto& row : labels) {
        world.disk->granted = row.granted;
        model->goTo(row.step);
        // The flag is set after the step change so that the row's value is the one in force when
        // the label is read.
        model->setOpenedDiskSettings(row.opened);
        EXPECT_EQ(model->continueLabel(), row.label);
    }

    world.disk->granted = true;
    model->goTo(4);
    const struct {
        bool saving;
        std::optional<bool> savedChoice;
        std::optional<bool> gmail;
        bool enabled;
    } step4[] = {
        {false, true, true, true},   {true, true, true, false},   {false, std::nullopt, true, false},
        {false, true, false, false}, {false, false, true, false},
    };
    // Continue on step 4 needs both reads to have succeeded and no save under way. A read with no
    // result yet blocks it just as a failed one does.
    for (const auto& row : step4) {
        model->setSavingSources(row.saving);
        model->setSourceLoad({row.savedChoice, row.gmail});
        EXPECT_EQ(model->canContinue(), row.enabled);
    }
    for (const int step : {0, 3, 5}) {
        model->goTo(step);
        EXPECT_TRUE(model->canContinue()) << step;
    }
}

TEST(SetupWizardModel, CancellingTheEmailAttemptOnlyUndoesRequestsInFlight)
{
    // A request in flight falls back to the state before it: sending to not started, verifying to
    // code sent, so that the mailed code can still be entered. Settled states, errors included,
    // are kept.
    const struct {
        Status before;
        Status after;
    } rows[] = {
        {Status::sending(), Status::notStarted()},
        {Status::verifying(), Status::magicLinkSent()},
        {Status::magicLinkSent(), Status::magicLinkSent()},
        {Status::authenticated(), Status::authenticated()},
        {Status::error(QStringLiteral("This alpha is invite-only.")),
         Status::error(QStringLiteral("This alpha is invite-only."))},
    };
    for (const auto& row : rows) {
        WizardWorld world;
        auto model = world.makeModel();
        model->setAuthStatus(row.before);
        model->cancelEmailAttempt();
        EXPECT_EQ(model->authStatus(), row.after);
        // The client is told to cancel in every row, even where the model's status does not
        // change.
        EXPECT_EQ(world.emailCancels, 1);
    }
}

// The sign-in client's request in flight is dropped: its late reply reaches no completion.
TEST(SetupWizardModel, CancellingDropsTheSendInFlight)
{
    WizardWorld world;
    FakeHttpServer server;
    EmailCodeSignInClient client(server.baseURL(), AuthSessionStore::standard());
    int finished = 0;
    // The count tells when the reply has come and gone, which the dropped completion cannot. The
    // network manager is shared, so naming server as the context ends the connection with this
    // test.
    QObject::connect(&sharedNetworkManager(), &QNetworkAccessManager::finished, &server, [&] { ++finished; });
    // The reply is held for 50 ms so that the request is still open when it is cancelled.
    server.enqueue("POST", "/auth/supabase/login",
                   FakeHttpServer::Reply::json(200, QJsonObject{{"status", "magic_link_sent"}}).after(50ms));

    SetupWizardModel::Deps deps = world.deps();
    deps.cancelEmailClientAttempt = [&client] { client.clearCurrentAttempt(); };
    SetupWizardModel model(std::move(deps), {});
    int completions = 0;
    // The send goes straight to the client, so the model's status has to be set by hand on the
    // next line.
    client.sendCode(QStringLiteral("ada@example.com"), [&](std::expected<void, QString>) { ++completions; });
    model.setAuthStatus(Status::sending());
    ASSERT_TRUE(client.currentAttempt().has_value());

    model.cancelEmailAttempt();
    EXPECT_FALSE(client.currentAttempt().has_value());
    EXPECT_EQ(model.authStatus(), Status::notStarted());
    ASSERT_TRUE(waitUntil([&] { return finished >= 1; }));
    // Callbacks still queued after the reply finished get a chance to run, so a completion count
    // of 0 means that none was waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(model.authStatus(), Status::notStarted());
}

TEST(SetupWizardModel, Reactions)
{
    WizardWorld world;
    world.disk->granted = true;
    auto model = world.makeModel();
    world.verify(*model);

    // Activation looks at the permissions on steps 3 and 4 only.
    for (const int step : {2, 3, 4, 5}) {
        model->goTo(step);
        // Entering a step probes too, so the count is taken after goTo to isolate the probe made
        // on activation.
        const int probes = world.disk->probes();
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_EQ(world.disk->probes(), probes + (step == 3 || step == 4 ? 1 : 0)) << step;
    }

    // The view going away ends the poll and the request in flight.
    model->goTo(3);
    // The verifying state shows that the view's going away cancels like the Back button does: it
    // returns to code sent, not to the start.
    model->setAuthStatus(Status::verifying());
    ASSERT_TRUE(model->permissions().isPolling());
    model->viewDisappeared();
    EXPECT_FALSE(model->permissions().isPolling());
    EXPECT_EQ(model->authStatus(), Status::magicLinkSent());

    // Every Gmail publish is taken as found but not settled.
    world.auth.applyStatus(QJsonObject{
        {"gmail",
         QJsonObject{{"accounts", QJsonArray{QJsonObject{{"email", "ada@gmail.com"}, {"sync_enabled", true}}}}}}});
    // The address is the key and its sync_enabled value the entry. Finding an account also turns
    // Gmail on in the draft, while the list stays open to a later publish.
    EXPECT_EQ(model->sourceDraft().gmailFound, (QMap<QString, bool>{{"ada@gmail.com", true}}));
    EXPECT_FALSE(model->sourceDraft().gmailFoundSettled);
    EXPECT_TRUE(model->sourceDraft().gmail);

    // Destroyed while a code is being sent: the request ends with the wizard.
    model->setAuthStatus(Status::sending());
    const int cancels = world.emailCancels;
    // Destroying the model is the only cancel after the count was taken, so the one extra call
    // comes from its destructor.
    model.reset();
    EXPECT_EQ(world.emailCancels, cancels + 1);
}

// The settings survive the wizard under their own keys; "launchAtLoginEnabled" is the delegate's.
TEST(SetupWizardModel, SettingsKeepTheirKeysAndDefaults)
{
    WizardWorld world;
    auto model = world.makeModel();
    // With nothing stored the launch preference is on, while the flag for the opened settings is
    // off.
    EXPECT_TRUE(model->launchAtLoginPref());
    EXPECT_FALSE(model->openedDiskSettings());
    model->setLaunchAtLoginPref(false);
    model->setOpenedDiskSettings(true);
    model->goTo(1);
    EXPECT_EQ(world.defaults->boolValue("launchAtLoginEnabled"), false);
    EXPECT_EQ(world.defaults->boolValue("setupWizardOpenedDiskSettings"), true);
    EXPECT_EQ(world.defaults->integerValue("setupWizardLastStep"), 1);
    world.defaults->setString("setupWizardLastStep", "4"); // not a number: nothing saved
    // The string "4" is not converted: a value of the wrong type reads as 0, the same as no saved
    // step.
    EXPECT_EQ(model->savedStep(), 0);
}

TEST(SetupWizardModel, StepTextsKeepTheirPunctuation)
{
    // The header counts the steps the welcome card lists, by the card's numbers.
    const std::pair<int, const char*> progress[] = {
        {0, "Welcome"},     {1, "Step 1 of 5"}, {2, "Step 2 of 5"},
        {5, "Step 5 of 5"}, {6, "Step 5 of 5"}, {-1, "Step 5 of 5"},
    };
    // Numbers outside the range, 6 and -1 here, get the label of the last step rather than an
    // empty or impossible one.
    for (const auto& [step, label] : progress)
        EXPECT_EQ(SetupWizardModel::progressLabel(step), QString::fromLatin1(label)) << step;
    // Step 1 uses the straight apostrophe while steps 3 and 4 use U+2019 and step 5 an em dash.
    // Making the punctuation uniform would break these checks.
    EXPECT_TRUE(SetupWizardModel::stepSubtitle(1).contains("We'll email you"));
    EXPECT_TRUE(SetupWizardModel::stepSubtitle(1).contains("There's"));
    EXPECT_TRUE(SetupWizardModel::stepSubtitle(3).contains(QStringLiteral("You\u2019ll")));
    EXPECT_TRUE(SetupWizardModel::stepSubtitle(4).contains(QStringLiteral("don\u2019t")));
    EXPECT_TRUE(SetupWizardModel::stepSubtitle(5).contains(QStringLiteral("reciprocal \u2014 you")));
    for (const int other : {5, 6, -1})
        EXPECT_EQ(SetupWizardModel::stepTitle(other), "Your privacy");
}

} // namespace
} // namespace orvane
