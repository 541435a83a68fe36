/*
 * Tests the source choices and privacy steps as widgets in a shown wizard window, on top of the
 * same fakes that the model tests use. Each test prepares the world before the window exists,
 * answers the held replies, and calls settle() so that the view catches up before its parts are
 * looked at. Clicks then go through the real buttons and checkboxes, and the result is read from
 * the model, the fakes or the visible widgets. The view rebuilds its source rows when the data
 * changes, so pointers to row parts have to be fetched again.
 */
#include "onboarding/SetupWizardView.h"

#include "sources/SourceIcon.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVToggle.h"

#include "QtPrinters.h"
#include "ShownWizard.h"
#include "WaitUntil.h"
#include "WizardWorld.h"
#include "engine/SourceSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Parts = SetupWizardView::SourceRowParts;

// The pointer leads into the view's own list and is good only until the rows are next rebuilt. It
// is null when there is no row for the key, as for Gmail before the status reply.
const Parts* rowParts(const SetupWizardView& view, const QString& key)
{
    for (const Parts& parts : view.appChoicesParts().rows) {
        if (parts.key == key)
            return &parts;
    }
    return nullptr;
}

// A new account on step 4 with Gmail offered; WhatsApp is not installed.
void arriveAtChoices(WizardWorld& world)
{
    // Runs as the setup of ShownWizard, before the view is built: the saved step makes the wizard
    // open at the choices, and the held status lets a test see the page while it is still reading.
    world.signIn();
    world.disk->granted = true;
    world.holdStatus = true;
    world.bundleIdentifier = QStringLiteral("com.nembry.app");
    world.save(4, 1);
}

TEST(SetupWizardChoiceStepsView, RowsFollowTheDraftAndTheirStores)
{
    ShownWizard shown(arriveAtChoices);
    WizardWorld& world = shown.world;
    world.answerCard(true);
    shown.settle();
    ASSERT_EQ(shown.model().currentStep(), 4);
    const SetupWizardView& view = *shown.view;

    const Parts* imessage = rowParts(view, "imessage");
    ASSERT_NE(imessage, nullptr);
    ASSERT_NE(imessage->checkbox, nullptr);
    EXPECT_FALSE(imessage->checkbox->isEnabled()) << "disabled while reading";
    EXPECT_FALSE(view.continueButton()->isEnabled());

    world.answerStatus(true);
    world.store.answer(SourceSettings{false, {}});
    shown.settle();
    shown.settle(); // rebuilt rows show on the next turn
    ASSERT_NE(rowParts(view, "gmail"), nullptr) << "offered now";
    // Looked up again because the replies rebuilt the rows; the pointer from before them may no
    // longer be valid.
    imessage = rowParts(view, "imessage");
    EXPECT_TRUE(imessage->checkbox->isEnabled());
    EXPECT_TRUE(imessage->checkbox->isChecked());
    EXPECT_EQ(imessage->checkbox->accessibleName(), "Use iMessage");
    EXPECT_EQ(imessage->notFound, nullptr);
    EXPECT_FALSE(imessage->icon->dimmed());

    const Parts* whatsapp = rowParts(view, "whatsapp");
    // The label exists only in the row of a missing app. For iMessage the pointer is null, so here
    // it has to be checked before use.
    ASSERT_NE(whatsapp->notFound, nullptr);
    EXPECT_TRUE(shown.shows(whatsapp->notFound));
    EXPECT_EQ(whatsapp->notFound->text(), "Not found");
    EXPECT_TRUE(whatsapp->icon->dimmed());
    EXPECT_FALSE(whatsapp->checkbox->isChecked());
    EXPECT_FALSE(whatsapp->checkbox->isEnabled());

    const Parts* browser = rowParts(view, "browser");
    // The row was preselected, so this click turns it off. The draft changes at once, but the rows
    // follow only after settle(), which is why the checkbox is then read through a new lookup.
    browser->checkbox->click();
    EXPECT_FALSE(shown.model().sourceDraft().switches.value("tabs")) << "the row writes both switches";
    shown.settle();
    EXPECT_FALSE(rowParts(view, "browser")->checkbox->isChecked());

    const SetupWizardView::AppChoicesParts& parts = view.appChoicesParts();
    // Contacts is a separate choice with its own checkbox, not one of the rows, so rowParts()
    // cannot find it.
    EXPECT_TRUE(shown.shows(parts.contactsChoice));
    EXPECT_TRUE(parts.contactsCheckbox->isChecked());
    EXPECT_FALSE(shown.shows(parts.skipNotice));

    // "On this Mac".
    EXPECT_TRUE(parts.openAtLogin->isChecked()) << "on by default";
    // This switch writes to the defaults on the click itself, without waiting for Continue.
    parts.openAtLogin->click();
    EXPECT_EQ(world.defaults->boolValue("launchAtLoginEnabled"), false);
    ASSERT_TRUE(shown.shows(parts.grantNotifications));
    EXPECT_FALSE(shown.shows(parts.notificationsGranted));
    parts.grantNotifications->click();
    // The answer to the permission request arrives later, so the page is settled repeatedly until
    // the granted state shows. The count at the end makes sure one click asked just once.
    ASSERT_TRUE(waitUntil([&] {
        shown.settle();
        return shown.shows(parts.notificationsGranted);
    }));
    EXPECT_FALSE(shown.shows(parts.grantNotifications));
    EXPECT_EQ(world.notifications->authorizationRequests(), 1);
}

// Gmail ticked without a connected account: a click on Continue in the shown window saves the
// choices and opens the Google sign-in, as the row says.
TEST(SetupWizardChoiceStepsView, ContinueWithGmailTickedOpensTheGoogleSignIn)
{
    ShownWizard shown(arriveAtChoices);
    WizardWorld& world = shown.world;
    world.answerCard(true);
    shown.settle();
    world.answerStatus(true);
    world.store.answer(SourceSettings{false, {}});
    shown.settle();
    shown.settle();
    const Parts* gmail = rowParts(*shown.view, "gmail");
    ASSERT_NE(gmail, nullptr);
    ASSERT_TRUE(gmail->checkbox->isChecked()) << "preselected for a new account";

    OVButton* next = shown.view->continueButton();
    ASSERT_TRUE(next->isEnabled());
    // Sends a mouse press and release to the middle of the button, as a user would, instead of
    // calling click() on it.
    QTest::mouseClick(next, Qt::LeftButton, {}, next->rect().center());
    // The sign-in waits for this PUT: the hand-off is counted only after the reply below.
    ASSERT_EQ(world.store.puts.size(), 1);
    world.store.answerPut(true);
    shown.settle();
    EXPECT_EQ(world.handoffs, 1);
    EXPECT_EQ(shown.model().currentStep(), 5) << "the wizard does not wait for the sign-in";
}

TEST(SetupWizardChoiceStepsView, TheNotificationsRowShowsTheStateWhereAskingCannotChangeIt)
{
    // The three states the row can show, of which exactly one is expected for each status. A
    // denied status maps to noService because asking again would not change the answer.
    enum class Shows { grant, granted, noService };
    struct Row {
        const char* name;
        UserNotificationAuthorizationStatus status;
        Shows shows;
    };
    const Row rows[] = {
        {"not asked yet: Grant asks", UserNotificationAuthorizationStatus::notDetermined, Shows::grant},
        {"allowed", UserNotificationAuthorizationStatus::authorized, Shows::granted},
        {"refused: no button that does nothing", UserNotificationAuthorizationStatus::denied, Shows::noService},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShownWizard shown([&row](WizardWorld& world) {
            // The status has to be set before the window is built, so it is part of the setup and
            // not a later step.
            arriveAtChoices(world);
            world.notifications->setAuthorizationStatus(row.status);
        });
        shown.world.answerCard(true);
        shown.settle();
        const SetupWizardView::AppChoicesParts& parts = shown.view->appChoicesParts();
        // First waits until the row shows anything at all. That may still be the Grant button for
        // a status that has not arrived, so the second wait holds on until Grant is visible only
        // where it belongs.
        ASSERT_TRUE(waitUntil([&] {
            shown.settle();
            return shown.shows(parts.grantNotifications) || shown.shows(parts.notificationsGranted)
                   || shown.shows(parts.notificationsUnavailable);
        }));
        // The status arrives after the first look; give it its turn.
        ASSERT_TRUE(waitUntil([&] {
            shown.settle();
            return shown.shows(parts.grantNotifications) == (row.shows == Shows::grant);
        }));
        EXPECT_EQ(shown.shows(parts.notificationsGranted), row.shows == Shows::granted);
        EXPECT_EQ(shown.shows(parts.notificationsUnavailable), row.shows == Shows::noService);
    }
}

TEST(SetupWizardChoiceStepsView, AFailedReadShowsTheBlockAndTryAgainReadsAgain)
{
    ShownWizard shown(arriveAtChoices);
    WizardWorld& world = shown.world;
    world.answerCard(true);
    shown.settle();
    // Both reads fail here, and the page still shows a single block for them.
    world.answerStatus(false);
    world.store.answer(std::nullopt);
    shown.settle();
    const SetupWizardView& view = *shown.view;
    ASSERT_TRUE(shown.shows(view.loadFailureSlot()));
    EXPECT_FALSE(view.continueButton()->isEnabled());
    // Taken just before the click, so that exactly one more status read can be put down to Try
    // again.
    const int reads = world.statusFetches;
    view.appChoicesParts().tryAgain->click();
    EXPECT_EQ(world.statusFetches, reads + 1);
    world.answerStatus(true);
    // Recorded choices with nothing switched on: Continue is enabled all the same, since the step
    // needs a successful read and not a chosen source.
    world.store.answer(SourceSettings{true, {}});
    shown.settle();
    EXPECT_FALSE(shown.shows(view.loadFailureSlot()));
    EXPECT_TRUE(view.continueButton()->isEnabled());
}

TEST(SetupWizardChoiceStepsView, ThePrivacyStepExplainsDiscovery)
{
    // Starts at the saved step 5 with recorded settings and disk access, so the privacy page is
    // reached without going through the choices.
    ShownWizard shown([](WizardWorld& world) {
        world.signIn();
        world.save(5, 1);
        world.store.stored = recordedSettings(true);
        world.disk->granted = true;
    });
    shown.world.answerCard(true);
    shown.settle();
    ASSERT_EQ(shown.model().currentStep(), 5);
    QStringList texts;
    // Only the labels of the current page are collected; the same text on another step's page
    // would not make the test pass. The checks below need a label whose whole text matches, not a
    // part of it.
    for (const QLabel* label : shown.view->steps()->currentWidget()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("You and another Nembry user see each other only when each of you has the other's "
                               "verified contact details."));
    EXPECT_TRUE(texts.contains(QStringLiteral("A match shares how you two interact, never message content or contacts. "
                                              "Remove anyone in Settings \u2192 People; continuing turns this on.")));
    EXPECT_TRUE(shown.view->continueButton()->isEnabled());
}

} // namespace
} // namespace orvane
