#include "platform/gui/FileDialogs.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;

// The save dialog opens in the downloads folder, or in the home folder when there is none.
TEST(FileDialogs, SaveStartsInDownloadsWhenItExists)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString downloads = home.filePath(QStringLiteral("Downloads"));
    EXPECT_EQ(FileDialogs::saveStartFolder(downloads, home.path()), home.path()) << "not created yet";
    EXPECT_EQ(FileDialogs::saveStartFolder(QString(), home.path()), home.path());
    ASSERT_TRUE(QDir().mkpath(downloads));
    EXPECT_EQ(FileDialogs::saveStartFolder(downloads, home.path()), downloads);
}
