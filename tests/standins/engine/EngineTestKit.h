#pragma once

#include "BuildPaths.h"
#include "engine/EngineClientEnvironment.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {
class EngineClient;
}

namespace orvane::engine {
class EngineService;
}

namespace orvane::engine::test {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct HttpResult {
    int status = 0; // 0: no HTTP reply
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QJsonObject json() const;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// Plain HTTP calls over loopback, waiting for each reply. Redirects are answered, not followed.
class HttpClient {
public:
    HttpClient() { m_nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); }
    QNetworkReply* start(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                         const Headers& headers = {});
    HttpResult send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                    const Headers& headers = {});
    // Waits for a started request and reads it.
    static HttpResult finish(QNetworkReply* reply);

private:
    QNetworkAccessManager m_nam;
};

// The demo seed the stand-in engine starts with.
inline QString demoSeedPath()
{
    return buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json");
}

// Writes the demo seed to `path` with the demo account's `key` set to `value`; false when it cannot.
bool writeDemoSeedWith(const QString& path, const QString& key, const QJsonValue& value);

// A JSON object as a compact request body.
QByteArray jsonBody(const QJsonObject& object);

// Every row of every table, as text: two equal dumps mean the database did not change.
QString dumpDatabase(const QString& path);

// Makes the engine database at `path` one of the schema version before the step that created `table`: the tables of
// that step and of every later one are dropped and the version is set back. False when it cannot.
bool rewindSchemaBefore(const QString& path, const QString& table);

// The token secret kept in an engine database.
QByteArray tokenSecretOf(const QString& path);

// How many refresh tokens of an engine database have been spent, i.e. how many refreshes succeeded.
int spentRefreshTokens(const QString& path);

// The demo account's commerce records of one kind ("run", "order") in the engine database at `path`.
QList<QJsonObject> demoCommerceRecords(const QString& path, const QString& kind);

// The entries of a ZIP archive without a comment, by name. Only stored (uncompressed) entries are read, and
// each must match its CRC-32; none when the archive is anything else.
std::optional<QMap<QString, QByteArray>> readStoredZip(const QByteArray& archive);

// The code of the last sign-in code file in `dataDir`, or empty.
QString signInCodeIn(const QString& dataDir);

class EngineProcess;

// The e-mail code exchange against a running engine whose data folder is `dataDir`: asks for a
// code, reads it from the data folder and verifies it. Returns the verification reply (the session
// on 200); a failed code request gives that reply instead.
HttpResult signInWithCode(HttpClient& http, const EngineProcess& engine, const QString& dataDir, const QString& email);

// The same exchange, then the tokens in the app's session file as a sign-in leaves them.
bool signInAndSaveSession(HttpClient& http, const EngineProcess& engine, const QString& dataDir, const QString& email);

// The user's part of a Gmail sign-in in the browser: the engine's consent page at the authorization URL it handed
// out (which must answer 200 with the page), then its "Allow". Returns the callback URL the browser is sent back to
// ("orvane://gmail-oauth?state=…&code=…"), or an empty URL.
QUrl gmailConsent(HttpClient& http, const EngineProcess& engine, const QUrl& authorizationURL);

// How a browser reaches Link's pages: a request with an optional form body, its reply.
using LinkBrowser = std::function<HttpResult(const QByteArray& method, const QUrl& url, const QByteArray& form)>;
// Over HTTP, as a browser does.
LinkBrowser linkBrowser(HttpClient& http);
// Straight into an in-process engine's page handler (the URL's path and query are what count).
LinkBrowser linkBrowser(EngineService& service);

// The user at Link's device page (`page`, as the app showed it): enters `phrase`, then presses Approve or Refuse on
// the page that names the device. The last page's status (200 when the answer was taken, 404 for a phrase that names
// no waiting device, 410 once the question lapsed), 0 when a page was not one a user could go on from.
int answerLinkDevicePage(const LinkBrowser& browser, const QUrl& page, const QString& phrase, bool approve);
// The user at a spend's page: presses Approve or Decline. The last page's status, as above.
int answerLinkSpendPage(const LinkBrowser& browser, const QUrl& page, bool approve);
// What the agent does for a run signed on this computer: asks Link, with the session the app saved, to put the run's
// spend to the user. The spend's page, or an empty URL when Link did not take the spend.
QUrl askLinkForSpend(HttpClient& http, const EngineProcess& engine, const QString& runId);

// Sends `client`'s token refreshes to the engine (anon key "anon") and waits until a health check finds it connected
// and the client signed in.
bool connectToEngine(EngineClient& client, const EngineProcess& engine);

// The live client environment cut off from the rest of the app: no hooks, no bundle identifier, and
// `defaults` (a test home's) for the client's own values.
EngineClientEnvironment isolatedEnvironment(std::function<std::shared_ptr<Defaults>()> defaults);

// The real `orvane-engine` on a free loopback port.
class EngineProcess {
public:
    ~EngineProcess();
    // Starts with `--port 0` plus `args` and reads the port from the first output line.
    bool start(const QStringList& args);
    void stop();

    QUrl url(const QString& pathAndQuery) const;
    // "http://127.0.0.1:<port>", the base URL the app is given.
    QString baseURL() const;
    quint16 port() const { return m_port; }
    // Where the engine serves Link's pages, from its second output line.
    const QString& linkOrigin() const { return m_linkOrigin; }

    static QString programPath();

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_linkOrigin;
};

} // namespace orvane::engine::test
