/*
 * Checks that removing and listing folders does not follow symbolic links out of a root folder.
 * Each test gets a fresh temporary folder with a root to work in and a folder beside it, to which
 * the links point. A file in that outside folder serves as the witness: it must survive every
 * removal.
 */
#include "foundation/files/NoFollowTree.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace orvane;

namespace {

class NoFollowTreeTest : public ::testing::Test {
protected:
    // Must stay the first member: root and outside are built from it, and members are initialized
    // in the order of declaration.
    QTemporaryDir temp;
    QString root = temp.filePath(QStringLiteral("root"));
    QString outside = temp.filePath(QStringLiteral("outside"));

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/deep")));
        touch(outside + QStringLiteral("/deep/keep"));
    }
    static void touch(const QString& path)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void link(const QString& relative, const QString& target)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root + QLatin1Char('/') + relative).absolutePath()));
        ASSERT_TRUE(QFile::link(target, root + QLatin1Char('/') + relative));
    }
    bool present(const QString& relative) const
    {
        const QFileInfo info(root + QLatin1Char('/') + relative);
        // exists() follows a link and is false for a dangling one, so the link itself is asked for
        // as well.
        return info.exists() || info.isSymLink();
    }
    bool outsideIntact() const { return QFile::exists(outside + QStringLiteral("/deep/keep")); }
};

TEST_F(NoFollowTreeTest, RemovesATreeAndTheLinksInItNeverTheirTargets)
{
    touch(root + QStringLiteral("/a/b/c/file"));
    link(QStringLiteral("a/b/c/to-folder"), outside);
    link(QStringLiteral("a/b/to-file"), outside + QStringLiteral("/deep/keep"));
    // The target does not exist, so removal has to work on the link without looking at what it
    // points to.
    link(QStringLiteral("a/dangling"), outside + QStringLiteral("/nothing"));
    touch(root + QStringLiteral("/sibling"));

    EXPECT_TRUE(removeTreeNoFollow(root, QStringLiteral("a")));
    EXPECT_FALSE(present(QStringLiteral("a")));
    EXPECT_TRUE(present(QStringLiteral("sibling")));
    EXPECT_TRUE(outsideIntact());

    // Already gone counts as removed; a link at the end goes itself.
    EXPECT_TRUE(removeTreeNoFollow(root, QStringLiteral("a")));
    link(QStringLiteral("x"), outside);
    EXPECT_TRUE(removeTreeNoFollow(root, QStringLiteral("x")));
    EXPECT_FALSE(present(QStringLiteral("x")));
    EXPECT_TRUE(outsideIntact());
}

TEST_F(NoFollowTreeTest, ALinkOnTheWayDownIsRefused)
{
    link(QStringLiteral("owners"), outside);
    const auto removed = removeTreeNoFollow(root, QStringLiteral("owners/deep"));
    ASSERT_FALSE(removed);
    // Which of the two codes comes back depends on the system and on how the folder is opened, so
    // both count as a refusal.
    EXPECT_TRUE(removed.error() == ELOOP || removed.error() == ENOTDIR) << removed.error();
    EXPECT_TRUE(outsideIntact());

    // A path that climbs out of the root and an empty one, which would mean the root itself, are
    // turned down as invalid arguments.
    EXPECT_EQ(removeTreeNoFollow(root, QStringLiteral("../outside")), std::unexpected(EINVAL));
    EXPECT_EQ(removeTreeNoFollow(root, QString()), std::unexpected(EINVAL));
    EXPECT_TRUE(outsideIntact());
}

TEST_F(NoFollowTreeTest, ListingFollowsALinkOnlyWhenAsked)
{
    link(QStringLiteral("linked"), outside);
    const auto refused = listFolderEntries(root + QStringLiteral("/linked"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error() == ELOOP || refused.error() == ENOTDIR) << refused.error();
    // With the flag set, the same link is followed and the entries of its target are listed, by
    // bare name.
    EXPECT_EQ(listFolderEntries(root + QStringLiteral("/linked"), true), QStringList{QStringLiteral("deep")});
    EXPECT_EQ(listFolderEntries(root + QStringLiteral("/missing")), std::unexpected(ENOENT));
}

} // namespace
