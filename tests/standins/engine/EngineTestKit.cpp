/*
 * Gives the engine tests their helpers for driving an engine from outside and for looking into its
 * database. EngineProcess runs the engine program and learns its addresses from the first two
 * lines it prints, and HttpClient sends requests and waits for the replies. The sign-in, Gmail
 * consent and Link page helpers build on these and act as a user with a browser would. Link pages
 * are reached through a LinkBrowser function, so the same steps run over HTTP or directly against
 * an EngineService. The SQL helpers each open a private SQLite connection for one task and remove
 * it afterwards.
 */
#include "EngineTestKit.h"

#include "BuildPaths.h"
#include "EngineService.h"
#include "EngineStore.h"
#include "WaitUntil.h"
#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrlQuery>
#include <QUuid>
#include <QtEndian>

#include <zlib.h>

#include <functional>

namespace orvane::engine::test {

using namespace std::chrono_literals;

// Writes a copy of the demo seed to `path` in which the first account has `key` set to `value`,
// replacing what the seed had there. Other accounts stay as they are. Returns false when either
// file can't be opened or nothing could be written.
bool writeDemoSeedWith(const QString& path, const QString& key, const QJsonValue& value)
{
    QFile demo(demoSeedPath());
    if (!demo.open(QIODevice::ReadOnly))
        return false;
    QJsonObject seed = QJsonDocument::fromJson(demo.readAll()).object();
    QJsonArray accounts = seed.value(QStringLiteral("accounts")).toArray();
    QJsonObject account = accounts.at(0).toObject();
    // `account` and `accounts` are copies, so the change has to be put back at each level, into
    // the array and then into the seed, or the file would be written without it.
    account.insert(key, value);
    accounts.replace(0, account);
    seed.insert(QStringLiteral("accounts"), accounts);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(seed).toJson()) > 0;
}

// A body that is empty, malformed or an array gives an empty object, so a caller sees missing keys
// and not a parse error.
QJsonObject HttpResult::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray jsonBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Returns without waiting, so a test can have several requests under way. Hand each reply to
// finish(), which waits for it and disposes of it.
QNetworkReply* HttpClient::start(const QByteArray& method, const QUrl& url, const QByteArray& body,
                                 const Headers& headers)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return m_nam.sendCustomRequest(request, method, body);
}

HttpResult HttpClient::send(const QByteArray& method, const QUrl& url, const QByteArray& body, const Headers& headers)
{
    return finish(start(method, url, body, headers));
}

// Waits at most 15 seconds and then schedules the reply for deletion, so the pointer must not be
// used afterwards. Without an HTTP response there is no status attribute and `status` is 0;
// `error` then gives the reason.
HttpResult HttpClient::finish(QNetworkReply* reply)
{
    waitUntil([reply] { return reply->isFinished(); }, 15s);
    HttpResult out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply that is still running has no error of its own yet, so the expired wait is reported
    // as a timeout.
    out.error = reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError;
    for (const auto& [name, value] : reply->rawHeaderPairs())
        out.headers.insert(name.toLower(), value);
    out.body = reply->readAll();
    reply->deleteLater();
    return out;
}

namespace {

// Hands `use` a private connection to the database at `path` when it opens, then removes the
// connection again.
void withDatabase(const QString& path, const QString& connectOptions, const std::function<void(QSqlDatabase&)>& use)
{
    // Adding a connection under a name already in use would replace that connection, so each call
    // makes up its own.
    const QString name = QStringLiteral("test-") + QUuid::createUuid().toString();
    {
        // The inner block ends the life of `db` before removeDatabase, which needs that no handle
        // or query still uses the connection. For the same reason `use` must not keep a copy.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(connectOptions);
        // When the open fails `use` isn't called, so callers set their result to the failure value
        // beforehand.
        if (db.open())
            use(db);
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// Turns the tables into text, so that two states of a database can be compared as strings. Each
// table gives a `[name]` line and then a line for each row, with the fields in hex and `|` between
// them: a row of 5 and `ab` becomes `35|6162`. Hex keeps a separator or line break inside a value
// from upsetting the layout. NULL and an empty value look alike.
QString dumpDatabase(const QString& path)
{
    QString out = QStringLiteral("<cannot open>");
    // Opened read-only, so taking a dump neither changes the file nor creates a missing one.
    withDatabase(path, QStringLiteral("QSQLITE_OPEN_READONLY"), [&out](QSqlDatabase& db) {
        out.clear();
        QSqlQuery tables(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), db);
        QStringList names;
        while (tables.next())
            names.append(tables.value(0).toString());
        for (const QString& table : names) {
            out += QStringLiteral("[%1]\n").arg(table);
            // Table names come from the database itself, not from outside input.
            QSqlQuery rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1").arg(table), db);
            while (rows.next()) {
                QStringList fields;
                for (int i = 0; i < rows.record().count(); ++i)
                    fields.append(rows.value(i).toByteArray().toHex());
                out += fields.join(u'|') + u'\n';
            }
        }
    });
    return out;
}

// Takes the database back to the schema just before the step that lists `table`. That step's index
// is also the number of steps before it: for a table in steps[3], steps 0 to 2 stay, the tables of
// step 3 and later are dropped, and the version becomes 3. Returns false for a table that no step
// lists, and when the file can't be opened or a statement fails.
bool rewindSchemaBefore(const QString& path, const QString& table)
{
    const QList<QStringList> steps = EngineStore::schemaStepTables();
    qsizetype version = 0;
    while (version < steps.size() && !steps[version].contains(table))
        ++version;
    if (version == steps.size())
        return false;
    bool ok = false;
    withDatabase(path, {}, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        ok = true;
        for (qsizetype step = version; step < steps.size() && ok; ++step) {
            // Table names come from the schema's own statements.
            for (const QString& name : steps[step])
                ok = ok && q.exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(name));
        }
        // Set last, and only when each drop worked, so the version isn't lowered while tables of
        // the later steps remain.
        ok = ok && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    });
    return ok;
}

// Empty when the database can't be opened or has no such row.
QByteArray tokenSecretOf(const QString& path)
{
    QByteArray secret;
    withDatabase(path, {}, [&secret](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
        q.addBindValue(QStringLiteral("token_secret"));
        if (q.exec() && q.next())
            secret = q.value(0).toByteArray();
    });
    return secret;
}

// A token counts as spent once `used_at` is set. The result is -1 when the database can't be read,
// which keeps that apart from no spent tokens.
int spentRefreshTokens(const QString& path)
{
    int count = -1;
    withDatabase(path, {}, [&count](QSqlDatabase& db) {
        QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM refresh_tokens WHERE used_at IS NOT NULL"), db);
        if (q.next())
            count = q.value(0).toInt();
    });
    return count;
}

// Reads through EngineStore and not with SQL of its own. A store that doesn't open, a missing demo
// account and a failed read all give an empty list, so an empty result alone doesn't say that
// there are no records.
QList<QJsonObject> demoCommerceRecords(const QString& path, const QString& kind)
{
    auto store = EngineStore::open(path);
    if (!store)
        return {};
    const auto user = (*store)->userByEmail(QStringLiteral("demo@nembry.test"));
    if (!user || !*user)
        return {};
    return (*store)->commerceRecords((*user)->id, kind).value_or(QList<QJsonObject>());
}

// Reads a zip archive whose entries are stored without compression and maps each name to its
// bytes. It goes from the end record to the central directory, and from each directory entry to
// the local header and data. One bad entry makes the whole result nullopt, so a caller doesn't get
// part of an archive.
std::optional<QMap<QString, QByteArray>> readStoredZip(const QByteArray& archive)
{
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(archive.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(archive.constData() + at); };
    // The end record takes 22 bytes when no comment follows it, so an archive with a trailing
    // comment is refused. A shorter input makes `end` negative, which is tested before the first
    // read because u16 and u32 check no bounds.
    const qsizetype end = archive.size() - 22;
    if (end < 0 || u32(end) != 0x06054b50)
        return std::nullopt;
    const qsizetype count = u16(end + 10);
    qsizetype at = u32(end + 16);
    QMap<QString, QByteArray> out;
    for (qsizetype i = 0; i < count; ++i) {
        // The room for the entry's 46 fixed bytes is tested before its fields are read. A
        // compression method other than 0 means that the data isn't simply stored.
        if (at + 46 > end || u32(at) != 0x02014b50 || u16(at + 10) != 0)
            return std::nullopt;
        const quint32 crc = u32(at + 16);
        const qsizetype size = u32(at + 24);
        const qsizetype nameLength = u16(at + 28);
        const qsizetype local = u32(at + 42);
        const QString name = QString::fromUtf8(archive.mid(at + 46, nameLength));
        // Moves to the next entry past the name, the extra field and the comment. The lengths on
        // the right are still read at the old position: a 5-byte name with neither of the others
        // moves `at` by 51.
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
        if (local + 30 > end || u32(local) != 0x04034b50)
            return std::nullopt;
        // The local header has its own name and extra lengths, which can differ from those in the
        // directory, so the start of the data is worked out from these. With the header at 0, a
        // 5-byte name and no extra field, it is 35.
        const qsizetype data = local + 30 + u16(local + 26) + u16(local + 28);
        if (data + size > end)
            return std::nullopt;
        const QByteArray bytes = archive.mid(data, size);
        if (crc32_z(0, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<z_size_t>(bytes.size())) != crc)
            return std::nullopt;
        out.insert(name, bytes);
    }
    return out;
}

// Empty when the file is missing, isn't JSON or has no `code` string.
QString signInCodeIn(const QString& dataDir)
{
    QFile f(dataDir + QStringLiteral("/sign-in-code.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("code")).toString();
}

// Asks for a code and sends it back as the user would. The code file is read only after the first
// request got 200, since the second body is built then. When the first request is refused, its
// result is returned in place of the second one's.
HttpResult signInWithCode(HttpClient& http, const EngineProcess& engine, const QString& dataDir, const QString& email)
{
    const HttpResult requested = http.send("POST", engine.url(QStringLiteral("/auth/supabase/login")),
                                           jsonBody({{QStringLiteral("email"), email}}));
    if (requested.status != 200)
        return requested;
    return http.send("POST", engine.url(QStringLiteral("/auth/supabase/verify-otp")),
                     jsonBody({{QStringLiteral("email"), email}, {QStringLiteral("token"), signInCodeIn(dataDir)}}));
}

// Puts the tokens into the standard AuthSessionStore, where askLinkForSpend looks for them. False
// means that the sign-in was refused or the save failed.
bool signInAndSaveSession(HttpClient& http, const EngineProcess& engine, const QString& dataDir, const QString& email)
{
    const HttpResult verified = signInWithCode(http, engine, dataDir, email);
    if (verified.status != 200)
        return false;
    const QJsonObject session = verified.json();
    return AuthSessionStore::standard()
        .saveSignIn(session.value(QStringLiteral("access_token")).toString(),
                    session.value(QStringLiteral("refresh_token")).toString(), std::nullopt)
        .has_value();
}

// Follows the consent page's link and returns the address the engine redirects to, without
// fetching it. An empty URL stands for each way this can fail, from a foreign address to a reply
// other than 302.
QUrl gmailConsent(HttpClient& http, const EngineProcess& engine, const QUrl& authorizationURL)
{
    // Only this engine's own pages: the URL the app would open, on the engine's address.
    if (authorizationURL.scheme() != QLatin1String("http") || authorizationURL.port() != engine.port())
        return {};
    const HttpResult page = http.send("GET", authorizationURL);
    if (page.status != 200 || !page.header("content-type").startsWith("text/html"))
        return {};
    // The page's "Allow" link.
    const qsizetype end = page.body.indexOf("\">Allow</a>");
    // Searches backwards from the link text, so it finds the nearest href before it and not that
    // of an earlier link.
    const qsizetype start = page.body.lastIndexOf("href=\"", end);
    if (end < 0 || start < 0)
        return {};
    // Skips the 6 characters of `href="` and stops at the closing quote. engine.url() then puts
    // the engine's address in front.
    const QString allow = QString::fromUtf8(page.body.mid(start + 6, end - start - 6));
    const HttpResult consent = http.send("GET", engine.url(allow));
    return consent.status == 302 ? QUrl(QString::fromUtf8(consent.header("Location"))) : QUrl();
}

// The returned function refers to `http`, so the client must outlive it. A POST is marked as a
// form, as a browser would send it.
LinkBrowser linkBrowser(HttpClient& http)
{
    return [&http](const QByteArray& method, const QUrl& url, const QByteArray& form) {
        Headers headers;
        if (method == "POST")
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
        return http.send(method, url, form, headers);
    };
}

// Calls the service directly, with no process or socket between, and the service must outlive the
// returned function. The reply is put into an HttpResult with lower-case header names, as
// HttpClient::finish does, so the form helpers can treat both browsers alike.
LinkBrowser linkBrowser(EngineService& service)
{
    return [&service](const QByteArray& method, const QUrl& url, const QByteArray& form) {
        EngineRequest request;
        request.method = method;
        request.path = url.path(QUrl::FullyEncoded);
        request.query = QUrlQuery(url);
        request.body = form;
        const EngineReply reply = service.handleLinkPage(request);
        HttpResult out;
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.headers.insert(name.toLower(), value);
        out.body = reply.body;
        return out;
    };
}

namespace {

// The page's form as a browser submits it: its action, its hidden fields and the typed ones, and the pressed
// button's name and value when `button` names one the form has. None when the page has no such form.
std::optional<std::pair<QUrl, QByteArray>> submittedForm(const QUrl& page, const HttpResult& shown,
                                                         const QList<QPair<QString, QString>>& typed,
                                                         const QString& button = {})
{
    if (!shown.header("content-type").startsWith("text/html"))
        return std::nullopt;
    const QString html = QString::fromUtf8(shown.body);
    // Expects `action` before `method`, spelled as here, and takes the first such form. The short
    // match runs across line breaks but stops at the first closing tag, so fields of a later form
    // aren't mixed in.
    static const QRegularExpression form(QStringLiteral("<form action=\"([^\"]*)\" method=\"post\">(.*?)</form>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const auto found = form.match(html);
    if (!found.hasMatch())
        return std::nullopt;
    const QString fields = found.captured(2);
    QUrlQuery body;
    static const QRegularExpression hidden(
        QStringLiteral("<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\">"));
    for (auto it = hidden.globalMatch(fields); it.hasNext();) {
        const auto field = it.next();
        body.addQueryItem(field.captured(1), field.captured(2));
    }
    // A typed field must exist in the form, so a test can't send something the page never asked
    // for. The button is held to the same rule below.
    for (const auto& [name, value] : typed) {
        if (!fields.contains(QStringLiteral("name=\"%1\"").arg(name)))
            return std::nullopt;
        body.addQueryItem(name, value);
    }
    if (!button.isEmpty()) {
        if (!fields.contains(QStringLiteral("name=\"answer\" value=\"%1\"").arg(button)))
            return std::nullopt;
        body.addQueryItem(QStringLiteral("answer"), button);
    }
    // The action is resolved against the page's address: on a page at `/a/b`, the action `c` leads
    // to `/a/c` and `/c` to `/c`.
    return std::pair{page.resolved(QUrl(found.captured(1))), body.query(QUrl::FullyEncoded).toUtf8()};
}

// Presses one of the two answer buttons on a page already fetched from `at`. Gives the status of
// the answer, the page's own status when that isn't 200, or 0 when the page has no form with that
// button.
int pressAnswer(const LinkBrowser& browser, const QUrl& at, const HttpResult& shown, bool approve)
{
    if (shown.status != 200)
        return shown.status;
    const auto answer = submittedForm(at, shown, {}, approve ? QStringLiteral("approve") : QStringLiteral("refuse"));
    if (!answer)
        return 0;
    return browser("POST", answer->first, answer->second).status;
}

} // namespace

// Goes through two forms: the phrase is entered first, and the page that comes back holds the
// answer buttons. That second page came from the first form's action, so its own action is
// resolved against that address. A first page that isn't 200 gives 0, while a refused phrase gives
// the status of its refusal.
int answerLinkDevicePage(const LinkBrowser& browser, const QUrl& page, const QString& phrase, bool approve)
{
    const HttpResult shown = browser("GET", page, {});
    if (shown.status != 200)
        return 0;
    const auto entered = submittedForm(page, shown, {{QStringLiteral("phrase"), phrase}});
    if (!entered)
        return 0;
    return pressAnswer(browser, entered->first, browser("POST", entered->first, entered->second), approve);
}

// Has no phrase step, so the first page already holds the buttons, and a page that isn't 200 gives
// its own status here.
int answerLinkSpendPage(const LinkBrowser& browser, const QUrl& page, bool approve)
{
    return pressAnswer(browser, page, browser("GET", page, {}), approve);
}

// Needs a session saved beforehand, for instance by signInAndSaveSession. The request has an empty
// body and names the run in its path. The URL is empty without a session or when the engine
// doesn't answer 200.
QUrl askLinkForSpend(HttpClient& http, const EngineProcess& engine, const QString& runId)
{
    const std::optional<AuthSessionSnapshot> session = loadSessionSnapshot(AuthSessionStore::standard());
    if (!session)
        return {};
    const HttpResult asked = http.send("POST",
                                       engine.url(QStringLiteral("/api/v1/commerce/runs/%1/link-spend").arg(runId)), {},
                                       {{"Authorization", "Bearer " + session->accessToken.toUtf8()}});
    return asked.status == 200 ? QUrl(asked.json().value(QStringLiteral("url")).toString()) : QUrl();
}

// A test that ends early leaves no engine running behind it.
EngineProcess::~EngineProcess()
{
    stop();
}

QString EngineProcess::programPath()
{
    return buildBinaryDir() + QStringLiteral("/bin/orvane-engine");
}

// Stops an engine started earlier, then asks for port 0, which lets the system pick a free one,
// and reads the real port from the output. True needs both the port and the Link origin. When the
// output isn't as expected the process may still be running, until stop() or the destructor ends
// it.
bool EngineProcess::start(const QStringList& args)
{
    stop();
    m_process = std::make_unique<QProcess>();
    // Error output goes on to the test's own, while standard output stays readable here, since the
    // two address lines come from it.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(programPath(), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
    if (!m_process->waitForStarted(10000))
        return false;
    // The wait also ends when the process exits, so a failed launch doesn't use up the 15 seconds.
    waitUntil([this] { return m_process->canReadLine() || m_process->state() != QProcess::Running; }, 15s);
    const QString first = QString::fromUtf8(m_process->readLine()).trimmed();
    const auto match = QRegularExpression(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$")).match(first);
    // A line of another form, or a number too large for a port, gives 0, which the return below
    // counts as a failure.
    m_port = match.hasMatch() ? match.captured(1).toUShort() : 0;
    // The second line follows the first at once.
    waitUntil([this] { return m_process->canReadLine() || m_process->state() != QProcess::Running; }, 15s);
    const QString second = QString::fromUtf8(m_process->readLine()).trimmed();
    static const QString linkPrefix = QStringLiteral("Link pages on ");
    m_linkOrigin = second.startsWith(linkPrefix) ? second.mid(linkPrefix.size()) : QString();
    return m_port != 0 && !m_linkOrigin.isEmpty();
}

// Asks the engine to end and kills it only if it is still there after 10 seconds. Port and origin
// are cleared so that the address of an ended engine isn't used again. With nothing started it
// does nothing, which start() relies on for its first call.
void EngineProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
    m_port = 0;
    m_linkOrigin.clear();
}

QString EngineProcess::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QUrl EngineProcess::url(const QString& pathAndQuery) const
{
    return QUrl(baseURL() + pathAndQuery);
}

// Points the client's token refresh at this engine, loads the saved session and waits up to 20
// seconds until it is both connected and signed in. The session has to be saved before this call,
// or the second condition isn't met.
bool connectToEngine(EngineClient& client, const EngineProcess& engine)
{
    // Changes a copy of the current settings, so those not named here keep their values.
    RequestPipelineSettings settings = client.pipelineSettings();
    settings.refresh.signInServiceURL = engine.baseURL();
    settings.refresh.anonKey = QStringLiteral("anon");
    client.setPipelineSettings(settings);
    // A shared client made by an earlier test read the session before this one saved its own, as the app
    // reads it again after a sign-in.
    client.loadAuthState();
    client.checkHealth();
    return waitUntil([&client] { return client.isConnected() && client.isAuthenticated(); }, 20s);
}

// Starts from the live environment and replaces the hooks, the defaults and the bundle identifier,
// which is then absent. Other members keep their live values.
EngineClientEnvironment isolatedEnvironment(std::function<std::shared_ptr<Defaults>()> defaults)
{
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.hooks = {};
    env.defaults = std::move(defaults);
    env.bundleIdentifier = [] { return std::optional<QString>(); };
    return env;
}

} // namespace orvane::engine::test
