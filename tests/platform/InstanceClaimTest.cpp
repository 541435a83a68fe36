#include "platform/InstanceClaim.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// flock locks belong to one open file, so two claims in one process contend as two processes would.
TEST(InstanceClaim, TheFirstClaimHoldsUntilItEndsAndOthersReadItsPid)
{
    QTemporaryDir folder;
    const QString path = InstanceClaim::pathFor(folder.path(), QStringLiteral("com.orvane.app"), "/home/ann");

    auto first = std::make_unique<InstanceClaim>(path);
    const auto taken = first->claim(4242);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->ours);
    EXPECT_EQ(contents(path), "4242\n");
    // Asking again keeps the claim.
    EXPECT_TRUE(first->claim(4242)->ours);

    InstanceClaim second(path);
    const auto refused = second.claim(5000);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ours);
    EXPECT_EQ(refused->holder, 4242);
    EXPECT_FALSE(second.held());

    // The holder's end frees the claim; the next holder writes its own pid over the old one.
    first.reset();
    const auto next = second.claim(5000);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->ours);
    EXPECT_EQ(contents(path), "5000\n");
}

TEST(InstanceClaim, AChildStartedByTheHolderDoesNotKeepTheClaim)
{
    QTemporaryDir folder;
    const QString path = InstanceClaim::pathFor(folder.path(), QStringLiteral("com.orvane.app"), "/home/ann");
    auto holder = std::make_unique<InstanceClaim>(path);
    ASSERT_TRUE(holder->claim(4242)->ours);

    // A child that outlives the holder, as the agent does: it has run exec, so the lock went with it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::execl("/bin/sh", "sh", "-c", "echo > /dev/fd/$0; sleep 5", std::to_string(ready[1]).c_str(), nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    holder.reset();
    InstanceClaim next(path);
    const auto taken = next.claim(5000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->ours);
}

TEST(InstanceClaim, EachIdentifierAndHomeHasItsOwnClaimAndAnUnwritableFolderHasNone)
{
    const QString a = InstanceClaim::pathFor(QStringLiteral("/run/x"), QStringLiteral("com.orvane.app"), "/home/ann");
    EXPECT_EQ(a, InstanceClaim::pathFor(QStringLiteral("/run/x"), QStringLiteral("com.orvane.app"), "/home/ann"));
    EXPECT_NE(a, InstanceClaim::pathFor(QStringLiteral("/run/x"), QStringLiteral("com.orvane.app"), "/home/bob"));
    EXPECT_NE(a, InstanceClaim::pathFor(QStringLiteral("/run/x"), QStringLiteral("com.orvane.qa"), "/home/ann"));
    EXPECT_TRUE(a.startsWith(QLatin1String("/run/x/claim-")));

    InstanceClaim nowhere(QStringLiteral("/nonexistent-folder/claim.lock"));
    EXPECT_FALSE(nowhere.claim(4242).has_value());
}

} // namespace
} // namespace orvane
