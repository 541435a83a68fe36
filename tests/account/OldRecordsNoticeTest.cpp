/*
 * Checks how leftover record files are found, deleted and reported to the user, using real files
 * in a temporary folder. The static functions list files by exact name and file type, and delete
 * only paths that still qualify at that moment. A notice object is handed such a list, compares
 * its names with those the user chose to keep, and decides whether to show itself or a failure
 * line. Its stored names live in in-memory defaults, and its unlink step can be told to refuse
 * chosen paths. The last test puts the view on top, with scripted answers to its confirmation
 * alert.
 */
#include "account/OldRecordsNotice.h"
#include "account/OldRecordsNoticeView.h"
#include "foundation/defaults/Defaults.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "FakeAlertPresenter.h"
#include "QtPrinters.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Sixteen digits four times give the 64 lowercase hex digits a record name needs.
const QString kHex = QStringLiteral("0123456789abcdef").repeated(4);

// Needs n from 0 to 15: 16 would add two digits and give 65. Names sort in the order of n, which
// the expected lists rely on.
QString sealed(int n)
{
    // 64 hex digits that differ in their first one.
    return kHex.left(63).prepend(QString::number(n, 16)) + QStringLiteral(".sealed");
}

class OldRecordsFolder : public ::testing::Test {
protected:
    // Comes first because the paths below are built from it; its destructor removes the folder
    // with everything a test left inside.
    QTemporaryDir temp;
    QString config = temp.filePath(QStringLiteral("config"));
    QString quarantine = config + QStringLiteral("/unowned-queue-quarantine");
    QString legacy = config + QStringLiteral("/offline_queue.json");

    // Creates the config folder on the way, but not the legacy file, which tests add when they
    // need it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(quarantine)); }

    static void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sealed");
    }
    // ASSERT macros need a function returning void, so the checks sit in touch and this one can
    // return the path.
    QString record(const QString& name)
    {
        const QString path = quarantine + QLatin1Char('/') + name;
        touch(path);
        return path;
    }
    // Builds the path without creating anything, for links, folders and expected values.
    QString in(const QString& name) const { return quarantine + QLatin1Char('/') + name; }
};

TEST_F(OldRecordsFolder, ListsOnlyRegularFilesNamedExactlyLikeRecordsSortedThenTheLegacyFile)
{
    // A record name is 64 lowercase hex digits and .sealed, optionally followed by a dot and
    // exactly eight characters. So a1b2_c3d passes, while seven, nine or uppercase characters
    // fail. The rows to be listed must stand in name order, since their order becomes the expected
    // one.
    const struct {
        QString name;
        bool listed;
    } rows[] = {
        {kHex + ".sealed", true},
        {kHex + ".sealed.a1b2_c3d", true},
        {kHex.left(63) + ".sealed", false},
        {kHex + "0.sealed", false},
        {kHex.left(63) + "A.sealed", false},
        {kHex + ".sealed.abcdefg", false},
        {kHex + ".sealed.abcdefghi", false},
        {kHex + ".sealed.ABCDEFGH", false},
        {kHex + ".sealed.abcdefgh.bak", false},
        {kHex + ".sealed.json", false},
        {"x" + kHex + ".sealed", false},
        {kHex + ".sealedx", false},
    };
    QStringList all;
    QStringList listed;
    for (const auto& row : rows) {
        all.append(record(row.name));
        if (row.listed)
            listed.append(in(row.name));
    }
    // A link to a record and a folder with a record's name are not records.
    ASSERT_TRUE(QFile::link(in(kHex + ".sealed"), in(sealed(1))));
    ASSERT_TRUE(QDir().mkpath(in(sealed(2))));
    touch(legacy);
    // Created after the others, listed before them by name.
    all.append(record(sealed(0)));
    // The name of sealed(0) starts with 00 and kHex with 01, so it sorts first.
    listed.prepend(in(sealed(0)));

    EXPECT_EQ(OldRecordsNotice::quarantinedFiles(config), listed + QStringList{legacy});

    // Only the listed ones go, even when every file is asked for.
    const QStringList asked = all + QStringList{in(sealed(1)), in(sealed(2))};
    // The result holds the paths left in place, in the order asked, so removing the listed ones
    // from a copy gives the expected value.
    QStringList notRemoved = asked;
    for (const QString& path : listed)
        notRemoved.removeOne(path);
    EXPECT_EQ(OldRecordsNotice::deleteRecords(asked, config), notRemoved);
    // The link's target has just been deleted, yet its type is still found, so fileType looks at
    // the entry itself and does not follow it.
    for (const QString& path : notRemoved)
        EXPECT_TRUE(OldRecordsNotice::fileType(path)) << path.toStdString();
    EXPECT_EQ(OldRecordsNotice::quarantinedFiles(config), QStringList{legacy});
}

TEST_F(OldRecordsFolder, AQuarantineFolderThatIsALinkListsNothing)
{
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The linked folder holds a properly named record, so an empty listing can only come from
    // refusing the link.
    touch(elsewhere + QLatin1Char('/') + sealed(0));
    // The real folder has to go first, because QFile::link fails when the link's name is taken.
    ASSERT_TRUE(QDir(quarantine).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, quarantine));
    EXPECT_EQ(OldRecordsNotice::fileType(quarantine), FileType::symbolicLink);
    EXPECT_EQ(OldRecordsNotice::quarantinedFiles(config), QStringList{});

    // The legacy file is still looked at, and only as a regular file.
    ASSERT_TRUE(QFile::link(elsewhere + QLatin1Char('/') + sealed(0), legacy));
    EXPECT_EQ(OldRecordsNotice::quarantinedFiles(config), QStringList{});
    // Removes the link and leaves its target, which frees the name for a regular file.
    ASSERT_TRUE(QFile::remove(legacy));
    touch(legacy);
    EXPECT_EQ(OldRecordsNotice::quarantinedFiles(config), QStringList{legacy});
}

TEST_F(OldRecordsFolder, AnEntrySwappedForALinkAfterListingIsNeitherRemovedNorFollowed)
{
    const QString kept = record(sealed(0));
    const QString swapped = record(sealed(1));
    // Taken before the swap, so the deletion below works from an outdated list and must check each
    // entry again.
    const QStringList listing = OldRecordsNotice::quarantinedFiles(config);
    ASSERT_EQ(listing, (QStringList{kept, swapped}));

    const QString target = temp.filePath(QStringLiteral("precious"));
    touch(target);
    ASSERT_TRUE(QFile::remove(swapped));
    ASSERT_TRUE(QFile::link(target, swapped));

    // The link is reported as not removed and stays where it is, and the file it points to is
    // untouched.
    EXPECT_EQ(OldRecordsNotice::deleteRecords(listing, config), QStringList{swapped});
    EXPECT_FALSE(OldRecordsNotice::fileType(kept));
    EXPECT_EQ(OldRecordsNotice::fileType(swapped), FileType::symbolicLink);
    EXPECT_EQ(OldRecordsNotice::fileType(target), FileType::regular);
}

TEST(OldRecordsNamesTest, ContainsOldRecordsByNameAndParentFolderOnly)
{
    // Nothing exists at this path, so the answer has to come from the text alone. One matching
    // path among several is enough, and the legacy name counts in whatever folder it stands.
    const QString record = QStringLiteral("/nowhere/unowned-queue-quarantine/") + kHex + ".sealed";
    const struct {
        const char* name;
        QStringList paths;
        bool expected;
    } rows[] = {
        {"a record in the quarantine folder", {"/x/token.json", record}, true},
        {"a record's name in another folder", {"/nowhere/other/" + kHex + ".sealed"}, false},
        {"another name in the quarantine folder", {"/nowhere/unowned-queue-quarantine/notes.txt"}, false},
        {"the legacy file anywhere", {"/somewhere/else/offline_queue.json"}, true},
        {"nothing", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OldRecordsNotice::containsOldRecords(row.paths), row.expected);
    }
}

class OldRecordsNoticeTest : public OldRecordsFolder {
protected:
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    // Paths put here make the injected unlink report failure and leave the file, which plays a
    // partial deletion.
    QSet<QString> refused;
    OldRecordsNotice notice{OldRecordsNotice::Dependencies{
        defaults,
        [this] { return config; },
        [this](const QString& path) { return !refused.contains(path) && OldRecordsNotice::unlinkEntry(path); },
    }};

    // Hands the notice the current folder contents; a file created by a test counts only after
    // this call.
    void relist() { notice.setItems(OldRecordsNotice::quarantinedFiles(config)); }
    // The marker keeps a missing entry apart from an empty one, which is what a deletion leaves
    // behind.
    QString keptValue() const { return defaults->stringValue("keptOldRecordsNotice").value_or("<absent>"); }
};

TEST_F(OldRecordsNoticeTest, KeepHidesTheNoticeUntilANewFileAppears)
{
    relist();
    EXPECT_FALSE(notice.isShown());

    for (int i = 0; i < 3; ++i)
        record(sealed(i));
    relist();
    EXPECT_TRUE(notice.isShown());
    notice.keep();
    EXPECT_FALSE(notice.isShown());
    // Bare file names are stored, joined with a bar, without their folder.
    EXPECT_EQ(keptValue(), sealed(0) + "|" + sealed(1) + "|" + sealed(2));

    record(sealed(3));
    relist();
    EXPECT_EQ(notice.items().size(), 4);
    // One name outside the kept three is enough to show the notice again, and it then covers all
    // four files.
    EXPECT_TRUE(notice.isShown());
    notice.keep();
    EXPECT_FALSE(notice.isShown());

    // The wipe after a deletion drops the kept names; the notice comes back at once.
    QSignalSpy changed(&notice, &OldRecordsNotice::changed);
    defaults->remove("keptOldRecordsNotice");
    // The notice reacts to the change in defaults by itself, without a new list, and signals once.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(notice.isShown());
}

TEST_F(OldRecordsNoticeTest, APartialDeleteShowsTheFailureLineUntilKept)
{
    for (int i = 0; i < 3; ++i)
        record(sealed(i));
    relist();
    refused.insert(in(sealed(1)));

    notice.deleteConfirmed();
    // After deleting, the notice holds what is still there, and it remembers that name as the one
    // the failure belongs to.
    EXPECT_EQ(notice.items(), QStringList{in(sealed(1))});
    EXPECT_EQ(notice.failedFor(), sealed(1));
    EXPECT_TRUE(notice.isShown());
    EXPECT_TRUE(notice.showsFailureLine());
    EXPECT_EQ(keptValue(), "");

    // Another file turning up makes the failure line stale.
    record(sealed(4));
    relist();
    EXPECT_FALSE(notice.showsFailureLine());
    // The remembered failure was not cleared, only unmatched: with sealed(1) and sealed(4) the
    // names differ, and with sealed(1) alone they agree again.
    notice.setItems({in(sealed(1))});
    EXPECT_TRUE(notice.showsFailureLine());

    notice.keep();
    EXPECT_FALSE(notice.failedFor());
    EXPECT_FALSE(notice.isShown());
    EXPECT_FALSE(notice.showsFailureLine());
}

TEST_F(OldRecordsNoticeTest, ACompleteDeleteHidesTheNoticeAndForgetsTheKeptNames)
{
    record(sealed(0));
    relist();
    notice.keep();
    record(sealed(1));
    touch(legacy);
    // The list now mixes a kept record, a new one and the legacy file; the deletion takes all
    // three, the kept one included.
    relist();
    ASSERT_TRUE(notice.isShown());

    notice.deleteConfirmed();
    EXPECT_EQ(notice.items(), QStringList{});
    EXPECT_FALSE(notice.failedFor());
    EXPECT_FALSE(notice.isShown());
    EXPECT_EQ(keptValue(), "");
    EXPECT_EQ(OldRecordsNotice::quarantinedFiles(config), QStringList{});
}

TEST_F(OldRecordsNoticeTest, TheViewAsksBeforeDeletingAndShowsTheFreshList)
{
    FakeAlertPresenter::Installed alerts;
    // One answer per alert, in order: button 0 cancels the first, and the delete button confirms
    // the second.
    alerts.fake->answers = {0, OldRecordsNoticeView::kConfirmDeleteButton};
    record(sealed(0));
    record(sealed(1));
    relist();

    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // The layout gives the view to host, which deletes it at the end of the test, before the
    // fixture's notice goes.
    auto* view = new OldRecordsNoticeView(&notice);
    layout->addWidget(view);
    host.resize(420, 200);
    host.show();
    ASSERT_TRUE(view->isVisible());
    EXPECT_FALSE(view->failureLabel()->isVisible());

    view->deleteButton()->click(); // Cancel
    EXPECT_EQ(notice.items().size(), 2);
    EXPECT_FALSE(notice.confirming());

    view->deleteButton()->click(); // Delete
    // Guards the index below, and shows that the cancelled attempt asked as well.
    ASSERT_EQ(alerts.fake->shown.size(), 2);
    const Alert& alert = alerts.fake->shown.at(1);
    EXPECT_EQ(alert.messageText, QStringLiteral("Delete these records?"));
    EXPECT_EQ(alert.informativeText, QStringLiteral("This can’t be undone."));
    EXPECT_EQ(alert.buttons, (QStringList{"Cancel", "Delete"}));
    EXPECT_EQ(alert.cancelButton, 0);
    EXPECT_EQ(alert.destructiveButton, 1);

    // The list is already empty when the click returns, but the view hides later through the event
    // loop, hence the wait at the end.
    EXPECT_EQ(notice.items(), QStringList{});
    EXPECT_FALSE(notice.confirming());
    EXPECT_TRUE(waitUntil([&] { return !view->isVisible(); }));
}

} // namespace
} // namespace orvane
