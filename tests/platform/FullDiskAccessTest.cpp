/*
 * Runs the protected-store probe over a table of throwaway home folders, then checks that the
 * Linux gate reports access whatever home it is given.
 */
#include "platform/FullDiskAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The probe of a guarded system, on fake home folders.
TEST(FullDiskAccess, TheStoreProbeFindsAnyReadableStore)
{
    // Paths are relative to the home; `files` become empty files and `folders` become directories,
    // so a directory named TCC.db must not count as a store.
    const struct {
        const char* name;
        QStringList files;
        QStringList folders;
        bool granted;
    } cases[] = {
        {"nothing there", {}, {}, false},
        {"unrelated folders", {}, {QStringLiteral("Library/Caches"), QStringLiteral("Documents")}, false},
        {"only Safari's history", {QStringLiteral("Library/Safari/History.db")}, {}, true},
        {"only the Messages database", {QStringLiteral("Library/Messages/chat.db")}, {}, true},
        {"only the privacy database", {QStringLiteral("Library/Application Support/com.apple.TCC/TCC.db")}, {}, true},
        {"only a Mail folder", {}, {QStringLiteral("Library/Mail")}, true},
        {"a folder where the history file goes",
         {},
         {QStringLiteral("Library/Application Support/com.apple.TCC/TCC.db")},
         false},
    };
    for (const auto& c : cases) {
        // A fresh home for each row keeps one row's stores from granting the next.
        QTemporaryDir home;
        for (const QString& folder : c.folders)
            ASSERT_TRUE(QDir(home.path()).mkpath(folder));
        for (const QString& file : c.files) {
            // Opening a file creates no parent folders, so Library/Safari must exist before
            // History.db.
            ASSERT_TRUE(QDir(home.path()).mkpath(QFileInfo(file).path()));
            QFile f(home.filePath(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(FullDiskAccess::probeProtectedStores(home.path()), c.granted) << c.name;
    }
}

TEST(FullDiskAccess, LinuxHasNoGate)
{
    QTemporaryDir empty;
    // The probe answers false for an empty home, so true here can't come from finding a store.
    EXPECT_TRUE(FullDiskAccess::live()->isGranted(empty.path()));
    EXPECT_TRUE(FullDiskAccess::current()->isGranted(QStringLiteral("/nonexistent")));
}

} // namespace
} // namespace orvane
