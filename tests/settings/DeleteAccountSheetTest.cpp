#include "settings/DeleteAccountSheet.h"

#include "account/AuthManager.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsPrivacyPage.h"
#include "settings/SettingsView.h"
#include "uikit/ControlStates.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "FakeWorkspace.h"
#include "session/PipelineFixture.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

using Actions = SettingsAccountActions;
using DeletionOutcome = Actions::DeleteAccountOutcome;
using DeletionResult = DeleteAccountSheet::Result;

const QString kLink = QString::fromUtf8(DeleteAccountSheet::kLinkUnconfirmed);

// Describes a wipe that left some files behind and will be retried. The tests pass the same value
// to Actions::localCopyMessage() for the expected text, so they pin which message appears and not
// its wording.
AccountLocalWipe::Result incompleteWipe(QStringList remaining, bool keptForLiveAccount = false)
{
    AccountLocalWipe::Result wipe;
    wipe.complete = false;
    wipe.retryScheduled = true;
    wipe.remaining = std::move(remaining);
    wipe.keptForLiveAccount = keptForLiveAccount;
    return wipe;
}

// A sheet on a shown window whose deletion flows write down how they were called and hold their completions.
class DeleteAccountSheetTest : public PipelineFixture {
protected:
    // This and the account are read through the hooks when the sheet asks, so a test can change
    // them for each row before it opens the sheet.
    QString environment = QStringLiteral("prod");
    std::optional<QString> account = QStringLiteral("user-1");
    // One text per started flow, with its name and argument, such as "deleteAccount false". The
    // size doubles as the number of deletions.
    QStringList calls;
    std::vector<DeleteAccountSheet::DeleteCompletion> completions;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    QWidget window;
    // Becomes null by itself when the sheet is deleted, so the tests can ask whether it still
    // exists. The window is its parent and would delete a sheet left over at the end.
    QPointer<DeleteAccountSheet> sheet;

    DeleteAccountSheet::Deps deps()
    {
        DeleteAccountSheet::Deps d;
        d.environmentName = [this] { return environment; };
        d.signedInAccount = [this] { return account; };
        d.deleteAccount = [this](EngineClient&, AppActions*, bool unconfirmed,
                                 DeleteAccountSheet::DeleteCompletion done) {
            calls << QStringLiteral("deleteAccount ") + (unconfirmed ? "true" : "false");
            completions.push_back(std::move(done));
        };
        // A missing account is written down as "none", which keeps it apart from an empty id.
        d.disconnectLinkAndDeleteAccount = [this](EngineClient&, AppActions*, const std::optional<QString>& userID,
                                                  DeleteAccountSheet::DeleteCompletion done) {
            calls << QStringLiteral("disconnectLinkAndDeleteAccount ") + userID.value_or("none");
            completions.push_back(std::move(done));
        };
        d.workspace = workspace;
        return d;
    }

    // Makes a new sheet each time and does not remove an earlier one, so a test that opens several
    // deletes each before the next.
    void open()
    {
        window.resize(720, 560);
        window.show();
        sheet = new DeleteAccountSheet(*client, nullptr, deps(), &window);
        sheet->open();
        settle();
    }

    static void settle()
    {
        // Handling one event can post another, so a single pass might stop halfway; three turns
        // let short chains finish.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    // Adds to whatever the field already holds; a test that reuses the sheet clears the field
    // first.
    void type(const QString& text)
    {
        sheet->field()->setFocus();
        QTest::keyClicks(sheet->field(), text);
        settle();
    }

    // A disabled button ignores the click, so this starts a deletion only when the field holds the
    // word.
    void pressDeleteEverything()
    {
        QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
        settle();
    }

    // Answers the newest deletion. The completion stays in the list, so calling this twice without
    // a new deletion would run the same one again.
    void finish(const DeletionResult& result)
    {
        ASSERT_FALSE(completions.empty());
        completions.back()(result);
        settle();
    }

    QStringList lines() const
    {
        QStringList out;
        // A line with the same symbol as inlineStatusLook(true) gets "! " in front, others two
        // spaces. One string comparison then covers both the look and the text.
        for (SettingsInlineStatus* line : sheet->statusLines())
            out << (line->look().symbol == inlineStatusLook(true).symbol ? "! " : "  ") + line->messageLabel()->text();
        return out;
    }
};

} // namespace

// Spaces and tabs around the word are allowed, a newline is not, and case counts. A space inside
// the word spoils it too.
TEST(DeleteAccountSheetConfirmation, OnlyTheWordInCapitalsWithSpacesOrTabsAround)
{
    const struct {
        QString text;
        bool confirmed;
    } rows[] = {
        {"DELETE", true},   {" \tDELETE\t ", true}, {"delete", false}, {"DELETE.", false},
        {"DEL ETE", false}, {"DELETE\n", false},    {"", false},       {"Delete", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DeleteAccountSheet::isConfirmed(row.text), row.confirmed) << row.text.toStdString();
}

TEST_F(DeleteAccountSheetTest, DeleteEverythingWaitsForTheWordAndIsDrawnFaintUntilThen)
{
    open();
    EXPECT_EQ(sheet->width(), 420);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    const struct {
        QString text;
        bool enabled;
    } rows[] = {{"delete", false}, {"DELETE.", false}, {" DELETE\t", true}, {"", false}};
    for (const auto& row : rows) {
        // Without this the words would run together, since type() adds to the field, and " DELETE"
        // after "DELETE." would not be accepted.
        sheet->field()->clear();
        type(row.text);
        EXPECT_EQ(sheet->deleteButton()->isEnabled(), row.enabled) << row.text.toStdString();
        EXPECT_EQ(shownOpacity(sheet->deleteButton()), row.enabled ? 1.0 : 0.4) << row.text.toStdString();
    }
    // Before the deletion starts, Cancel is the only way out on show; Done belongs to an outcome
    // and the progress to a running deletion.
    EXPECT_TRUE(sheet->cancelButton()->isVisible());
    EXPECT_FALSE(sheet->doneButton()->isVisible());
    EXPECT_FALSE(sheet->progress()->isVisible());
}

// Return in the field only submits; Escape is Cancel while Cancel can be pressed; Done takes Return.
TEST_F(DeleteAccountSheetTest, KeysInEachState)
{
    // Stages are reached by really using the sheet: pressing the button gives deleting, a refusal
    // on top of that gives failed, and an answer that the server is still erasing gives outcome.
    enum class Stage { waiting, deleting, failed, outcome };
    enum class Key { returnInField, returnOnSheet, escape, closeRequest };
    const struct {
        const char* what;
        Stage stage;
        QString typed;
        Key key;
        // Counts the deletion that led to the stage as well. "Failed, Return with the word"
        // therefore expects 2: the refused one and the new try.
        int deletions;
        bool closed;
    } rows[] = {
        {"waiting, Return with the word", Stage::waiting, "DELETE", Key::returnInField, 1, false},
        {"waiting, Return without it", Stage::waiting, "delete", Key::returnInField, 0, false},
        {"waiting, Return elsewhere", Stage::waiting, "DELETE", Key::returnOnSheet, 0, false},
        {"waiting, Escape", Stage::waiting, "", Key::escape, 0, true},
        {"deleting, Escape", Stage::deleting, "DELETE", Key::escape, 1, false},
        {"deleting, Return", Stage::deleting, "DELETE", Key::returnOnSheet, 1, false},
        {"deleting, close", Stage::deleting, "DELETE", Key::closeRequest, 1, false},
        {"failed, Return with the word", Stage::failed, "DELETE", Key::returnInField, 2, false},
        {"failed, Escape", Stage::failed, "DELETE", Key::escape, 1, true},
        {"outcome, Return", Stage::outcome, "DELETE", Key::returnOnSheet, 1, true},
        {"outcome, Escape", Stage::outcome, "DELETE", Key::escape, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The fixture lives through the whole table, so calls left from the row before would add
        // to this row's count.
        calls.clear();
        completions.clear();
        open();
        type(row.typed);
        if (row.stage != Stage::waiting)
            pressDeleteEverything();
        if (row.stage == Stage::failed)
            finish(std::unexpected(Actions::DeleteError(Actions::DeleteError::serverRefused)));
        // This outcome keeps the sheet open. A deletion with nothing left to report closes it by
        // itself, and there would be nothing to send the key to.
        if (row.stage == Stage::outcome)
            finish(DeletionOutcome{DeletionOutcome::ErasingOnServer{false}});
        if (row.stage == Stage::deleting) {
            EXPECT_FALSE(sheet->field()->isEnabled());
            EXPECT_FALSE(sheet->cancelButton()->isEnabled());
            EXPECT_TRUE(sheet->progress()->isVisible());
        }

        switch (row.key) {
        case Key::returnInField:
            sheet->field()->setFocus();
            QTest::keyClick(sheet->field(), Qt::Key_Return);
            break;
        case Key::returnOnSheet:
            // Return in the field submits, which is a different case. The key goes to the focused
            // widget only if that is not the field, and otherwise to the sheet itself.
            QTest::keyClick(sheet->focusWidget() && sheet->focusWidget() != sheet->field() ? sheet->focusWidget()
                                                                                           : sheet.data(),
                            Qt::Key_Return);
            break;
        case Key::escape:
            QTest::keyClick(sheet.data(), Qt::Key_Escape);
            break;
        case Key::closeRequest:
            // Asks to close as the window's own close button would, so the sheet has the chance to
            // refuse; during a deletion it must stay.
            sheet->close();
            break;
        }
        settle();
        EXPECT_EQ(calls.size(), row.deletions);
        // A closed sheet is hidden but has to exist still, because the next check reads it.
        ASSERT_TRUE(sheet);
        EXPECT_EQ(!sheet->isVisible(), row.closed);
        delete sheet.data();
    }
}

TEST_F(DeleteAccountSheetTest, TheGraphEnvironmentDeletesWithoutTheLinkStep)
{
    // The name must match exactly: "graphs" takes the ordinary route with the Link step. A missing
    // account does not stop that route either; it is passed on as missing.
    const struct {
        QString environment;
        std::optional<QString> account;
        QString call;
    } rows[] = {
        {"graph", "user-1", "deleteAccount false"},
        {"prod", "user-1", "disconnectLinkAndDeleteAccount user-1"},
        {"graphs", std::nullopt, "disconnectLinkAndDeleteAccount none"},
    };
    for (const auto& row : rows) {
        environment = row.environment;
        account = row.account;
        calls.clear();
        open();
        type("DELETE");
        pressDeleteEverything();
        EXPECT_EQ(calls, QStringList{row.call});
        EXPECT_TRUE(sheet->state().deleting);
        // A second press while it runs starts nothing.
        sheet->startDeletion();
        // Called directly, as the disabled button would swallow a click before the sheet's own
        // check was reached. That check has to keep a second deletion from starting.
        sheet->submit();
        EXPECT_EQ(calls.size(), 1);
        finish(std::unexpected(Actions::DeleteError(Actions::DeleteError::serverRefused)));
        delete sheet.data();
    }
}

TEST_F(DeleteAccountSheetTest, OutcomesBecomeTheirLinesInOrder)
{
    // The same two paths serve both wipes below, which differ only in whether the files were kept
    // for a live account.
    const QStringList kept = {"/home/pia/.orvane/token.json", "/home/pia/.local/share/Orvane/owners/u1"};
    const AccountLocalWipe::Result live = incompleteWipe(kept, true);
    const AccountLocalWipe::Result files = incompleteWipe(kept);
    // No file is listed as left behind, only that the agent may still write. There is a message to
    // show but nothing to reveal.
    const AccountLocalWipe::Result agentOnly = [] {
        AccountLocalWipe::Result wipe;
        wipe.agentMayWrite = true;
        return wipe;
    }();
    const QString refused = Actions::DeleteError(Actions::DeleteError::serverRefused).description();
    const struct {
        const char* what;
        // The first flag of Closed adds the Link line and the second the finishing line; the flag
        // of ErasingOnServer adds the Link line. A Closed with both flags off is the one result
        // that closes the sheet.
        DeletionResult result;
        bool closes;
        // The order is fixed: first the state on the server, then the Link line, then what is left
        // on this computer.
        QStringList lines;
        // The button appears when the wipe lists remaining files, so the row where only the agent
        // is unconfirmed has none.
        bool reveal;
    } rows[] = {
        {"deleted everywhere", DeletionOutcome{DeletionOutcome::Closed{false, false}}, true, {}, false},
        {"deleted, Link unconfirmed",
         DeletionOutcome{DeletionOutcome::Closed{true, false}},
         false,
         {"! " + kLink},
         false},
        {"finishing",
         DeletionOutcome{DeletionOutcome::Closed{false, true}},
         false,
         {"  " + DeleteAccountSheet::finishingSentence(false)},
         false},
        {"finishing, Link unconfirmed",
         DeletionOutcome{DeletionOutcome::Closed{true, true}},
         false,
         {"  " + DeleteAccountSheet::finishingSentence(false), "! " + kLink},
         false},
        {"erasing, all cleared",
         DeletionOutcome{DeletionOutcome::ErasingOnServer{false}},
         false,
         {"  " + DeleteAccountSheet::erasingSentence(false)},
         false},
        {"erasing, Link unconfirmed",
         DeletionOutcome{DeletionOutcome::ErasingOnServer{true}},
         false,
         {"  " + DeleteAccountSheet::erasingSentence(false), "! " + kLink},
         false},
        {"kept for the account signed in again",
         DeletionOutcome{DeletionOutcome::LocalCopyIncomplete{false, live, false, false}},
         false,
         {"! " + Actions::localCopyMessage(false, live)},
         true},
        {"not confirmed, Link unconfirmed, files kept",
         DeletionOutcome{DeletionOutcome::LocalCopyIncomplete{false, files, true, false}},
         false,
         {"  " + DeleteAccountSheet::finishingSentence(true), "! " + kLink,
          "! " + Actions::localCopyMessage(false, files)},
         true},
        {"erasing, agent unconfirmed",
         DeletionOutcome{DeletionOutcome::LocalCopyIncomplete{false, agentOnly, false, true}},
         false,
         {"  " + DeleteAccountSheet::erasingSentence(true), "! " + Actions::localCopyMessage(false, agentOnly)},
         false},
        {"deleted, files kept",
         DeletionOutcome{DeletionOutcome::LocalCopyIncomplete{true, files, false, false}},
         false,
         {"! " + Actions::localCopyMessage(true, files)},
         true},
        {"refused",
         std::unexpected(Actions::DeleteError(Actions::DeleteError::serverRefused)),
         false,
         {"! " + refused},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // finish() answers the last completion, so clearing here makes sure it is the one from
        // this row.
        completions.clear();
        open();
        type("DELETE");
        pressDeleteEverything();
        finish(row.result);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(!sheet->isVisible(), row.closes);
        EXPECT_EQ(lines(), row.lines);
        EXPECT_EQ(sheet->revealButton() != nullptr, row.reveal);
        // A refusal is not an outcome, because the user can try again. Nor is the result that
        // closes the sheet, because there is no one left to tell.
        const bool outcome = row.result && !row.closes;
        EXPECT_EQ(sheet->hasOutcome(), outcome);
        EXPECT_EQ(sheet->doneButton()->isVisible(), outcome && !row.closes);
        if (!row.closes) {
            // Only "Done" once there is an outcome; after a failure the form is usable again.
            EXPECT_EQ(sheet->field()->isEnabled(), !outcome);
            EXPECT_EQ(sheet->deleteButton()->isVisible(), !outcome);
            EXPECT_EQ(sheet->cancelButton()->isVisible(), !outcome);
            if (!outcome) {
                // The word is still in the field after a refusal, so a new try needs no typing.
                EXPECT_TRUE(sheet->deleteButton()->isEnabled());
                EXPECT_TRUE(sheet->cancelButton()->isEnabled());
            }
        }
        delete sheet.data();
    }
    // The sentences of the two server states, with and without a complete local wipe.
    EXPECT_TRUE(DeleteAccountSheet::finishingSentence(true).startsWith(
        "The server didn't confirm in time, so this computer was signed out. Deletion normally"));
    // With false, for a complete wipe, the sentence may say the computer was cleared; the form
    // above, with true, says only that it was signed out.
    EXPECT_TRUE(DeleteAccountSheet::erasingSentence(false).startsWith(
        "Your account is closed and this computer was signed out and cleared. The server is still erasing"));
}

TEST_F(DeleteAccountSheetTest, ShowInFilesRevealsEveryKeptFileInOneCall)
{
    // The paths lie in different folders, so revealing just the first would not show the user the
    // rest.
    const QStringList kept = {"/home/pia/.orvane/token.json", "/home/pia/.local/share/Orvane/owners/u1",
                              "/home/pia/.orvane/otp_offers"};
    open();
    type("DELETE");
    pressDeleteEverything();
    finish(DeletionOutcome{DeletionOutcome::LocalCopyIncomplete{true, incompleteWipe(kept), false, false}});
    ASSERT_NE(sheet->revealButton(), nullptr);
    EXPECT_EQ(sheet->revealButton()->text(), "Show in Files");
    QTest::mouseClick(sheet->revealButton(), Qt::LeftButton);
    // One entry holding the whole list, in its original order, means one call for the three paths.
    EXPECT_EQ(workspace->revealedTogether(), QList<QStringList>{kept});
    // The call for a single path must stay unused, or a file would be revealed twice.
    EXPECT_TRUE(workspace->revealed().isEmpty());
    EXPECT_TRUE(sheet->isVisible()) << "revealing keeps the sheet";
}

TEST_F(DeleteAccountSheetTest, ThePrivacyPagesDeleteAccountOpensTheSheet)
{
    signIn();
    client->loadAuthState();
    AuthManager auth([](auto) {});
    auto* layout = new QVBoxLayout(&window);
    // The page comes from the same function that builds it for the settings view, so the sheet it
    // opens does not use the fixture's deps(). For that reason the test only cancels and never
    // starts a deletion.
    QWidget* page = SettingsView::makeLivePage(SettingsPage::privacy, *client, nullptr, auth);
    layout->addWidget(page);
    window.resize(720, 900);
    window.show();
    settle();
    auto* privacy = qobject_cast<SettingsPrivacyPage*>(page);
    ASSERT_NE(privacy, nullptr);
    // The sign-in at the top is needed for this; with the button off, the click below would open
    // nothing.
    ASSERT_TRUE(privacy->deleteButton()->isEnabled());

    QTest::mouseClick(privacy->deleteButton(), Qt::LeftButton);
    settle();
    // A guarded pointer, because the end of the test asks whether the sheet has been deleted.
    QPointer<DeleteAccountSheet> shown = window.findChild<DeleteAccountSheet*>();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    // The sheet hangs on the whole window and not on the page, so being window-modal it blocks
    // everything around the page too.
    EXPECT_EQ(shown->parentWidget(), &window);
    EXPECT_EQ(shown->windowModality(), Qt::WindowModal);

    // Cancel closes it and it goes.
    QTest::mouseClick(shown->cancelButton(), Qt::LeftButton);
    // Deferred deletes are not run by processEvents() here, so they are sent by hand; otherwise
    // the sheet would be hidden but still there at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown);
}
