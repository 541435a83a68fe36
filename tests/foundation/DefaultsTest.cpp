/*
 * Exercises the settings store in its two forms, a JSON file on disk and a store held in memory.
 * The file tests share a fixture with a fresh temporary folder; they write through one store and
 * then open another on the same path, so that what they check has really been through the disk.
 * Damaged files, blocked folders and read-only folders show what is salvaged, what stays in memory
 * and when a failed save is tried again. The in-memory tests cover typed reads and the change
 * signal, which need no file.
 */
#include "foundation/defaults/Defaults.h"

#include "FileMode.h"
#include "ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace orvane;

namespace {

// SetUp only works out the paths. The two folder levels below tmp do not exist yet, so the first
// save has to create them, and a test that writes the file by hand must call mkpath first.
class DefaultsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running with a path that leads nowhere.
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.path() + QStringLiteral("/config/Orvane");
        path = folder + QStringLiteral("/defaults.json");
    }
    QTemporaryDir tmp;
    QString folder;
    QString path;
};

// 2^53 + 1 = 9,007,199,254,740,993 is the first positive whole number a double cannot hold. Passed
// through a double it would come back one lower, so it shows whether integers stay integers.
constexpr qint64 kBeyondDouble = (qint64(1) << 53) + 1;

TEST_F(DefaultsFileTest, ValuesKeepTheirTypesThroughSaveAndReload)
{
    const QJsonArray mixed{QJsonValue(qint64(42)), QStringLiteral("x")};
    const QJsonObject dictionary{{QStringLiteral("a"), QJsonArray{1, 2}}, {QStringLiteral("b"), QJsonArray{}}};
    // The length is given because the first byte is zero and would otherwise end the text at once:
    // three bytes plus the six of " bytes" make 9.
    const QByteArray blob("\x00\xff\x10 bytes", 9);
    {
        // The store is destroyed at the end of this block, before the file's mode and content are
        // checked.
        auto store = Defaults::file(path);
        store->setBool(QStringLiteral("flag"), false);
        store->setInteger(QStringLiteral("big"), kBeyondDouble);
        store->setDouble(QStringLiteral("ratio"), 2.5);
        store->setString(QStringLiteral("name"), QStringLiteral("Nembry ✓"));
        store->set(QStringLiteral("mixed"), mixed);
        store->set(QStringLiteral("dictionary"), dictionary);
        store->setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")});
        store->setData(QStringLiteral("blob"), blob);
    }
    // Settings are private to their owner: no other account may read the file or list the folder,
    // whichever the store had to create.
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(folder), 0700);

    auto reloaded = Defaults::file(path);
    EXPECT_EQ(reloaded->boolValue(QStringLiteral("flag")), false);
    EXPECT_EQ(reloaded->integerValue(QStringLiteral("big")), kBeyondDouble);
    EXPECT_EQ(reloaded->doubleValue(QStringLiteral("ratio")), 2.5);
    EXPECT_EQ(reloaded->stringValue(QStringLiteral("name")), QStringLiteral("Nembry ✓"));
    ASSERT_TRUE(reloaded->value(QStringLiteral("mixed")).isArray());
    EXPECT_EQ(reloaded->value(QStringLiteral("mixed")).toArray().at(0).toInteger(), 42);
    EXPECT_EQ(reloaded->value(QStringLiteral("mixed")).toArray(), mixed);
    EXPECT_EQ(reloaded->dictionaryValue(QStringLiteral("dictionary")), dictionary);
    EXPECT_EQ(reloaded->stringListValue(QStringLiteral("list")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(reloaded->dataValue(QStringLiteral("blob")), blob);
    // Eight values were set, so the store adds no keys of its own to what callers see.
    EXPECT_EQ(reloaded->keys().size(), 8);
}

TEST_F(DefaultsFileTest, RemoveIsPersistedAndUnreadableFileStartsEmpty)
{
    {
        auto store = Defaults::file(path);
        store->setBool(QStringLiteral("keep"), true);
        store->setBool(QStringLiteral("drop"), true);
        store->remove(QStringLiteral("drop"));
    }
    auto reloaded = Defaults::file(path);
    EXPECT_EQ(reloaded->keys(), QStringList{QStringLiteral("keep")});

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{not json");
    f.close();
    auto corrupt = Defaults::file(path);
    EXPECT_TRUE(corrupt->keys().isEmpty());
    // A store that started from a damaged file must still be able to save, and the next store must
    // read that save normally.
    corrupt->setInteger(QStringLiteral("n"), 1);
    EXPECT_EQ(Defaults::file(path)->integerValue(QStringLiteral("n")), 1);
}

// A settings file that does not read as a JSON object is never overwritten: it is renamed beside itself with the
// time, and the members complete before the damage are kept and written at once; nothing else is taken from it.
TEST_F(DefaultsFileTest, AnUnreadableFileIsSetAsideAndItsCompleteMembersKept)
{
    // Every damaged row but the last three is made from this text. The nested array, the escaped
    // quotes and the braces inside a string are there to mislead a scan that only counts brackets
    // or looks for the next quote.
    const QByteArray whole =
        R"({"appearance": "dark", "executorOrders:u1": [{"run_id": "r1", "state": "placed"}], "flag": true,)"
        R"( "linkWalletDeviceID:u1": "3f6d2a9e", "name": "Nembry, \"the app\" {x}"})";
    // Points just past the opening quote of the device ID's value, so the text to the left ends
    // inside that string and only the three members before it are complete.
    const qsizetype cut = whole.indexOf("3f6d");
    // The third row drops the last six characters and so ends on an escaped quote, which must not
    // pass for the end of "name". In the fourth row the damage sits in "flag", and the intact
    // members after it are not kept either. Valid JSON that is an array, and an empty file, count
    // as unreadable too.
    const struct {
        const char* name;
        QByteArray text;
        QStringList kept;
    } rows[] = {
        {"cut inside a value", whole.left(cut), {"appearance", "executorOrders:u1", "flag"}},
        {"cut inside a nested array", whole.left(whole.indexOf("placed")), {"appearance"}},
        {"cut inside a string with braces and quotes",
         whole.left(whole.size() - 6),
         {"appearance", "executorOrders:u1", "flag", "linkWalletDeviceID:u1"}},
        {"bytes flipped in a value",
         QByteArray(whole).replace("true,", "tr\x01"
                                            "e,"),
         {"appearance", "executorOrders:u1"}},
        {"garbage after the object",
         whole + QByteArray("x\xff"),
         {"appearance", "executorOrders:u1", "flag", "linkWalletDeviceID:u1", "name"}},
        {"random bytes", QByteArray::fromHex("8f03d17b2261223a20317d10"), {}},
        {"an array", "[{\"appearance\": \"dark\"}]", {}},
        {"empty", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the file and the renamed copy left by the row before, so each row starts from
        // one file only.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(row.text);
        f.close();

        auto store = Defaults::file(path);
        ASSERT_TRUE(store->setAside());
        const QString aside = store->setAside()->path;
        // The path is escaped because its dots would match any character. The pattern has no end
        // anchor, so a name with something after the time also passes.
        EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(path) + QStringLiteral("\\.unreadable-\\d{8}-\\d{6}"))
                        .match(aside)
                        .hasMatch())
            << aside.toStdString();
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), row.text) << "the file is kept as it was";
        // The kept lists in the table are written in sorted order, and a new row must be too.
        QStringList keys = store->keys();
        keys.sort();
        EXPECT_EQ(keys, row.kept);
        EXPECT_EQ(store->setAside()->kept, row.kept.size());
        // What was kept is on disk already, each value as it was written.
        auto reread = Defaults::file(path);
        // The path now holds a readable file or none, so opening it again sets nothing aside, even
        // for rows where nothing could be kept.
        EXPECT_FALSE(reread->setAside());
        EXPECT_EQ(reread->keys().size(), row.kept.size());
        if (row.kept.contains(QStringLiteral("executorOrders:u1"))) {
            EXPECT_EQ(reread->value(QStringLiteral("executorOrders:u1")).toArray().first().toObject().value("run_id"),
                      QStringLiteral("r1"));
        }
        if (row.kept.contains(QStringLiteral("name"))) {
            EXPECT_EQ(reread->stringValue(QStringLiteral("name")), QStringLiteral("Nembry, \"the app\" {x}"));
        }
    }

    // Two unreadable files within one second are both kept.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList asides;
    for (int i = 0; i < 2; ++i) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The closing brace is left out on purpose, which makes both files unreadable.
        f.write("{\"n\": " + QByteArray::number(i));
        f.close();
        // If nothing was set aside the path is empty. Two such failures would give equal paths,
        // and the last check of this test would catch them.
        asides << Defaults::file(path)->setAside().value_or(Defaults::SetAside{}).path;
    }
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("defaults.json.unreadable-*")}, QDir::Files).size(), 2);
    EXPECT_NE(asides[0], asides[1]);
}

TEST_F(DefaultsFileTest, SynchronizeReportsWhetherTheLastWriteReachedTheDisk)
{
    // A file where the store's folder should be makes every save fail.
    const QString blocker = tmp.path() + QStringLiteral("/blocker");
    // An ordinary file at this place cannot be entered or replaced by mkpath, so the failure does
    // not depend on permissions.
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    const QString blockedPath = blocker + QStringLiteral("/defaults.json");
    auto store = Defaults::file(blockedPath);
    // Nothing has been set yet, so there is no write to lose and the unusable path does not
    // matter.
    EXPECT_TRUE(store->synchronize());
    store->setBool(QStringLiteral("a"), true);
    EXPECT_FALSE(store->synchronize());
    // Asked twice because reporting the failure must not clear it while the value is still
    // unsaved.
    EXPECT_FALSE(store->synchronize());

    // Once the folder can be made, the failed write is tried again.
    ASSERT_TRUE(QFile::remove(blocker));
    // No value is set in between: synchronize itself repeats the write.
    EXPECT_TRUE(store->synchronize());
    EXPECT_EQ(Defaults::file(blockedPath)->boolValue(QStringLiteral("a")), true);

    auto memory = Defaults::inMemory();
    EXPECT_TRUE(memory->synchronize());
    // There is no disk behind this store, so the failure is switched on by hand, which lets
    // callers of synchronize be tested.
    memory->setSynchronizeFails(true);
    EXPECT_FALSE(memory->synchronize());
    memory->setSynchronizeFails(false);
    EXPECT_TRUE(memory->synchronize());
}

TEST_F(DefaultsFileTest, AReadOnlyFolderKeepsTheValuesInMemoryAndSaysSoOncePerStretch)
{
    auto store = Defaults::file(path);
    // Saved while the folder is still writable, so that the folder exists and the file has an
    // earlier state to fall back on.
    store->setBool(QStringLiteral("before"), true);
    QSignalSpy failed(store.get(), &Defaults::saveFailed);
    {
        // Lasts until the end of this block, after which the folder takes writes again.
        orvane::testing::ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.ok());
        store->setString(QStringLiteral("appearance"), QStringLiteral("dark"));
        store->setBool(QStringLiteral("motion"), false);
        EXPECT_FALSE(store->synchronize());
        // Two values and a synchronize have come up against the folder by now, but only the first
        // failure is signalled.
        EXPECT_EQ(failed.count(), 1) << "one notice for the whole stretch";
        ASSERT_TRUE(store->unsavedBecause().has_value());
        // EACCES is the system's code for permission denied, so the cause is passed on and not
        // just the fact.
        EXPECT_EQ(store->unsavedBecause()->code, EACCES);
        EXPECT_EQ(store->stringValue(QStringLiteral("appearance")), QStringLiteral("dark"));
        // The store makes its own folder with 0700, and must not set that mode again to force a
        // save through.
        EXPECT_EQ(modeOf(folder), 0500) << "the owner's choice of read-only stands";
        // The file on disk is still the last whole one.
        EXPECT_EQ(Defaults::file(path)->keys(), QStringList{QStringLiteral("before")});
    }
    // This successful save ends the stretch, which is what allows a second notice further down.
    EXPECT_TRUE(store->synchronize());
    EXPECT_FALSE(store->unsavedBecause().has_value());
    auto reloaded = Defaults::file(path);
    EXPECT_EQ(reloaded->stringValue(QStringLiteral("appearance")), QStringLiteral("dark"));
    EXPECT_EQ(reloaded->boolValue(QStringLiteral("motion")), false);

    // A later failure is a new stretch.
    orvane::testing::ReadOnlyFolder again(folder);
    ASSERT_TRUE(again.ok());
    store->setBool(QStringLiteral("motion"), true);
    // The spy was never cleared, so 2 is one notice from each stretch.
    EXPECT_EQ(failed.count(), 2);
}

TEST(DefaultsTest, TypedReadsAreNulloptForAbsentAndOtherTypes)
{
    auto store = Defaults::inMemory();
    store->setBool(QStringLiteral("bool"), true);
    store->setInteger(QStringLiteral("int"), 1);
    store->setDouble(QStringLiteral("fraction"), 2.5);
    store->setString(QStringLiteral("string"), QStringLiteral("1"));
    store->set(QStringLiteral("mixedList"), QJsonArray{QStringLiteral("a"), 1});
    // An object with a $data member whose text gives no bytes must read as absent, not as empty
    // data.
    store->set(QStringLiteral("notData"), QJsonObject{{QStringLiteral("$data"), QStringLiteral("!!")}});

    const QString absent = QStringLiteral("absent");
    // Neither the integer 1 nor the text "1" is taken for true.
    for (const QString& key : {absent, QStringLiteral("int"), QStringLiteral("string")})
        EXPECT_EQ(store->boolValue(key), std::nullopt) << key.toStdString();
    // 2.5 is not cut down to 2: a number with a fraction is no integer at all.
    for (const QString& key : {absent, QStringLiteral("bool"), QStringLiteral("fraction"), QStringLiteral("string")})
        EXPECT_EQ(store->integerValue(key), std::nullopt) << key.toStdString();
    for (const QString& key : {absent, QStringLiteral("bool"), QStringLiteral("string")})
        EXPECT_EQ(store->doubleValue(key), std::nullopt) << key.toStdString();
    for (const QString& key : {absent, QStringLiteral("int"), QStringLiteral("bool")})
        EXPECT_EQ(store->stringValue(key), std::nullopt) << key.toStdString();
    // One number among the texts spoils the whole list; the texts are not returned on their own.
    EXPECT_EQ(store->stringListValue(QStringLiteral("mixedList")), std::nullopt);
    EXPECT_EQ(store->stringListValue(QStringLiteral("string")), std::nullopt);
    EXPECT_EQ(store->dictionaryValue(QStringLiteral("mixedList")), std::nullopt);
    EXPECT_EQ(store->dataValue(QStringLiteral("notData")), std::nullopt);
    EXPECT_EQ(store->dataValue(QStringLiteral("string")), std::nullopt);

    // Numbers read across integer and double where the value allows it.
    EXPECT_EQ(store->doubleValue(QStringLiteral("int")), 1.0);
    EXPECT_FALSE(store->contains(absent));
    EXPECT_TRUE(store->value(absent).isUndefined());
}

TEST(DefaultsTest, ChangedOnlyOnRealChange)
{
    auto store = Defaults::inMemory();
    QSignalSpy spy(store.get(), &Defaults::changed);
    store->setInteger(QStringLiteral("n"), qint64(1) << 53);
    store->setInteger(QStringLiteral("n"), qint64(1) << 53);
    // As doubles, 2^53 and 2^53 + 1 are equal, so a comparison through double would miss this
    // change.
    store->setInteger(QStringLiteral("n"), kBeyondDouble);
    store->setBool(QStringLiteral("n"), true);
    store->remove(QStringLiteral("n"));
    store->remove(QStringLiteral("n"));
    // The first set, the new number, the change of type and the first remove make four. Setting
    // the same number again and removing an absent key are silent.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("n"));
    EXPECT_EQ(store->integerValue(QStringLiteral("n")), std::nullopt);
}

} // namespace
