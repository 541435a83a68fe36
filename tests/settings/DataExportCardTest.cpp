/*
 * Tests a card that saves the user's data as a zip file at a place they choose. A click on the
 * button goes through a fake chooser to a held download; its answer becomes a status line and, on
 * success, a reveal button backed by a fake workspace. The plain tests cover the suggested file
 * name and the sentences for a table of failures. Time zone and locale belong to the whole
 * process, so small guards change them for one test and put them back at its end.
 */
#include "settings/DataExportCard.h"
#include "settings/DataExportCardModel.h"
#include "settings/SettingsInlineStatus.h"
#include "uikit/ControlStates.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "FakeClock.h"
#include "FakeFileDialogs.h"
#include "FakeWorkspace.h"
#include "session/PipelineFixture.h"
#include "support/HeldCalls.h"

#include <QLocale>

#include <QTest>

#include <gtest/gtest.h>

#include <ctime>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

// Pins the process's zone (and restores UTC, the suite's zone) for one test.
struct PinnedZone {
    explicit PinnedZone(const char* zone)
    {
        qputenv("TZ", zone);
        // The C library keeps its own reading of TZ, so changing the variable alone need not alter
        // local time until this call.
        tzset();
    }
    ~PinnedZone()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
};

struct PinnedLocale {
    // A default-built QLocale is the current default, and members are initialised before the
    // constructor's body runs, so this holds the old locale by the time setDefault() replaces it.
    QLocale previous;
    explicit PinnedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~PinnedLocale() { QLocale::setDefault(previous); }
};

} // namespace

TEST(DataExportCardModel, TheSuggestedNameIsThePosixDateInTheSystemZone)
{
    // This locale writes numbers with Arabic-Indic digits, so a date formatted through it would
    // not come out as 2025-03-07.
    const PinnedLocale arabic{QLocale(QLocale::Arabic, QLocale::Egypt)};
    EXPECT_EQ(DataExportCardModel::exportFileName(QDateTime(QDate(2025, 3, 7), QTime(12, 0), Qt::UTC)),
              "Nembry export 2025-03-07.zip");

    // Tokyo is nine hours ahead of UTC: 22:30 on 6 March is 07:30 on 7 March there, and the name
    // must carry the local day. The check above ran before this guard, in UTC.
    const PinnedZone tokyo("Asia/Tokyo");
    EXPECT_EQ(DataExportCardModel::exportFileName(QDateTime(QDate(2025, 3, 6), QTime(22, 30), Qt::UTC)),
              "Nembry export 2025-03-07.zip");
}

TEST(DataExportCardModel, FailuresReadAsPlainSentences)
{
    // Shared by three rows: a reply that is not a zip, an engine that is offline and a timeout.
    const QString unfinished =
        "The export didn't finish and nothing was saved. If Export says you've used today's, try again tomorrow.";
    // A wait in seconds is rounded up to whole hours, with one hour as the least: 0 and 3600 give
    // 1, while 3601, 5400 and 7200 give 2. Without a wait the sentence says tomorrow. A 503 has a
    // sentence of its own, whereas a 500 passes on the server's text.
    const struct {
        RequestError error;
        QString sentence;
    } rows[] = {
        {EngineAPIError::serverError(503, "busy", std::nullopt), "Another export is running. Try again in a minute."},
        {EngineAPIError::invalidResponse("not a zip"), unfinished},
        {EngineAPIError::engineOffline(), unfinished},
        {EngineAPIError::timeout(), unfinished},
        {EngineAPIError::rateLimited(std::nullopt, std::nullopt), "You can export once a day. Try again tomorrow."},
        {EngineAPIError::rateLimited(0, std::nullopt), "You can export once a day. Try again in about 1 hour."},
        {EngineAPIError::rateLimited(3600, std::nullopt), "You can export once a day. Try again in about 1 hour."},
        {EngineAPIError::rateLimited(3601, std::nullopt), "You can export once a day. Try again in about 2 hours."},
        {EngineAPIError::rateLimited(5400, std::nullopt), "You can export once a day. Try again in about 2 hours."},
        {EngineAPIError::rateLimited(7200, std::nullopt), "You can export once a day. Try again in about 2 hours."},
        {EngineAPIError::serverError(500, "boom", std::nullopt), "Couldn't export: Server error (500): boom"},
        {EngineAPIError::validationError("bad request", std::nullopt),
         "Couldn't export: Validation error: bad request"},
        {FileHandlingError{"Disk full"}, "Couldn't export: Disk full"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DataExportCardModel::failureMessage(row.error), row.sentence) << row.sentence.toStdString();
}

namespace {

// A signed-in client (for the button's gate) and a card over held downloads, a fake chooser and workspace.
class DataExportCardTest : public PipelineFixture {
protected:
    HeldCalls<RequestOutcome<void>, QString> exports;
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    // Held by pointer so that a test can destroy the card while a download is still out. Being the
    // last member it also goes first, before the fakes it uses.
    std::unique_ptr<DataExportCard> card;

    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        // Done before the card is built, so its button starts out enabled and the tests can click
        // at once.
        client->loadAuthState();
        DataExportCardModel::Deps deps;
        deps.exportData = exports.hook();
        deps.dialogs = dialogs;
        deps.workspace = workspace;
        // The fixed date is where the 2025-03-07 in the suggested name comes from.
        deps.clock = std::make_shared<FakeClock>(QDateTime(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC));
        card = std::make_unique<DataExportCard>(*client, deps);
    }

    DataExportCardModel& model() { return card->model(); }
    void settle() { QCoreApplication::processEvents(); }
    // The answer has to be set before the click, because the chooser is asked and the download
    // started inside click(); the tests count the call without settling.
    void exportTo(const QString& path)
    {
        dialogs->answer = path;
        card->exportButton()->click();
    }
    // No status line and an empty message look the same here, so tests that care check
    // statusLine() for null.
    QString statusText() const { return card->statusLine() ? card->statusLine()->messageLabel()->text() : QString(); }
};

} // namespace

TEST_F(DataExportCardTest, AnExportRunsFromTheChooserToTheSavedLineAndTheReveal)
{
    exportTo("/tmp/out/Nembry export 2025-03-07.zip");
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_EQ(dialogs->questions.first().title, "Export my data");
    EXPECT_EQ(dialogs->questions.first().suggestedName, "Nembry export 2025-03-07.zip");
    EXPECT_EQ(dialogs->questions.first().suffix, "zip");
    ASSERT_EQ(exports.count(), 1);
    EXPECT_EQ(std::get<0>(exports.arguments(0)), "/tmp/out/Nembry export 2025-03-07.zip");
    EXPECT_TRUE(model().exporting());
    EXPECT_FALSE(card->progressRow()->isHidden());
    EXPECT_FALSE(card->exportButton()->isEnabled());
    EXPECT_EQ(shownOpacity(card->exportButton()), 0.5);

    // The completion comes from a worker thread; the state changes on the GUI thread, in a later turn.
    exports.releaseFromWorker(0, {});
    EXPECT_TRUE(model().exporting());
    settle();
    EXPECT_FALSE(model().exporting());
    EXPECT_TRUE(card->progressRow()->isHidden());
    // The line names only the file, while the reveal below gets the full path.
    EXPECT_EQ(statusText(), "Saved Nembry export 2025-03-07.zip.");
    EXPECT_FALSE(model().statusIsError());
    EXPECT_TRUE(card->exportButton()->isEnabled());
    EXPECT_EQ(shownOpacity(card->exportButton()), 1.0);
    ASSERT_NE(card->revealButton(), nullptr);
    card->revealButton()->click();
    EXPECT_EQ(workspace->revealed(), QStringList{"/tmp/out/Nembry export 2025-03-07.zip"});

    // A cancelled chooser keeps the saved line and its button.
    dialogs->answer.reset();
    card->exportButton()->click();
    // Still the first export: giving up in the chooser starts no download.
    EXPECT_EQ(exports.count(), 1);
    EXPECT_EQ(statusText(), "Saved Nembry export 2025-03-07.zip.");
    EXPECT_NE(card->revealButton(), nullptr);

    // A new export hides the old outcome until its own arrives; a failure has no reveal.
    exportTo("/tmp/out/again.zip");
    EXPECT_EQ(card->statusLine(), nullptr);
    EXPECT_EQ(card->revealButton(), nullptr);
    EXPECT_FALSE(model().saved().has_value());
    // Number 1, since the cancelled attempt made no call and used up no number.
    exports.release(1, std::unexpected(RequestError(EngineAPIError::serverError(503, "busy", std::nullopt))));
    settle();
    EXPECT_EQ(statusText(), "Another export is running. Try again in a minute.");
    EXPECT_TRUE(model().statusIsError());
    EXPECT_EQ(card->revealButton(), nullptr);
}

TEST_F(DataExportCardTest, ShowInFilesSaysWhereToLookWhenNoFileManagerAnswers)
{
    // isVisible() is only true for a widget on screen, and the last check here relies on it.
    card->show();
    exportTo("/tmp/out/Nembry export 2025-03-07.zip");
    exports.release(0, {});
    settle();
    ASSERT_NE(card->revealButton(), nullptr);
    EXPECT_EQ(card->revealButton()->text(), "Show in Files");
    workspace->succeeds = false;
    QTest::mouseClick(card->revealButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(workspace->revealed(), QStringList{"/tmp/out/Nembry export 2025-03-07.zip"});
    // Names the folder, not the file, so that the user can go there by hand.
    EXPECT_EQ(statusText(), "No file manager answered. Look in /tmp/out.");
    EXPECT_TRUE(model().statusIsError());
    ASSERT_NE(card->revealButton(), nullptr) << "the button stays for another try";
    ASSERT_NE(card->statusLine(), nullptr);
    EXPECT_TRUE(card->statusLine()->isVisible());
}

TEST_F(DataExportCardTest, TheButtonFollowsTheSignInAndAReplyAfterTheCardIsGoneIsDropped)
{
    signOut();
    client->loadAuthState();
    EXPECT_FALSE(card->exportButton()->isEnabled());
    EXPECT_EQ(shownOpacity(card->exportButton()), 0.5);
    signIn();
    client->loadAuthState();
    EXPECT_TRUE(card->exportButton()->isEnabled());

    exportTo("/tmp/out/late.zip");
    // The download is still held, so its completion will run with no card left to receive it.
    card.reset();
    exports.release(0, {});
    settle(); // nothing left to change
    // Shows that the late reply was really delivered and the test did not pass merely because
    // nothing came.
    EXPECT_EQ(exports.pending(), 0);
}
