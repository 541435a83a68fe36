#include "EngineTestKit.h"

#include "BuildPaths.h"
#include "WaitUntil.h"
#include "EngineStore.h"
#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <functional>

namespace orvane::engine::test {

using namespace std::chrono_literals;

QJsonObject HttpResult::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray jsonBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QNetworkReply* HttpClient::start(const QByteArray& method, const QUrl& url, const QByteArray& body, const Headers& headers)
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

HttpResult HttpClient::finish(QNetworkReply* reply)
{
    waitUntil([reply] { return reply->isFinished(); }, 15s);
    HttpResult out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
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
    const QString name = QStringLiteral("test-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(connectOptions);
        if (db.open())
            use(db);
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

QString dumpDatabase(const QString& path)
{
    QString out = QStringLiteral("<cannot open>");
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
        ok = ok && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    });
    return ok;
}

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

QString signInCodeIn(const QString& dataDir)
{
    QFile f(dataDir + QStringLiteral("/sign-in-code.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("code")).toString();
}

HttpResult signInWithCode(HttpClient& http, const EngineProcess& engine, const QString& dataDir, const QString& email)
{
    const HttpResult requested = http.send("POST", engine.url(QStringLiteral("/auth/supabase/login")),
                                           jsonBody({{QStringLiteral("email"), email}}));
    if (requested.status != 200)
        return requested;
    return http.send("POST", engine.url(QStringLiteral("/auth/supabase/verify-otp")),
                     jsonBody({{QStringLiteral("email"), email}, {QStringLiteral("token"), signInCodeIn(dataDir)}}));
}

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

EngineProcess::~EngineProcess()
{
    stop();
}

QString EngineProcess::programPath()
{
    return QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane-engine");
}

bool EngineProcess::start(const QStringList& args)
{
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(programPath(), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
    if (!m_process->waitForStarted(10000))
        return false;
    waitUntil([this] { return m_process->canReadLine() || m_process->state() != QProcess::Running; }, 15s);
    const QString first = QString::fromUtf8(m_process->readLine()).trimmed();
    const auto match = QRegularExpression(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$")).match(first);
    m_port = match.hasMatch() ? match.captured(1).toUShort() : 0;
    return m_port != 0;
}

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
}

QString EngineProcess::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QUrl EngineProcess::url(const QString& pathAndQuery) const
{
    return QUrl(baseURL() + pathAndQuery);
}

bool connectToEngine(EngineClient& client, const EngineProcess& engine)
{
    RequestPipelineSettings settings = client.pipelineSettings();
    settings.refresh.signInServiceURL = engine.baseURL();
    settings.refresh.anonKey = QStringLiteral("anon");
    client.setPipelineSettings(settings);
    client.checkHealth();
    return waitUntil([&client] { return client.isConnected() && client.isAuthenticated(); }, 20s);
}

} // namespace orvane::engine::test
