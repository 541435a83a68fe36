/*
 * Tests the functions beneath the offer watcher: the relay switch in the settings, its copy in
 * otp_relay.json, the check of a single offer file, and the two triage functions that sort a
 * folder's files. Triage takes names and bytes and returns what to keep or announce and what to
 * remove, so its tests touch no disk, while the relay tests use a real temporary folder. Time is
 * passed in as the fixed kOffersNow, which makes the limits exact.
 */
#include "sources/OtpOffers.h"

#include "foundation/defaults/Defaults.h"

#include "CapturingLog.h"
#include "FileMode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace OtpOffers;

const QString kOffersUser = QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8");
const QString kOffersOther = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kDevice = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
// The four job ids ascend, which fixes the order in which triage results are expected.
const QString kJob = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kJob2 = QStringLiteral("9b2c1e44-1111-4a5b-8c3d-2e4f5a6b7c8d");
const QString kJob3 = QStringLiteral("c1d2e3f4-2222-4b5c-9d3e-4f5a6b7c8d9e");
const QString kJob4 = QStringLiteral("d4e5f6a7-3333-4c5d-ae4f-5a6b7c8d9e0f");
constexpr double kOffersNow = 1767225600; // 2026-01-01T00:00:00Z

// A file that cannot be opened reads as empty bytes, so a comparison with expected content fails
// instead of the helper.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT macros need a function returning void. A failure here leaves this helper and not the
// calling test, which goes on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The pattern begins with a dot, so QDir::Hidden is needed; without it the list could be empty
// although temp files were left behind.
QStringList tempFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".otp_relay.*.tmp")}, QDir::Files | QDir::Hidden);
}

class RelayFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path(); }
    QString relay() const { return dir.filePath(QStringLiteral("otp_relay.json")); }
};

// The old file says "enabled" for another device; a failed write keeps it only where the switch stays on.
TEST_F(RelayFile, WritesSortedCompactLowerCaseAndRemovesTheOldFileFirstOnlyWhenOffOrWithoutDevice)
{
    // Compared byte for byte, so an unexpected rewrite shows up as well as a missing file.
    const QByteArray old = R"({"device_id":"0f8fad5b-d9cb-469f-a165-70867728950e","enabled":true,"user_id":"x"})";
    const QString user = kOffersUser.toUpper();
    const QByteArray lower = kOffersUser.toUtf8();
    // The user and one device id are given in capitals and must arrive in lower case. A missing
    // device id, or one that is not a UUID, is written as enabled false without a device_id. Where
    // the switch is off or there is no device, the old file goes before the write, so a failed
    // write leaves no file, which reads as off, and not the old "enabled".
    const struct {
        const char* name;
        bool enabled;
        std::optional<QString> device;
        bool failWrite;
        std::optional<QByteArray> after; // none: no file
    } rows[] = {
        {"on with a device", true, kDevice.toUpper(), false,
         R"({"device_id":")" + kDevice.toUtf8() + R"(","enabled":true,"user_id":")" + lower + R"("})"},
        {"off with a device", false, kDevice, false,
         R"({"device_id":")" + kDevice.toUtf8() + R"(","enabled":false,"user_id":")" + lower + R"("})"},
        {"on, write fails", true, kDevice, true, old},
        {"off, write fails", false, kDevice, true, std::nullopt},
        {"no device, write fails", true, std::nullopt, true, std::nullopt},
        {"no device", true, std::nullopt, false, R"({"enabled":false,"user_id":")" + lower + R"("})"},
        {"device not a UUID", true, QStringLiteral("mac-1"), false,
         R"({"enabled":false,"user_id":")" + lower + R"("})"},
        {"device not a UUID, write fails", true, QStringLiteral("mac-1"), true, old},
    };
    for (const auto& row : rows) {
        // Each row starts from the same old file, so the result does not depend on the row before.
        writeAll(relay(), old);
        // Returning false from the step callback aborts the write at that step. This simulates a
        // failure without a faulty disk and shows that the temp file is cleaned up on this path
        // too.
        const auto written = writeRelay(user, row.enabled, row.device, folder(), [&](AtomicWriteStep step) {
            return !(row.failWrite && step == AtomicWriteStep::Written);
        });
        EXPECT_EQ(written.has_value(), !row.failWrite) << row.name;
        EXPECT_EQ(QFile::exists(relay()), row.after.has_value()) << row.name;
        if (row.after) {
            EXPECT_EQ(readAll(relay()), *row.after) << row.name;
        }
        if (!row.failWrite) {
            // Octal: the owner may read and write, nobody else has access.
            EXPECT_EQ(modeOf(relay()), 0600) << row.name;
        }
        EXPECT_TRUE(tempFiles(folder()).isEmpty()) << row.name;
    }
}

TEST_F(RelayFile, ARenameOntoAFolderFailsWithoutLeavingItsTempFile)
{
    // A file cannot be renamed over a folder, so here the failure comes from the file system, at
    // the last step of the write, and not from the step callback.
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("otp_relay.json")));
    const auto written = writeRelay(kOffersUser, true, kDevice, folder());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().step, QStringLiteral("rename"));
    EXPECT_TRUE(tempFiles(folder()).isEmpty());
    EXPECT_TRUE(QFileInfo(relay()).isDir());
}

TEST_F(RelayFile, ReadsAsEnabledOnlyForItsUserWithTheBoolTrue)
{
    // Anything but a JSON object with this user's id and a Bool true reads as off, including the
    // text "true" and a missing file. The id is compared without regard to case. The first three
    // rows take their bytes from relayData(), which ties the reader to the format the writer
    // produces.
    const struct {
        const char* name;
        std::optional<QByteArray> file;
        QString user;
        bool enabled;
    } rows[] = {
        {"enabled, asked in capitals", relayData(kOffersUser, true, kDevice), kOffersUser.toUpper(), true},
        {"another user", relayData(kOffersUser, true, kDevice), kOffersOther, false},
        {"switched off", relayData(kOffersUser, false, kDevice), kOffersUser, false},
        {"a string true", R"({"enabled":"true","user_id":")" + kOffersUser.toUtf8() + R"("})", kOffersUser, false},
        {"user id not a text", R"({"enabled":true,"user_id":7})", kOffersUser, false},
        {"not an object", "[true]", kOffersUser, false},
        {"missing", std::nullopt, kOffersUser, false},
    };
    for (const auto& row : rows) {
        QFile::remove(relay());
        if (row.file)
            writeAll(relay(), *row.file);
        EXPECT_EQ(relayFileEnabled(row.user, folder()), row.enabled) << row.name;
    }
}

TEST_F(RelayFile, SyncReportsTheFilesRealStateAndLogsAFailureOnce)
{
    {
        // This log lives in its own scope, so that the later one counts the failing call alone.
        CapturingLog log;
        EXPECT_TRUE(syncRelay(kOffersUser, true, kDevice, folder()));
        // False here does not mean a failed write. Without a device the file is written with
        // enabled false, and the result reports what the file now says; hence nothing is logged.
        EXPECT_FALSE(syncRelay(kOffersUser, true, std::nullopt, folder()));
        EXPECT_TRUE(log.systemLines().isEmpty());
    }
    ASSERT_TRUE(QFile::remove(relay()));
    // A folder in place of the file makes the rename fail. The path then does not read as enabled,
    // so the result is false, and this time one line is logged.
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("otp_relay.json")));
    CapturingLog log;
    EXPECT_FALSE(syncRelay(kOffersUser, true, kDevice, folder()));
    ASSERT_EQ(log.systemLines().size(), 1);
    EXPECT_TRUE(log.systemLines().first().startsWith(
        QStringLiteral("[Orvane] login code switch not written for the agent: rename ")));
}

TEST(RelaySwitch, ReadsOnUnlessABoolSaysOffAndIsForgottenByTheLowerCasedId)
{
    const auto defaults = Defaults::inMemory();
    // Some letters are capitals, while the key below uses the lower-case id. Reading and
    // forgetting both have to fold the id to find it.
    const QString mixed = QStringLiteral("6A9076F5-7b2a-5f20-95ae-5b9bf0a03ce8");
    const QString key = QStringLiteral("otpRelayEnabled:") + kOffersUser;
    // Only a stored Bool false switches the relay off; an absent value, the text "false" and the
    // number 0 all leave it on. Without a user there is no key to read, and the answer is off.
    const struct {
        const char* name;
        std::optional<QJsonValue> stored;
        std::optional<QString> user;
        bool on;
    } rows[] = {
        {"absent", std::nullopt, mixed, true},
        {"a string false", QJsonValue(QStringLiteral("false")), mixed, true},
        {"a number", QJsonValue(0), mixed, true},
        {"Bool false", QJsonValue(false), mixed, false},
        {"Bool true", QJsonValue(true), mixed, true},
        {"no user", std::nullopt, std::nullopt, false},
    };
    for (const auto& row : rows) {
        defaults->remove(key);
        if (row.stored)
            defaults->set(key, *row.stored);
        EXPECT_EQ(isRelayEnabled(row.user, *defaults), row.on) << row.name;
    }

    // Two keys for this user and one for another. Both of the first must go, and the other
    // account's choice must survive.
    defaults->setBool(key, false);
    defaults->setBool(QStringLiteral("otpRelayExplained:") + kOffersUser, true);
    defaults->setBool(QStringLiteral("otpRelayEnabled:") + kOffersOther, false);
    forgetRelay(mixed, *defaults);
    EXPECT_EQ(defaults->keys(), QStringList{QStringLiteral("otpRelayEnabled:") + kOffersOther});
}

// A valid base whose sender has outer spaces and whose user id is in capitals, so the acceptance
// test also sees the clean-up. The refusal table changes one field of it at a time.
QJsonObject validOffer()
{
    return {{"job_id", kJob},
            {"user_id", kOffersUser.toUpper()},
            {"sender", "  Acme Store \n"},
            {"merchant", "acme.example"},
            {"masked_code", QStringLiteral("••••42")},
            {"expires_at", kOffersNow + 60}};
}

QByteArray bytesOf(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(Offer, AcceptsAValidOfferTrimmedAndWithTheUserInLowerCase)
{
    // The file name is part of the input because the job id inside has to match it.
    const auto found = offer(bytesOf(validOffer()), kJob + QStringLiteral(".json"), kOffersNow);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (Offer{kJob, kOffersUser, QStringLiteral("Acme Store"), QStringLiteral("acme.example"),
                             QStringLiteral("••••42"), kOffersNow + 60}));
}

TEST(Offer, RefusesEachBrokenRule)
{
    // Forty times a flag and a letter gives 80 characters as a reader sees them. A flag is two
    // code points of two UTF-16 units each, so the string has 40 × 5 = 200 units. It is accepted,
    // which shows that the limit of 80 counts visible characters and not QString::size().
    QString flags80;
    for (int i = 0; i < 40; ++i)
        flags80 += QStringLiteral("🇺🇸a");
    // In the first row the job id is in capitals as well, so it matches the name and the case is
    // the one thing wrong. The mask needs two to six dots followed by exactly two digits. The
    // expiry must lie after now and at most 185 s ahead: 185 passes, 186 does not, and an expiry
    // equal to now has already ended.
    const struct {
        const char* name;
        QString file;
        QString key;
        std::optional<QJsonValue> value; // none: the key is removed
        bool accepted;
    } rows[] = {
        {"upper-case name", kJob.toUpper() + ".json", "job_id", QJsonValue(kJob.toUpper()), false},
        {"not .json", kJob + ".txt", "job_id", QJsonValue(kJob), false},
        {"job id of another file", kJob + ".json", "job_id", QJsonValue(kJob2), false},
        {"job id missing", kJob + ".json", "job_id", std::nullopt, false},
        {"user id not a UUID", kJob + ".json", "user_id", QJsonValue("someone"), false},
        {"sender of spaces", kJob + ".json", "sender", QJsonValue("   \t "), false},
        {"sender of 81 characters", kJob + ".json", "sender", QJsonValue(QString(81, u'a')), false},
        {"sender of 80 characters with flags", kJob + ".json", "sender", QJsonValue(flags80), true},
        {"sender with a bell", kJob + ".json", "sender", QJsonValue(QStringLiteral("Acme\u0007")), false},
        {"sender with a bidi override", kJob + ".json", "sender", QJsonValue(QStringLiteral("Acme\u202E")), false},
        {"sender a number", kJob + ".json", "sender", QJsonValue(3), false},
        {"merchant missing", kJob + ".json", "merchant", std::nullopt, false},
        {"merchant with a zero-width joiner", kJob + ".json", "merchant", QJsonValue(QStringLiteral("a\u200Db")),
         false},
        {"one dot", kJob + ".json", "masked_code", QJsonValue(QStringLiteral("•12")), false},
        {"two dots", kJob + ".json", "masked_code", QJsonValue(QStringLiteral("••12")), true},
        {"six dots", kJob + ".json", "masked_code", QJsonValue(QStringLiteral("••••••12")), true},
        {"seven dots", kJob + ".json", "masked_code", QJsonValue(QStringLiteral("•••••••12")), false},
        {"a letter", kJob + ".json", "masked_code", QJsonValue(QStringLiteral("••1a")), false},
        {"three digits", kJob + ".json", "masked_code", QJsonValue(QStringLiteral("••123")), false},
        {"the whole code", kJob + ".json", "masked_code", QJsonValue(QStringLiteral("123456")), false},
        {"expires now", kJob + ".json", "expires_at", QJsonValue(kOffersNow), false},
        {"expires in 185 s", kJob + ".json", "expires_at", QJsonValue(kOffersNow + 185), true},
        {"expires in 186 s", kJob + ".json", "expires_at", QJsonValue(kOffersNow + 186), false},
        {"expiry a text", kJob + ".json", "expires_at", QJsonValue(QString::number(kOffersNow + 60)), false},
    };
    for (const auto& row : rows) {
        QJsonObject object = validOffer();
        if (row.value)
            object.insert(row.key, *row.value);
        else
            object.remove(row.key);
        EXPECT_EQ(offer(bytesOf(object), row.file, kOffersNow).has_value(), row.accepted) << row.name;
    }
    EXPECT_FALSE(offer("{not json", kJob + ".json", kOffersNow).has_value());
}

// The job id is taken from the name up to the first dot, so it agrees with the file name. An
// upper-case name thus gets an upper-case id and can fail through its case alone.
FolderFile offerFile(const QString& name, const QString& userID, double expiresAt)
{
    QJsonObject object = validOffer();
    object.insert("job_id", name.section(u'.', 0, 0));
    object.insert("user_id", userID);
    object.insert("expires_at", expiresAt);
    return {name, bytesOf(object)};
}

TEST(OfferTriage, KeepsOnlyValidOffersOfTheUserWhileActiveAndLeavesOtherNamesAlone)
{
    // Given out of order, although the results are expected sorted. The capitals, notes.txt and
    // the id with an extra "0" are not offer names, so they appear neither in keep nor in remove.
    // Of the rest, kJob2 belongs to another user and kJob3 expired 1 s ago.
    const QList<FolderFile> files = {
        offerFile(kJob4 + ".json", kOffersUser, kOffersNow + 10),
        offerFile(kJob.toUpper() + ".json", kOffersUser, kOffersNow + 10),
        {QStringLiteral("notes.txt"), "x"},
        offerFile(kJob + ".json", kOffersUser.toUpper(), kOffersNow + 10),
        offerFile(kJob2 + ".json", kOffersOther, kOffersNow + 10),
        offerFile(kJob3 + ".json", kOffersUser, kOffersNow - 1),
        {kJob + "0.json", "{}"},
    };
    // The four files with proper offer names. Without an active relay or a user all of them go,
    // even the valid ones.
    const QStringList all = {kJob + ".json", kJob2 + ".json", kJob3 + ".json", kJob4 + ".json"};
    const struct {
        const char* name;
        bool active;
        std::optional<QString> user;
        QStringList keep;
        QStringList remove;
    } rows[] = {
        {"active", true, kOffersUser.toUpper(), {kJob, kJob4}, {kJob2 + ".json", kJob3 + ".json"}},
        {"inactive", false, kOffersUser, {}, all},
        {"signed out", true, std::nullopt, {}, all},
    };
    for (const auto& row : rows) {
        const OfferTriage triage = triageOffers(files, row.user, row.active, kOffersNow);
        EXPECT_EQ(triage.keep.keys(), row.keep) << row.name;
        EXPECT_EQ(triage.remove, row.remove) << row.name;
    }
    const OfferTriage active = triageOffers(files, kOffersUser, true, kOffersNow);
    // The file for kJob holds the user id in capitals; the kept offer has it in lower case.
    EXPECT_EQ(active.keep.value(kJob).userID, kOffersUser);
}

// The name repeats the job id, so the tests can vary the time of use alone.
FolderFile usedFile(const QString& jobID, double usedAt)
{
    const QJsonObject object{{"job_id", jobID}, {"merchant_origin", "https://acme.example"}, {"used_at", usedAt}};
    return {jobID + ".json", bytesOf(object)};
}

TEST(UsedCodeTriage, DeletesEveryNameButDotNamesAndAnnouncesRecentUsesWhileActive)
{
    const QString a = QStringLiteral("0a000000-0000-4000-8000-000000000000");
    const QString b = QStringLiteral("0b000000-0000-4000-8000-000000000000");
    const QString c = QStringLiteral("0c000000-0000-4000-8000-000000000000");
    const QString d = QStringLiteral("0d000000-0000-4000-8000-000000000000");
    const QString e = QStringLiteral("0e000000-0000-4000-8000-000000000000");
    // A use is announced if it is less than 600 s old and at most 5 s ahead of now, which leaves
    // room for clocks that differ a little. So 599.5 s ago and 5 s ahead pass, while 600 s ago and
    // 5.5 s ahead do not.
    const QList<FolderFile> files = {
        usedFile(e, kOffersNow + 5.5),                                      // too far ahead
        usedFile(a, kOffersNow - 600),                                      // too old
        usedFile(b, kOffersNow - 599.5), {QStringLiteral(".0f.tmp"), "{}"}, // the host's temp file
        usedFile(c, kOffersNow + 5),     {d + ".json", "not json"},         {QStringLiteral("stray.txt"), ""},
    };
    // Unlike offers, used-code files are listed for removal whatever their name or content, apart
    // from the dot name. An announced use is on the list too, so the next pass does not announce
    // it again.
    const QStringList removed = {a + ".json", b + ".json", c + ".json",
                                 d + ".json", e + ".json", QStringLiteral("stray.txt")};

    const UsedCodeTriage active = triageUsedCodes(files, true, kOffersNow);
    EXPECT_EQ(active.remove, removed);
    QStringList announced;
    for (const UsedLoginCode& used : active.announce)
        announced << used.jobID;
    // Announcements come in the order of the names, not in the order the files were given.
    EXPECT_EQ(announced, (QStringList{b, c}));

    // An inactive relay changes the announcements but not the removals, so old uses do not pile up
    // and appear once it is switched on again.
    const UsedCodeTriage inactive = triageUsedCodes(files, false, kOffersNow);
    EXPECT_EQ(inactive.remove, removed);
    EXPECT_TRUE(inactive.announce.isEmpty());
}

} // namespace
} // namespace orvane
