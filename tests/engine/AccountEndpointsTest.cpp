/*
 * Drives the client's account calls against a scripted HTTP server and checks what they send, how
 * they read replies and time-outs, and what an export leaves on disk. The fixture's helpers turn a
 * callback into a returned outcome, so a test can set up a reply, make the call and then look at
 * the outcome, the recorded requests, the log or the files. Tests that call the server sign in
 * first. zipArchive supplies the export's bytes: without a comment they pass the archive check,
 * with one they fail it.
 */
#include "EndpointTest.h"

#include "engine/AccountExport.h"
#include "engine/EngineClient.h"

#include "FileMode.h"
#include "QtPrinters.h"
#include "engine/GmailCallbackOutcome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

const QByteArray kDelete = "/api/v1/account/delete";
const QByteArray kExport = "/api/v1/account/export";

// A small but real archive: one stored entry, its central directory and the end record.
QByteArray zipArchive(const QByteArray& comment = {})
{
    const QByteArray name = "a.txt";
    const QByteArray data = "hello";
    // Zip fields are little-endian, so the low byte goes first: 20 becomes 14 00 in hex.
    const auto le16 = [](int v) {
        QByteArray b(2, '\0');
        b[0] = static_cast<char>(v & 0xff);
        b[1] = static_cast<char>((v >> 8) & 0xff);
        return b;
    };
    // Low half first as well, so 0x04034b50 comes out as 50 4b 03 04, the "PK\3\4" that opens an
    // entry.
    const auto le32 = [&](quint32 v) { return le16(static_cast<int>(v & 0xffff)) + le16(static_cast<int>(v >> 16)); };
    const quint32 crc = 0x3610a686; // CRC-32 of "hello"
    // The method is 0, stored, so both sizes are the 5 bytes of "hello". The header takes 30
    // bytes, and with name and data the entry is 40 bytes long.
    QByteArray out = le32(0x04034b50) + le16(20) + le16(0) + le16(0) + le16(0) + le16(0) + le32(crc) + le32(5) + le32(5)
                     + le16(name.size()) + le16(0) + name + data;
    // Must be read before the directory is appended: the end record needs the place where the
    // directory starts, here 40.
    const auto directoryAt = static_cast<quint32>(out.size());
    const QByteArray directory = le32(0x02014b50) + le16(20) + le16(20) + le16(0) + le16(0) + le16(0) + le16(0)
                                 + le32(crc) + le32(5) + le32(5) + le16(name.size()) + le16(0) + le16(0) + le16(0)
                                 + le16(0) + le32(0) + le32(0) + name;
    // The end record is 22 bytes without a comment, which puts its signature exactly 22 bytes
    // before the end. A comment of 12 characters moves it to 34, and that is how the refused
    // archives are made.
    out += directory + le32(0x06054b50) + le16(0) + le16(0) + le16(1) + le16(1)
           + le32(static_cast<quint32>(directory.size())) + le32(directoryAt) + le16(comment.size()) + comment;
    return out;
}

// A file that is missing or can't be read gives an empty array, so a lost export fails the
// comparison with the expected bytes.
QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The names begin with a dot, so without QDir::Hidden the listing would leave them out and the
// checks for leftovers would pass regardless.
QStringList partialsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.partial")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Two paths with the same device number are on the same filesystem, where a rename is enough to
// move a file. Returns 0 when the path can't be examined.
dev_t deviceOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
}

class AccountEndpoints : public PipelineFixture {
protected:
    // The outcome says whether the request succeeded; inside it, a job id means the deletion is
    // still to be polled and an empty optional that it is finished.
    RequestOutcome<std::optional<QString>> deleteAccount()
    {
        return completionOf<RequestOutcome<std::optional<QString>>>([&](auto done) { client->deleteAccount(done); });
    }
    RequestOutcome<QString> job(const QString& id)
    {
        return completionOf<RequestOutcome<QString>>([&](auto done) { client->fetchAccountDeletionJob(id, done); });
    }
    RequestOutcome<void> exportTo(const QString& destination)
    {
        return completionOf<RequestOutcome<void>>([&](auto done) { client->exportAccountData(destination, done); });
    }
};

TEST_F(AccountEndpoints, DeletionStartReadsAJobIdOrAFinishedDeletion)
{
    signIn();
    const struct {
        const char* name;
        QJsonObject reply;
        // Two levels give three cases: a job id, an empty inner optional for a finished deletion,
        // and no value at all for a refused reply. In the first row the job id wins although the
        // status says "deleted"; in the fourth "Deleted" is refused because of its capital.
        std::optional<std::optional<QString>> result; // none: refused as unreadable
    } rows[] = {
        {"job id with a status", {{"job_id", "j-1"}, {"status", "deleted"}}, std::optional<QString>("j-1")},
        {"empty job id, deleted", {{"job_id", ""}, {"status", "deleted"}}, std::optional<QString>()},
        {"empty job id alone", {{"job_id", ""}}, std::nullopt},
        {"another status", {{"status", "Deleted"}}, std::nullopt},
        {"a status that is not text", {{"status", true}}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue("POST", kDelete, Reply::json(200, row.reply));
        const auto outcome = deleteAccount();
        if (row.result) {
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(*outcome, *row.result);
        } else
            EXPECT_EQ(apiErrorOf(outcome), kRedactedReply);
        // Earlier rows have left their requests on the server, so the last one is this row's.
        const auto sent = server.requests("POST", kDelete).last();
        EXPECT_EQ(sent.jsonObject(), (QJsonObject{{"confirm", "DELETE"}}));
        // This header asks the server to accept the work and answer before it is finished, which
        // is what makes a job id possible.
        EXPECT_EQ(sent.header("Prefer"), "respond-async");
    }
    server.enqueue("POST", kDelete, Reply::json(503, QJsonObject{{"detail", "busy"}}));
    EXPECT_EQ(apiErrorOf(deleteAccount()), EngineAPIError::serverError(503, "busy", std::nullopt));
    EXPECT_TRUE(log.contains("deleteAccount failed: "));
}

TEST_F(AccountEndpoints, JobPollReadsTheStatusTextAndEncodesTheIdAsOneSegment)
{
    signIn();
    server.setDefaultReply(Reply::json(200, QJsonObject{{"status", "running"}}));
    EXPECT_EQ(job(QStringLiteral("a/b c")), QStringLiteral("running"));
    // The id stays one segment: its slash is encoded rather than left to split the path.
    EXPECT_EQ(server.requests().last().target, "/api/v1/account/delete/a%2Fb%20c");

    server.setDefaultReply(Reply::json(200, QJsonObject{{"status", ""}}));
    // An empty status is still text and is passed on as it is; the reply below, which lacks the
    // field, is refused.
    EXPECT_EQ(job(QStringLiteral("j")), QString());
    server.setDefaultReply(Reply::json(200, QJsonObject{{"state", "done"}}));
    EXPECT_EQ(apiErrorOf(job(QStringLiteral("j"))), kRedactedReply);
    // The refused poll above must not be logged under the name of the call that starts a deletion.
    EXPECT_FALSE(log.contains("deleteAccount failed"));
}

// Calls that must never reach the server twice: a time-out ends them.
TEST_F(AccountEndpoints, CallsThatAreNeverResentAfterATimeout)
{
    signIn();
    // The calls in the table don't share one time-out, so the four settings are shortened
    // together; one left at full length would hold up its row.
    for (const RequestTimeout timeout :
         {RequestTimeout::s3, RequestTimeout::s10, RequestTimeout::s150, RequestTimeout::s45})
        setShortTimeout(timeout, 300ms);
    // The reply doesn't complete, so it is the client's own limit that ends a call.
    server.setDefaultReply(Reply::stalled());
    const struct {
        const char* name;
        QByteArray method;
        QByteArray path;
        std::function<void(std::function<void(bool)>)> start; // reports whether it ended as a time-out
    } rows[] = {
        {"deletion", "POST", kDelete,
         [&](auto done) {
             client->deleteAccount([done](auto outcome) { done(apiErrorOf(outcome) == EngineAPIError::timeout()); });
         }},
        {"job poll", "GET", "/api/v1/account/delete/j1",
         [&](auto done) {
             client->fetchAccountDeletionJob("j1", [done](auto outcome) {
                 done(apiErrorOf(outcome) == EngineAPIError::timeout());
             });
         }},
        {"code exchange", "POST", "/auth/gmail/callback",
         [&](auto done) {
             // The exchange reports through its own enum: after a time-out the engine may or may
             // not have used the code, so the result is unconfirmed rather than refused.
             client->completeGmailOAuth("c", "s", "v", [done](GmailCallbackOutcome o) {
                 done(o == GmailCallbackOutcome::unconfirmed);
             });
         }},
        {"sign-out", "POST", "/auth/supabase/logout",
         [&](auto done) { client->signOutOnServer([done](bool ok) { done(!ok); }); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(completionOf<bool>(row.start));
        // Gives a resend 300 ms to show up. The result is ignored because running out of time is
        // the expected end; the exact count below fails on a second request and also on none.
        waitUntil([&] { return server.hits(row.method, row.path) > 1; }, 300ms);
        EXPECT_EQ(server.hits(row.method, row.path), 1);
    }
    // The sign-out carries no body at all.
    const auto signOutRequest = server.requests("POST", "/auth/supabase/logout").last();
    EXPECT_TRUE(signOutRequest.body.isEmpty());
    EXPECT_FALSE(signOutRequest.hasHeader("Content-Type"));
}

// The archive check looks at the end record only: exactly "PK\5\6" 22 bytes before the end.
TEST_F(AccountEndpoints, ArchiveCheck)
{
    QTemporaryDir dir;
    // The rows sit on either side of the limit: 4 signature bytes and 18 zeros make 22 and pass,
    // one zero fewer makes 21 and fails.
    const struct {
        const char* name;
        QByteArray bytes;
        bool passes;
    } rows[] = {
        {"real archive", zipArchive(), true},
        {"bare end record", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), true},
        {"21 bytes", QByteArray("PK\x05\x06", 4) + QByteArray(17, '\0'), false},
        {"wrong signature", QByteArray("PK\x05\x07", 4) + QByteArray(18, '\0'), false},
        {"trailing comment", zipArchive("made by hand"), false},
        {"empty", QByteArray(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(row.bytes);
        // Closing writes out the buffered bytes; the check opens the file by its path and could
        // otherwise find it short.
        f.close();
        EXPECT_EQ(passesArchiveCheck(path), row.passes);
    }
    EXPECT_FALSE(passesArchiveCheck(dir.filePath("missing")));
}

TEST_F(AccountEndpoints, ARefusedArchiveLeavesTheDestinationAsItWas)
{
    signIn();
    QTemporaryDir dir;
    const QString destination = dir.filePath("export.zip");
    QFile old(destination);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the previous export");
    old.close();
    const struct {
        const char* name;
        QByteArray body;
    } rows[] = {
        {"21 bytes", QByteArray("PK\x05\x06", 4) + QByteArray(17, '\0')},
        {"wrong signature", QByteArray(64, 'x')},
        {"trailing comment", zipArchive("comment")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The status is 200 and the content type is right, so the bytes alone are the reason for
        // the refusal.
        server.enqueue("POST", kExport, Reply::text(200, row.body, "application/zip"));
        EXPECT_EQ(apiErrorOf(exportTo(destination)), kRedactedReply);
        // The check has to come before the destination is touched, or a bad download would cost
        // the user the previous export.
        EXPECT_EQ(contentsOf(destination), "the previous export");
        EXPECT_TRUE(partialsIn(dir.path()).isEmpty());
    }
    EXPECT_TRUE(log.contains("exportAccountData failed: "));
}

TEST_F(AccountEndpoints, AValidArchiveReplacesTheDestinationInOneStep)
{
    signIn();
    QTemporaryDir local;
    // Where the download's temporary file is not: another filesystem, so the file is copied across.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/orvane-export-XXXXXX"));
    const QByteArray archive = zipArchive();
    std::vector<QString> folders{local.path()};
    // An invalid folder or one on the same device wouldn't exercise the copy across filesystems.
    // The test then records a failure but still runs the local folder.
    if (elsewhere.isValid() && deviceOf(elsewhere.path()) != deviceOf(QDir::tempPath()))
        folders.push_back(elsewhere.path());
    else
        ADD_FAILURE() << "no second filesystem to export to";
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        for (const bool existing : {true, false}) {
            const QString destination = folder
                                        + (existing ? QStringLiteral("/existing.zip") : QStringLiteral("/new.zip"));
            if (existing) {
                QFile old(destination);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("old");
                // The old file is readable by group and others (0644), so finding 0600 afterwards
                // shows that the export doesn't take over the old file's mode.
                old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            }
            server.enqueue("POST", kExport, Reply::text(200, archive, "application/zip"));
            EXPECT_TRUE(exportTo(destination).has_value());
            EXPECT_EQ(contentsOf(destination), archive);
            EXPECT_EQ(modeOf(destination), 0600);
            // The working copy has a hidden name ending in ".partial" and must be gone from the
            // destination's folder once the export is in place.
            EXPECT_TRUE(partialsIn(folder).isEmpty());
        }
    }
    EXPECT_FALSE(log.contains("exportAccountData failed"));
}

TEST_F(AccountEndpoints, AFailedReplacementLeavesNoPartialFile)
{
    signIn();
    QTemporaryDir dir;
    // A folder in the way: the final rename cannot replace it.
    const QString destination = dir.filePath("export.zip");
    // Creates the destination itself as a folder with something in it, which a file can't be
    // renamed over.
    ASSERT_TRUE(QDir().mkpath(destination + QStringLiteral("/inside")));
    server.enqueue("POST", kExport, Reply::text(200, zipArchive(), "application/zip"));
    const auto outcome = exportTo(destination);
    ASSERT_FALSE(outcome.has_value());
    // The archive was valid and the download succeeded, so the error must be the file-handling
    // kind and not an API error.
    EXPECT_TRUE(std::holds_alternative<FileHandlingError>(outcome.error()));
    EXPECT_TRUE(partialsIn(dir.path()).isEmpty());
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/inside")).isDir());
    EXPECT_TRUE(log.contains("exportAccountData failed: "));
}

} // namespace
} // namespace orvane
