#include "EngineStore.h"

#include "Jwt.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace orvane::engine {

namespace {

// Each step takes the database from the version before it to the next; an older database runs the
// steps it has not seen yet. The version is the number of steps.
const std::vector<std::vector<const char*>> kSchemaSteps = {
    {
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL)",
        "CREATE TABLE users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, created_at INTEGER NOT NULL,"
        " sources_connected TEXT NOT NULL DEFAULT '[]')",
        "CREATE TABLE sign_in_codes (email TEXT PRIMARY KEY, code_hash BLOB NOT NULL, expires_at INTEGER NOT NULL,"
        " attempts INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " created_at INTEGER NOT NULL, revoked_at INTEGER)",
        "CREATE TABLE refresh_tokens (token_hash BLOB PRIMARY KEY,"
        " session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE, created_at INTEGER NOT NULL, used_at INTEGER)",
        "CREATE TABLE relationships (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, peer_id TEXT NOT NULL,"
        " channel TEXT NOT NULL, msg_count_lifetime INTEGER NOT NULL, record TEXT NOT NULL,"
        " PRIMARY KEY (user_id, peer_id, channel))",
    },
    {
        "CREATE TABLE source_states (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, source TEXT NOT NULL,"
        " position INTEGER NOT NULL, state TEXT NOT NULL, PRIMARY KEY (user_id, source))",
    },
    {
        "CREATE TABLE network_scores (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " score TEXT NOT NULL)",
    },
    // A database whose version was set back may hold these tables already.
    {
        "CREATE TABLE IF NOT EXISTS shopping_agent (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " status TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS outreach (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, outreach_id TEXT NOT NULL,"
        " created_at_ms INTEGER NOT NULL, record TEXT NOT NULL, PRIMARY KEY (user_id, outreach_id))",
        "CREATE TABLE IF NOT EXISTS outreach_settings (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " craigslist_region TEXT NOT NULL, inferred_region TEXT NOT NULL, no_listings_queries TEXT NOT NULL)",
    },
    {
        "CREATE TABLE cards (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, suggestion_id TEXT NOT NULL,"
        " kind TEXT NOT NULL, position INTEGER NOT NULL, product_key TEXT NOT NULL, record TEXT NOT NULL,"
        " PRIMARY KEY (user_id, suggestion_id))",
        "CREATE TABLE closed_cards (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " suggestion_id TEXT NOT NULL, closed_at INTEGER NOT NULL, PRIMARY KEY (user_id, suggestion_id))",
        "CREATE TABLE muted_products (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " product_key TEXT NOT NULL, product_name TEXT NOT NULL, muted_at INTEGER NOT NULL,"
        " PRIMARY KEY (user_id, product_key))",
    },
    {
        "CREATE TABLE shipping_profiles (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " profile TEXT NOT NULL)",
        "CREATE TABLE sharing_settings (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " opted_in INTEGER NOT NULL, excluded_sectors TEXT NOT NULL)",
        "CREATE TABLE source_settings (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " sources TEXT NOT NULL)",
        "CREATE TABLE timezone_settings (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " timezone TEXT, auto INTEGER NOT NULL, device_zone TEXT NOT NULL)",
        "CREATE TABLE discoverability (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " enabled INTEGER NOT NULL)",
        "CREATE TABLE purchases (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, purchase_id TEXT NOT NULL,"
        " purchased_at_ms INTEGER, record TEXT NOT NULL, PRIMARY KEY (user_id, purchase_id))",
    },
    // Purchasable suggestions, commerce intents, checkout runs and purchase keys, each a JSON record.
    {
        "CREATE TABLE commerce_records (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " kind TEXT NOT NULL, record_key TEXT NOT NULL, record TEXT NOT NULL, PRIMARY KEY (user_id, kind, record_key))",
    },
    // Link wallet, Gmail and deletion jobs. A database whose version was set back may hold these tables already.
    {
        "CREATE TABLE IF NOT EXISTS link_wallets (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " enabled INTEGER NOT NULL DEFAULT 0, connected INTEGER NOT NULL DEFAULT 0, device_id TEXT, last_request_id TEXT)",
        "CREATE TABLE IF NOT EXISTS link_wallet_revocations (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " device_id TEXT NOT NULL, PRIMARY KEY (user_id, device_id))",
        "CREATE TABLE IF NOT EXISTS gmail_accounts (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, email TEXT NOT NULL,"
        " sync_enabled INTEGER NOT NULL, use_for_context INTEGER NOT NULL, use_for_commerce INTEGER NOT NULL,"
        " PRIMARY KEY (user_id, email))",
        "CREATE TABLE IF NOT EXISTS gmail_handoffs (state TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " code_challenge TEXT NOT NULL, email TEXT NOT NULL, code_hash BLOB, expires_at INTEGER NOT NULL)",
        // No reference to the account: a job outlives the account it deletes.
        "CREATE TABLE IF NOT EXISTS deletion_jobs (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, status TEXT NOT NULL,"
        " created_at INTEGER NOT NULL)",
    },
    // People: person records, merges, name suggestions, monthly points, the contact card, text consent and connections
    // as JSON records by kind; phone codes in flight; feedback by idempotency key.
    {
        "CREATE TABLE IF NOT EXISTS people_records (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " kind TEXT NOT NULL, record_key TEXT NOT NULL, position INTEGER NOT NULL, record TEXT NOT NULL,"
        " PRIMARY KEY (user_id, kind, record_key))",
        "CREATE TABLE IF NOT EXISTS phone_codes (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " phone TEXT NOT NULL, code_hash BLOB NOT NULL, expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS feedback (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " idempotency_key TEXT NOT NULL, kind TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL,"
        " created_at INTEGER NOT NULL, PRIMARY KEY (user_id, idempotency_key))",
    },
    // The feature protocol (each account's features in the order they are applied, and their leases) and the
    // registered purchase device keys, whose ids are never taken twice.
    {
        "CREATE TABLE features (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, feature_key TEXT NOT NULL,"
        " position INTEGER NOT NULL, record TEXT NOT NULL, attempt_count INTEGER NOT NULL DEFAULT 0,"
        " done INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (user_id, feature_key))",
        "CREATE TABLE feature_leases (lease_no INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, feature_key TEXT NOT NULL, closed_at INTEGER)",
        "CREATE TABLE device_keys (device_id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " public_key TEXT NOT NULL, registered_at INTEGER NOT NULL, revoked_at INTEGER, replaced_by TEXT)",
    },
    // Every feature outcome the app reported, as sent, oldest first.
    {
        "CREATE TABLE feature_reports (report_no INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, feature_key TEXT NOT NULL, status TEXT,"
        " error TEXT, summary TEXT NOT NULL, reported_at INTEGER NOT NULL)",
    },
    // Each account's first graph set-up: its stages as seeded and how many times it has been read.
    {
        "CREATE TABLE graph_setups (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " stages TEXT NOT NULL, reads INTEGER NOT NULL DEFAULT 0)",
    },
    // Each account's discovery consent: when it was first given and how many requests gave it.
    {
        "CREATE TABLE discovery_consents (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " consented_at INTEGER NOT NULL, requests INTEGER NOT NULL DEFAULT 1)",
    },
    // What the service knows about each of an account's people (loops, facts, expertise, recommendations,
    // purchases), one JSON record per person.
    {
        "CREATE TABLE person_contexts (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " person_id TEXT NOT NULL, record TEXT NOT NULL, PRIMARY KEY (user_id, person_id))",
    },
    // How many times each account has read a commerce page that answers "still pending" on its first reads.
    {
        "CREATE TABLE read_counts (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, kind TEXT NOT NULL,"
        " record_key TEXT NOT NULL, reads INTEGER NOT NULL, PRIMARY KEY (user_id, kind, record_key))",
    },
    // What the service believes about each account: whether its beliefs are ready and when they were made, its
    // headlines and beliefs in order, and its learned facts in order (the expired ones served only when asked for).
    {
        "CREATE TABLE belief_states (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " ready INTEGER NOT NULL, generated_at TEXT)",
        "CREATE TABLE belief_records (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, kind TEXT NOT NULL,"
        " position INTEGER NOT NULL, record TEXT NOT NULL, PRIMARY KEY (user_id, kind, position))",
        "CREATE TABLE commerce_facts (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " position INTEGER NOT NULL, record TEXT NOT NULL, expired INTEGER NOT NULL, PRIMARY KEY (user_id, position))",
    },
    // What the service thinks each account knows well: its expertise reply as seeded.
    {
        "CREATE TABLE user_expertise (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " reply TEXT NOT NULL)",
    },
    // The sign-in that registered each purchase key, and the devices each account's user approved in Link.
    {
        "CREATE TABLE device_key_sessions (device_id TEXT PRIMARY KEY REFERENCES device_keys(device_id)"
        " ON DELETE CASCADE, session_id TEXT NOT NULL)",
        "CREATE TABLE link_device_grants (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " device_id TEXT NOT NULL, granted_at INTEGER NOT NULL, PRIMARY KEY (user_id, device_id))",
    },
    // The questions Link puts to its user on its own pages: a device's connection, a spend.
    {
        "CREATE TABLE link_approvals (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " kind TEXT NOT NULL, subject TEXT NOT NULL, phrase TEXT NOT NULL, answer TEXT NOT NULL,"
        " expires_at INTEGER NOT NULL, detail TEXT NOT NULL)",
    },
};

// Carries over the error's text and nothing else, so a caller can report the failure but has no
// code by which to tell, say, a constraint violation from a locked database.
StoreError sqlError(const QSqlError& e)
{
    return StoreError{e.text()};
}

// `n` has to be a multiple of 4: the buffer starts uninitialised and is filled in whole 32-bit
// words, so 32 bytes are 8 words, while a remainder would stay unfilled. `system()` draws from the
// operating system's generator, which is what makes the bytes fit for a secret.
QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(out.data()), n / 4);
    return out;
}

} // namespace

// Records the connection's name and no more. The object is unusable until `open` has attached a
// database to it.
EngineStore::EngineStore(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

// The order matters, because Qt wants no query or database handle left on a connection when it is
// removed: first the cached statements go, then the database is closed, then `m_db` gives up its
// handle, and the name is unregistered last.
EngineStore::~EngineStore()
{
    m_statements.clear();
    if (m_db.isValid())
        m_db.close();
    // Assigning an empty handle lets go of the connection while `m_db` itself is still alive;
    // without it, `removeDatabase` would find the connection still in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Any early return destroys the half-opened store, whose destructor closes the database and
// unregisters the connection, so a failed open leaves no connection behind. The file may remain,
// with the schema steps that were already committed.
std::expected<std::unique_ptr<EngineStore>, StoreError> EngineStore::open(const QString& path)
{
    // Qt keeps connections in a table shared by the whole process, and adding one under a name
    // already taken replaces the earlier one. The random suffix lets several stores be open at
    // once, even on the same path.
    std::unique_ptr<EngineStore> store(
        new EngineStore(QStringLiteral("orvane-engine-") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    store->m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), store->m_connectionName);
    // The database holds the token secret: create it private before SQLite does (its journal files
    // take the database file's mode).
    if (const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        fd >= 0)
        ::close(fd);
    // A failed create is passed over on purpose: `O_EXCL` refuses a file that already exists,
    // which is the normal case from the second start on, and that file then keeps the mode it has.
    store->m_db.setDatabaseName(path);
    if (!store->m_db.open())
        return std::unexpected(sqlError(store->m_db.lastError()));
    // These run before `migrate` because SQLite ignores a change of `foreign_keys` inside a
    // transaction. That setting is per connection and usually off by default; the `ON DELETE
    // CASCADE` clauses and the references to `users` have no effect without it. The busy timeout
    // makes a statement wait up to 5000 ms for another connection's lock before it fails.
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA busy_timeout = 5000"}) {
        if (auto r = store->run(QString::fromLatin1(pragma)); !r)
            return std::unexpected(r.error());
    }
    // Has to come before `loadSecrets`, since the first schema step creates the `meta` table in
    // which the secrets are kept.
    if (auto r = store->migrate(); !r)
        return std::unexpected(r.error());
    if (auto r = store->loadSecrets(); !r)
        return std::unexpected(r.error());
    return store;
}

// Runs one statement with `values` bound by position, in the order of its question marks. The
// returned query shares its result with the cached one, so the next `run` on this store, whatever
// its SQL, ends it. A loop over rows must therefore not call another store method until it has
// finished reading.
std::expected<QSqlQuery, StoreError> EngineStore::run(const QString& sql, const QVariantList& values)
{
    // Statements are prepared once and reused. Callers read a result before their next statement,
    // so every earlier one is finished here: an unfinished read would hold its snapshot open and
    // block commits.
    for (QSqlQuery& other : m_statements) {
        if (other.isActive())
            other.finish();
    }
    // The full SQL text is the key. Anything that varies belongs in `values`; text with a number
    // written into it, as `migrate` uses for the version, takes up a cache entry for each
    // different number.
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(m_db);
        if (!q.prepare(sql))
            return std::unexpected(sqlError(q.lastError()));
        // Reached after a successful prepare, so a statement that failed to prepare is tried
        // afresh next time instead of being found broken in the cache.
        it = m_statements.insert(sql, q);
    }
    QSqlQuery& q = *it;
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(static_cast<int>(i), values[i]);
    if (!q.exec())
        return std::unexpected(sqlError(q.lastError()));
    return q;
}

// Runs `body` between begin and commit, and rolls back when it returns false. The bool says
// nothing about the cause, so a body that needs to report one stores it in a variable outside
// itself, as `migrate` and `loadSecrets` do. SQLite transactions do not nest: called from inside
// another body, this one returns false without running its own.
bool EngineStore::transaction(const std::function<bool()>& body)
{
    if (!m_db.transaction())
        return false;
    const bool ok = body();
    // The last statement of the body may still be active, since `run` finishes earlier statements
    // but not its own. It is closed here so that an open read cannot stand in the way of the
    // commit.
    for (QSqlQuery& q : m_statements) {
        if (q.isActive())
            q.finish();
    }
    // A body that returned false skips the commit altogether. A commit that fails, for instance
    // because the database is locked, can leave the transaction open, and the rollback closes it
    // so that a later `transaction` can begin.
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    return true;
}

// Derives the tables from the schema text itself, so the result follows `kSchemaSteps` without a
// second list to maintain. Entry 0 holds the tables of the step that leads to version 1, starting
// with `meta` and `users`; entry 1 holds just `source_states`.
QList<QStringList> EngineStore::schemaStepTables()
{
    // The optional group takes in `IF NOT EXISTS`; without it, the captured name of such a
    // statement would be `IF`. The match is anchored, so a schema statement has to begin with
    // exactly this wording to be counted.
    static const QRegularExpression create(QStringLiteral("^CREATE TABLE (?:IF NOT EXISTS )?(\\w+)"));
    QList<QStringList> steps;
    for (const auto& step : kSchemaSteps) {
        QStringList tables;
        for (const char* statement : step) {
            if (const auto m = create.match(QLatin1String(statement)); m.hasMatch())
                tables.append(m.captured(1));
        }
        steps.append(tables);
    }
    return steps;
}

// Uses SQLite's `user_version` as the count of steps already taken. A database at version 2 starts
// at `kSchemaSteps[2]`, which creates `network_scores`, then records version 3 and goes on from
// there. Because finished steps are skipped, editing one has no effect on databases that are past
// it; a change to the schema needs a new step at the end.
std::expected<void, StoreError> EngineStore::migrate()
{
    auto version = run(QStringLiteral("PRAGMA user_version"));
    if (!version)
        return std::unexpected(version.error());
    // A new database file reports version 0 and so runs the whole list.
    const int current = version->next() ? version->value(0).toInt() : 0;
    const int latest = static_cast<int>(kSchemaSteps.size());
    // A number above `latest` means the file has been through steps this program does not know, so
    // it is refused before anything is written to it.
    if (current < 0 || current > latest)
        return std::unexpected(StoreError{QStringLiteral("unknown database version %1").arg(current)});
    for (int step = current; step < latest; ++step) {
        std::optional<StoreError> failure;
        // The tables and the new version number are committed together, since SQLite rolls back
        // both schema changes and `user_version`. If step 5 fails, the database stays at version 4
        // with none of that step's tables, and the next open starts again at step 5.
        const bool ok = transaction([&] {
            for (const char* statement : kSchemaSteps[static_cast<size_t>(step)]) {
                // Later statements of a step may refer to tables made by earlier ones, as
                // `sessions` does to `users`, so the list is run in order and stops at the first
                // error.
                if (auto r = run(QString::fromLatin1(statement)); !r) {
                    failure = r.error();
                    return false;
                }
            }
            // PRAGMA takes no bound values; the version is our own count.
            if (auto r = run(QStringLiteral("PRAGMA user_version = %1").arg(step + 1)); !r) {
                failure = r.error();
                return false;
            }
            return true;
        });
        // `failure` is empty when the begin or the commit failed and not a statement of the step;
        // the connection's own last error is then reported.
        if (!ok)
            return std::unexpected(failure.value_or(sqlError(m_db.lastError())));
    }
    return {};
}

// On a new database this makes the token secret and the anon key and stores both; afterwards it
// reads them back, which keeps them the same from one start to the next.
std::expected<void, StoreError> EngineStore::loadSecrets()
{
    // There are two layers to the answer: the outer one is an error if the read itself failed, the
    // inner one is empty if the key has no row. Mixing them up would turn a read error into the
    // creation of a new secret.
    auto readMeta = [&](const QString& key) -> std::expected<std::optional<QByteArray>, StoreError> {
        auto q = run(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key});
        if (!q)
            return std::unexpected(q.error());
        if (!q->next())
            return std::optional<QByteArray>{};
        return std::optional<QByteArray>(q->value(0).toByteArray());
    };
    auto secret = readMeta(QStringLiteral("token_secret"));
    if (!secret)
        return std::unexpected(secret.error());
    if (!*secret) {
        // 32 bytes is also the least that the check further down accepts, so a smaller number here
        // would make a new database refuse to open.
        const QByteArray fresh = randomBytes(32);
        // The public key for the sign-in service's "apikey" header, shaped like the hosted service's.
        const QJsonObject anonClaims{{QStringLiteral("iss"), QStringLiteral("orvane-engine")},
                                     {QStringLiteral("role"), QStringLiteral("anon")},
                                     {QStringLiteral("ref"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                     {QStringLiteral("iat"), QDateTime::currentSecsSinceEpoch()}};
        // The anon key is signed with the secret just made, so the two belong together and are
        // written in one transaction: a crash between them cannot leave one without the other.
        const QByteArray anon = jwt::sign(anonClaims, fresh);
        std::optional<StoreError> failure;
        const bool ok = transaction([&] {
            for (const auto& [key, value] :
                 {std::pair{QStringLiteral("token_secret"), fresh}, std::pair{QStringLiteral("anon_key"), anon}}) {
                // A plain insert, with no conflict clause: if one of the two rows already exists,
                // the primary key refuses it, the pair is rolled back and the open fails, so a
                // stored key is not overwritten.
                if (auto r = run(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?)"), {key, value}); !r) {
                    failure = r.error();
                    return false;
                }
            }
            return true;
        });
        if (!ok)
            return std::unexpected(failure.value_or(sqlError(m_db.lastError())));
        // Puts the new secret where a stored one would have been, so that the checks below serve
        // both cases. The anon key is read from the table either way.
        secret = std::optional<QByteArray>(fresh);
    }
    auto anon = readMeta(QStringLiteral("anon_key"));
    if (!anon)
        return std::unexpected(anon.error());
    // A secret without its anon key, or one shorter than 32 bytes, stops the open. Nothing is
    // generated to fill the gap, since what is already stored would no longer match.
    if (!*anon || (*secret)->size() < 32)
        return std::unexpected(StoreError{QStringLiteral("database secrets are incomplete")});
    m_tokenSecret = **secret;
    m_anonKey = QString::fromLatin1(**anon);
    return {};
}

// The comparison is exact, upper and lower case included, so callers have to pass the address in
// the same form in which `createUser` stored it.
std::expected<std::optional<UserRow>, StoreError> EngineStore::userByEmail(const QString& email)
{
    auto q = run(QStringLiteral("SELECT id, email FROM users WHERE email = ?"), {email});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<UserRow>{};
    return std::optional<UserRow>(UserRow{q->value(0).toString(), q->value(1).toString()});
}

std::expected<std::optional<UserRow>, StoreError> EngineStore::userById(const QString& id)
{
    auto q = run(QStringLiteral("SELECT id, email FROM users WHERE id = ?"), {id});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<UserRow>{};
    return std::optional<UserRow>(UserRow{q->value(0).toString(), q->value(1).toString()});
}

// Asks for a single constant row, so the answer costs the same however many accounts there are.
std::expected<bool, StoreError> EngineStore::hasAccounts()
{
    auto q = run(QStringLiteral("SELECT 1 FROM users LIMIT 1"));
    if (!q)
        return std::unexpected(q.error());
    return q->next();
}

// An empty `id` gets a new lower-case UUID without braces; a given one is stored as it is. An
// email or id already in use breaks a constraint and comes back as an error, with the existing
// account unchanged.
std::expected<UserRow, StoreError> EngineStore::createUser(const QString& email, qint64 now, const QString& id)
{
    UserRow user{id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() : id, email};
    if (auto r = run(QStringLiteral("INSERT INTO users (id, email, created_at) VALUES (?, ?, ?)"),
                     {user.id, email, now});
        !r)
        return std::unexpected(r.error());
    return user;
}

// The email is the primary key, so an address has one code at a time. A new code takes the place
// of the old one along with its expiry and its count of attempts, which is how a fresh code starts
// from the count given in `code`.
std::expected<void, StoreError> EngineStore::putSignInCode(const SignInCodeRow& code)
{
    auto r = run(QStringLiteral("INSERT INTO sign_in_codes (email, code_hash, expires_at, attempts) VALUES (?, ?, ?, ?)"
                                " ON CONFLICT(email) DO UPDATE SET code_hash = excluded.code_hash,"
                                " expires_at = excluded.expires_at, attempts = excluded.attempts"),
                 {code.email, code.codeHash, code.expiresAt, code.attempts});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Returns the row whether or not it has expired or been tried too often; comparing `expiresAt` and
// `attempts` is left to the caller.
std::expected<std::optional<SignInCodeRow>, StoreError> EngineStore::signInCode(const QString& email)
{
    auto q = run(QStringLiteral("SELECT code_hash, expires_at, attempts FROM sign_in_codes WHERE email = ?"), {email});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<SignInCodeRow>{};
    return std::optional<SignInCodeRow>(
        SignInCodeRow{email, q->value(0).toByteArray(), q->value(1).toLongLong(), q->value(2).toInt()});
}

// The addition is done in SQL and not from a count read earlier, so two attempts close together
// are both counted. With no code stored for the address, no row changes and the call still
// succeeds.
std::expected<void, StoreError> EngineStore::countCodeAttempt(const QString& email)
{
    if (auto r = run(QStringLiteral("UPDATE sign_in_codes SET attempts = attempts + 1 WHERE email = ?"), {email}); !r)
        return std::unexpected(r.error());
    return {};
}

std::expected<void, StoreError> EngineStore::deleteSignInCode(const QString& email)
{
    if (auto r = run(QStringLiteral("DELETE FROM sign_in_codes WHERE email = ?"), {email}); !r)
        return std::unexpected(r.error());
    return {};
}

// The user has to exist already, or the foreign key refuses the row.
std::expected<void, StoreError> EngineStore::createSession(const QString& id, const QString& userId, qint64 now)
{
    if (auto r = run(QStringLiteral("INSERT INTO sessions (id, user_id, created_at) VALUES (?, ?, ?)"),
                     {id, userId, now});
        !r)
        return std::unexpected(r.error());
    return {};
}

// A revoked session is still found, with its flag set from `revoked_at IS NOT NULL`, so callers
// have to check the flag and not just that a row came back.
std::expected<std::optional<SessionRow>, StoreError> EngineStore::session(const QString& id)
{
    auto q = run(QStringLiteral("SELECT user_id, revoked_at IS NOT NULL FROM sessions WHERE id = ?"), {id});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<SessionRow>{};
    return std::optional<SessionRow>(SessionRow{id, q->value(0).toString(), q->value(1).toBool()});
}

// The `revoked_at IS NULL` condition keeps the time of the first revocation. Revoking again, or
// revoking an unknown id, changes nothing and is reported as success.
std::expected<void, StoreError> EngineStore::revokeSession(const QString& id, qint64 now)
{
    if (auto r = run(QStringLiteral("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL"),
                     {now, id});
        !r)
        return std::unexpected(r.error());
    return {};
}

// The session must be stored first, because the row refers to it; deleting the session later takes
// its tokens along.
std::expected<void, StoreError> EngineStore::putRefreshToken(const QByteArray& tokenHash, const QString& sessionId,
                                                             qint64 now)
{
    if (auto r = run(QStringLiteral("INSERT INTO refresh_tokens (token_hash, session_id, created_at) VALUES (?, ?, ?)"),
                     {tokenHash, sessionId, now});
        !r)
        return std::unexpected(r.error());
    return {};
}

// Used tokens stay in the table and are returned with their flag set, which lets a caller tell a
// token presented again from one that was never issued.
std::expected<std::optional<RefreshTokenRow>, StoreError> EngineStore::refreshToken(const QByteArray& tokenHash)
{
    auto q = run(QStringLiteral("SELECT session_id, used_at IS NOT NULL FROM refresh_tokens WHERE token_hash = ?"),
                 {tokenHash});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<RefreshTokenRow>{};
    return std::optional<RefreshTokenRow>(RefreshTokenRow{q->value(0).toString(), q->value(1).toBool()});
}

// Checks and marks the token in a single update. When two requests bring the same token, the first
// changes one row and gets true; the second finds `used_at` set, changes none and gets false. An
// unknown hash also gives false, and `refreshToken` can tell the two cases apart.
std::expected<bool, StoreError> EngineStore::consumeRefreshToken(const QByteArray& tokenHash, qint64 now)
{
    auto q = run(QStringLiteral("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL"),
                 {now, tokenHash});
    if (!q)
        return std::unexpected(q.error());
    return q->numRowsAffected() == 1;
}

// An unknown user gives an empty list, the same as a user with no sources. Entries of the stored
// array that are not strings come out as empty strings.
std::expected<QStringList, StoreError> EngineStore::sourcesConnected(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT sources_connected FROM users WHERE id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    QStringList out;
    if (q->next()) {
        for (const QJsonValue& v : QJsonDocument::fromJson(q->value(0).toByteArray()).array())
            out.append(v.toString());
    }
    return out;
}

std::expected<void, StoreError> EngineStore::setSourcesConnected(const QString& userId, const QStringList& sources)
{
    const QByteArray text = QJsonDocument(QJsonArray::fromStringList(sources)).toJson(QJsonDocument::Compact);
    // The JSON is bound as a string because Qt binds a `QByteArray` as a blob, which SQLite would
    // keep as a blob even in a `TEXT` column.
    if (auto r = run(QStringLiteral("UPDATE users SET sources_connected = ? WHERE id = ?"),
                     {QString::fromUtf8(text), userId});
        !r)
        return std::unexpected(r.error());
    return {};
}

// `SUM` over no rows is NULL, and `COALESCE` turns that into 0 for a user without relationships.
std::expected<qint64, StoreError> EngineStore::lifetimeMessageCount(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT COALESCE(SUM(msg_count_lifetime), 0) FROM relationships WHERE user_id = ?"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    return q->next() ? q->value(0).toLongLong() : 0;
}

// Rows come back by peer and then channel, so the order does not depend on the order in which they
// were stored.
std::expected<QJsonArray, StoreError> EngineStore::relationships(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT record FROM relationships WHERE user_id = ? ORDER BY peer_id, channel"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    QJsonArray out;
    while (q->next())
        out.append(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
    return out;
}

// Deletes the user's rows and inserts `records` in their place; an empty array just clears them.
// The steps are separate statements, so a caller that needs all or nothing runs this inside
// `transaction`.
std::expected<void, StoreError> EngineStore::replaceRelationships(const QString& userId, const QJsonArray& records)
{
    if (auto r = run(QStringLiteral("DELETE FROM relationships WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    for (const QJsonValue& v : records) {
        const QJsonObject o = v.toObject();
        const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
        // Three fields are copied out of the record into columns, for the key and for sums in SQL,
        // while `record` keeps the whole object. A missing count is stored as 0. A missing
        // `peer_id` or `channel` gives a null string, which is bound as NULL and refused, and two
        // records with the same peer and channel break the primary key.
        auto r = run(QStringLiteral("INSERT INTO relationships (user_id, peer_id, channel, msg_count_lifetime, record)"
                                    " VALUES (?, ?, ?, ?, ?)"),
                     {userId, o.value(QStringLiteral("peer_id")).toString(),
                      o.value(QStringLiteral("channel")).toString(),
                      o.value(QStringLiteral("msg_count_lifetime")).toInteger(), QString::fromUtf8(text)});
        if (!r)
            return std::unexpected(r.error());
    }
    return {};
}

std::expected<QList<SourceStateRow>, StoreError> EngineStore::sourceStates(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT source, state FROM source_states WHERE user_id = ? ORDER BY position"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    QList<SourceStateRow> out;
    while (q->next())
        out.append(SourceStateRow{q->value(0).toString(), QJsonDocument::fromJson(q->value(1).toByteArray()).object()});
    return out;
}

// The place in the list is stored as `position`, which is what `sourceStates` sorts by, so the
// order given here is the order read back. A source named twice breaks the primary key.
std::expected<void, StoreError> EngineStore::replaceSourceStates(const QString& userId,
                                                                 const QList<SourceStateRow>& states)
{
    if (auto r = run(QStringLiteral("DELETE FROM source_states WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    for (qsizetype i = 0; i < states.size(); ++i) {
        const QByteArray text = QJsonDocument(states[i].state).toJson(QJsonDocument::Compact);
        auto r = run(QStringLiteral("INSERT INTO source_states (user_id, source, position, state) VALUES (?, ?, ?, ?)"),
                     {userId, states[i].source, i, QString::fromUtf8(text)});
        if (!r)
            return std::unexpected(r.error());
    }
    return {};
}

// Adds up the relationships by channel. Two records of one channel with counts 40 and 2 give 42,
// together with the earlier of their first stamps and the later of their last ones. `MIN` and
// `MAX` skip records without a stamp; if none has one, the text is empty. Channels without rows
// are absent from the hash.
std::expected<QHash<QString, ChannelMessages>, StoreError> EngineStore::channelMessages(const QString& userId)
{
    // The stamps are ISO 8601 texts in UTC, so their text order is their time order.
    auto q = run(QStringLiteral("SELECT channel, SUM(msg_count_lifetime),"
                                " MIN(json_extract(record, '$.first_interaction_ts')),"
                                " MAX(json_extract(record, '$.last_interaction_ts'))"
                                " FROM relationships WHERE user_id = ? GROUP BY channel"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    QHash<QString, ChannelMessages> out;
    while (q->next())
        out.insert(q->value(0).toString(),
                   ChannelMessages{q->value(1).toLongLong(), q->value(2).toString(), q->value(3).toString()});
    return out;
}

std::expected<std::optional<QJsonObject>, StoreError> EngineStore::networkScore(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT score FROM network_scores WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>{};
    return std::optional<QJsonObject>(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
}

// An empty `score` deletes the row, after which `networkScore` returns an empty optional; that is
// different from storing an empty object, which is read back as a score.
std::expected<void, StoreError> EngineStore::setNetworkScore(const QString& userId,
                                                             const std::optional<QJsonObject>& score)
{
    if (!score) {
        if (auto r = run(QStringLiteral("DELETE FROM network_scores WHERE user_id = ?"), {userId}); !r)
            return std::unexpected(r.error());
        return {};
    }
    const QByteArray text = QJsonDocument(*score).toJson(QJsonDocument::Compact);
    auto r = run(QStringLiteral("INSERT INTO network_scores (user_id, score) VALUES (?, ?)"
                                " ON CONFLICT(user_id) DO UPDATE SET score = excluded.score"),
                 {userId, QString::fromUtf8(text)});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Qt binds a null `QString` as SQL NULL, which a `NOT NULL` column refuses. The literal is empty
// but not null, so it is stored as an empty text; other strings pass through unchanged.
QString notNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// A JSON document has an array or an object at its top, so an array is kept and everything else
// goes through `toObject`. A string, a number or a null therefore comes out as `{}`, not as its
// own text.
QString compactJson(const QJsonValue& value)
{
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

} // namespace orvane::engine
