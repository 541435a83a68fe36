#include "platform/SystemTimeZoneWatcher.h"

#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// The zone a "localtime" link in `folder` names, read as the system reads its own.
QString linkedZone(const QString& folder)
{
    const QString target = QFile::symLinkTarget(QDir(folder).filePath(QStringLiteral("localtime")));
    const qsizetype at = target.indexOf(QStringLiteral("zoneinfo/"));
    return at < 0 ? QString() : target.mid(at + 9);
}

// Points `folder`/localtime at a zone the way timedatectl does: a new link renamed over the old one.
bool relink(const QString& folder, const QString& zone)
{
    const QDir dir(folder);
    const QString temporary = dir.filePath(QStringLiteral(".localtime.new"));
    QFile::remove(temporary);
    return QFile::link(QStringLiteral("/usr/share/zoneinfo/") + zone, temporary)
           && std::rename(QFile::encodeName(temporary).constData(),
                          QFile::encodeName(dir.filePath("localtime")).constData())
                  == 0;
}

} // namespace

TEST(SystemTimeZoneWatcher, ALinkReplacedByARenameIsOneChangeAndOtherFilesAreNone)
{
    QTemporaryDir etc;
    ASSERT_TRUE(relink(etc.path(), QStringLiteral("Europe/Lisbon")));
    const QString folder = etc.path();
    auto watcher = SystemTimeZoneWatcher::live(folder, [folder] { return linkedZone(folder); });
    QStringList seen;
    QObject::connect(watcher.get(), &SystemTimeZoneWatcher::changed, [&] { seen << linkedZone(folder); });

    ASSERT_TRUE(relink(folder, QStringLiteral("Asia/Tokyo")));
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    QFile other(etc.filePath(QStringLiteral("hostname")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("box\n");
    other.close();
    // The same zone again changes nothing either.
    ASSERT_TRUE(relink(folder, QStringLiteral("Asia/Tokyo")));
    ASSERT_TRUE(relink(folder, QStringLiteral("Europe/Lisbon")));
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Asia/Tokyo"), QStringLiteral("Europe/Lisbon")}));
}

// The tz database's other names for UTC are sent and shown as "UTC"; every other zone as it is.
TEST(SystemTimeZoneWatcher, UtcAliasesAreNamedUtc)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Etc/UTC", "UTC"},
        {"Etc/Universal", "UTC"},
        {"Zulu", "UTC"},
        {"UTC", "UTC"},
        {"Etc/GMT", "Etc/GMT"},
        {"US/Eastern", "US/Eastern"},
        {"Europe/Berlin", "Europe/Berlin"},
        {"", ""},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(SystemTimeZoneWatcher::normalizedZoneID(QString::fromUtf8(id)), QString::fromUtf8(expected)) << id;
}
