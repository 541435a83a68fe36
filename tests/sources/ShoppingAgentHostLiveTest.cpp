// The set-up against the real programs: the private Secret Service of `./x test` holds the host state the real
// native host reads, and (with ORVANE_BROWSER_TESTS=1) Chromium finds the host through the written manifests and
// starts it for the test extension.

#include "sources/ShoppingAgentSetup.h"

#include "BuildPaths.h"

#include "ChromeNativeHost.h"
#include "NativeMessaging.h"
#include "authorization/HostKeychain.h"
#include "platform/core/Bundle.h"

#include "FakeHttpServer.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

// GIO names a struct member `signals`, which Qt defines as a keyword: undefined around the header only.
#undef signals
#include <libsecret/secret.h>
// Puts Qt's keyword back for the code below, now that the GIO declarations have been read.
#define signals Q_SIGNALS

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// No session is signed in here; this id is handed directly to hostState.
const QString kHostLiveUser = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// The labels of the Secret Service items named like the host state.
QStringList hostStateLabels()
{
    // The table gets no functions for freeing keys or values, because they are constant strings it
    // does not own. That is also why the casts below do no harm.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(HostState::service));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(HostState::account));
    GError* error = nullptr;
    // SECRET_SEARCH_ALL asks for every match instead of just one, so a duplicate item would show
    // up as a second label. Locked items are unlocked as part of the search.
    GList* items = secret_service_search_sync(
        nullptr, nullptr, attributes, SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
    g_hash_table_unref(attributes);
    QStringList labels;
    for (GList* at = items; at; at = at->next) {
        // The label is a copy owned by the caller, so it is converted to a QString and then freed.
        gchar* label = secret_item_get_label(SECRET_ITEM(at->data));
        labels.append(QString::fromUtf8(label));
        g_free(label);
    }
    // Releases the list together with the reference held on each item; the labels are already
    // copied.
    g_list_free_full(items, g_object_unref);
    if (error)
        g_error_free(error);
    return labels;
}

// One request to the real host started as the browser starts it, with `caller` as its first argument.
QJsonObject askHost(const QString& hostPath, const QString& caller, const QByteArray& request)
{
    QProcess host;
    host.start(hostPath, {caller});
    EXPECT_TRUE(host.waitForStarted(10'000));
    // The browser's protocol puts a length before each message, so the request is framed and not
    // written as bare JSON.
    host.write(NativeMessaging::frame(request).value());
    // Ends the host's input after one request, so that it can finish by itself and the wait below
    // returns.
    host.closeWriteChannel();
    EXPECT_TRUE(host.waitForFinished(20'000));
    const QByteArray out = host.readAllStandardOutput();
    qsizetype at = 0;
    // The reader asks for a number of bytes at a time. This hands them out of the collected output
    // and moves on by what it really gave, which is nothing once the output is used up.
    const auto body = NativeMessaging::next([&](qsizetype n) {
        const QByteArray chunk = out.mid(at, n);
        at += chunk.size();
        return chunk;
    });
    // The outer result may be an error and the inner value may be empty. Either way an empty
    // object comes back, whose "error" reads as an empty string and so matches none of the
    // expected codes.
    return body && *body ? QJsonDocument::fromJson(**body).object() : QJsonObject();
}

// The id a browser gives an unpacked extension: the first 128 bits of the SHA-256 of its public key, as the
// letters a to p.
QString extensionID(const QByteArray& base64Key)
{
    const QByteArray hex =
        QCryptographicHash::hash(QByteArray::fromBase64(base64Key), QCryptographicHash::Sha256).left(16).toHex();
    QString id;
    // Each hex digit becomes one letter, 0 as a and f as p, so the byte 3f gives "dp". The 16
    // bytes make 32 letters.
    for (const char c : hex)
        id.append(QChar(u'a' + QByteArray(1, c).toInt(nullptr, 16)));
    return id;
}

// Uses the live dependencies, so it writes to a real Secret Service and starts the built host.
// Each test begins and ends with a teardown.
class ShoppingAgentHostLive : public ::testing::Test {
protected:
    // Declared first, so the temporary home is in place before the live dependencies are made and
    // is removed only after them.
    TempHome home;
    ShoppingAgentSetup::Dependencies deps = ShoppingAgentSetup::Dependencies::live();
    std::optional<QString> hostPath;

    void SetUp() override
    {
        // Without the private service these tests would work on the keychain of whoever runs them.
        // The skip comes before anything is touched.
        if (qgetenv("ORVANE_SECRET_SERVICE_TESTS") != "1")
            GTEST_SKIP() << "needs the private Secret Service of ./x test (ORVANE_SECRET_SERVICE_TESTS=1)";
        deps.executablePath = [] { return Bundle::main().executablePath(); };
        hostPath = ShoppingAgentSetup::helperExecutableURL(deps.executablePath());
        ASSERT_TRUE(hostPath) << "the build's bundle has no native host";
        // Clears what an interrupted run may have left behind, and requires that a teardown
        // succeeds when there is nothing to remove.
        ASSERT_TRUE(ShoppingAgentSetup::teardown(deps));
    }
    void TearDown() override
    {
        // TearDown runs after a skip too. hostPath is still empty then, so the keychain is left
        // alone.
        if (hostPath)
            (void)ShoppingAgentSetup::teardown(deps);
    }

    // The first allowed origin, or an empty string if there is none.
    QString origin() const { return ChromeNativeHost::allowedOrigins().value(0); }
    // Writes a host state without its two optional parts and installs the manifests. A failed
    // ASSERT leaves only this helper, not the calling test.
    void apply()
    {
        const HostState state = ShoppingAgentSetup::hostState(kHostLiveUser, std::nullopt, std::nullopt, deps);
        const auto applied = ShoppingAgentSetup::apply(state, *hostPath, deps);
        ASSERT_TRUE(applied) << applied.error().toStdString();
    }
};

// Sends the same request before the set-up, after it and after the teardown. Only the stored state
// changes in between, so the different answers come from it.
TEST_F(ShoppingAgentHostLive, TheRealHostServesOnlyWhileTheStateIsThere)
{
    const QByteArray noJob = R"({"id":"s1","type":"card.get"})";
    EXPECT_EQ(askHost(*hostPath, origin(), noJob).value("error").toString(), QStringLiteral("not_enabled"));

    apply();
    // Exactly one item is expected, so a second one stored under the same attributes would fail.
    EXPECT_EQ(hostStateLabels(), QStringList{QString::fromLatin1(HostState::label)});
    for (const QString& path : ChromeNativeHost::manifestURLs())
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    // Past the refusal: the request itself is wrong, no job was sent.
    EXPECT_EQ(askHost(*hostPath, origin(), noJob).value("error").toString(), QStringLiteral("bad_request"));

    EXPECT_TRUE(ShoppingAgentSetup::teardown(deps));
    EXPECT_TRUE(hostStateLabels().isEmpty());
    for (const QString& path : ChromeNativeHost::manifestURLs())
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(askHost(*hostPath, origin(), noJob).value("error").toString(), QStringLiteral("not_enabled"));
}

TEST_F(ShoppingAgentHostLive, ChromiumReachesTheHostThroughTheManifests)
{
    if (qgetenv("ORVANE_BROWSER_TESTS") != "1")
        GTEST_SKIP() << "needs Chromium under ./x test (ORVANE_BROWSER_TESTS=1)";

    QFile manifest(buildTestExtensionDir() + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QJsonObject extension = QJsonDocument::fromJson(manifest.readAll()).object();
    // The key in the extension's manifest fixes its id wherever it is loaded from. If this id
    // differed from the allowed origin, Chromium would refuse to connect it to the host.
    EXPECT_EQ(QStringLiteral("chrome-extension://%1/").arg(extensionID(extension.value("key").toString().toLatin1())),
              origin());

    FakeHttpServer server;
    server.setHandler("POST", "/report",
                      [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::empty(204); });
    // A copy of the extension that reports to this server.
    QTemporaryDir copy;
    // Copied unchanged, because the key in it has to give the copy the same id.
    ASSERT_TRUE(QFile::copy(manifest.fileName(), copy.filePath("manifest.json")));
    QFile worker(buildTestExtensionDir() + QStringLiteral("/worker.js"));
    ASSERT_TRUE(worker.open(QIODevice::ReadOnly));
    QFile workerCopy(copy.filePath("worker.js"));
    ASSERT_TRUE(workerCopy.open(QIODevice::WriteOnly));
    // The server's port is known only at run time, so it is written into the worker in place of
    // the marker.
    workerCopy.write(worker.readAll().replace("__PORT__", QByteArray::number(server.port())));
    // Closing writes out the buffered text before the browser reads the file.
    workerCopy.close();

    // One headless run of the browser: the report of its one native message.
    const auto runBrowser = [&]() -> QJsonObject {
        // Reports from earlier runs stay on the server, so the wait below looks for a rise in the
        // count and not for any report at all.
        const int before = server.hits("POST", "/report");
        QProcess browser;
        browser.setProcessChannelMode(QProcess::MergedChannels);
        // Chromium looks for a user's native hosts below its user data folder, so that folder must
        // be the one the manifests are written to. The disabled feature would otherwise make it
        // ignore --load-extension.
        browser.start(QStringLiteral("chromium"),
                      {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                       "--no-first-run", "--disable-features=DisableLoadExtensionCommandLineSwitch",
                       "--user-data-dir=" + qEnvironmentVariable("XDG_CONFIG_HOME") + "/chromium",
                       "--load-extension=" + copy.path(), "about:blank"});
        EXPECT_TRUE(browser.waitForStarted(10'000));
        const bool reported = waitUntil([&] { return server.hits("POST", "/report") > before; }, 60s);
        browser.terminate();
        // A browser that does not end within ten seconds is killed, so that it cannot hold the
        // profile folder when the next run starts.
        if (!browser.waitForFinished(10'000)) {
            browser.kill();
            browser.waitForFinished(10'000);
        }
        EXPECT_TRUE(reported) << browser.readAll().right(2000).toStdString();
        const auto reports = server.requests("POST", "/report");
        return reports.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(reports.last().body).object();
    };

    // No manifest is installed yet, so the error comes from Chromium itself and not from the host.
    EXPECT_TRUE(
        runBrowser().value("lastError").toString().contains("native messaging host not found", Qt::CaseInsensitive));

    apply();
    const QJsonObject reply = runBrowser().value("reply").toObject();
    EXPECT_EQ(reply.value("id").toString(), QStringLiteral("b1"));
    // Any other error is accepted: what matters is that the host was reached and found the state.
    EXPECT_NE(reply.value("error").toString(), QStringLiteral("not_enabled"));

    ASSERT_TRUE(ShoppingAgentSetup::teardown(deps));
    // With the manifests removed, the browser can no longer find the host, as before the set-up.
    EXPECT_TRUE(runBrowser().value("lastError").toString().contains("not found", Qt::CaseInsensitive));
}

} // namespace
} // namespace orvane
