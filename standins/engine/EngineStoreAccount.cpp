// The account-wide state of the store: Link wallet, Gmail connections, deletion jobs and the export's reads.
#include "EngineStore.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace orvane::engine {

namespace {

// An unset id is bound as SQL NULL instead of an empty string. linkWallet reads the column back
// with toString(), which turns NULL into an empty string again, so callers only ever see "empty"
// for "none".
QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// These spellings are stored in link_approvals.kind. linkApprovalRowFrom maps them back and
// waitingDeviceApproval has 'device' written into its SQL, so a changed spelling must be changed
// in all three places and in the rows already saved.
QString kindText(LinkApprovalRow::Kind kind)
{
    return kind == LinkApprovalRow::Kind::spend ? QStringLiteral("spend") : QStringLiteral("device");
}

// The order matters twice: linkApprovalRowFrom reads the columns by index 0 to 7, and
// askLinkApproval binds its eight values in the same order. A new column goes at the end here,
// with a matching index, bound value and question mark.
const QString kApprovalColumns = QStringLiteral("id, user_id, kind, subject, phrase, answer, expires_at, detail");

// Expects a query that already stands on a row that was selected with kApprovalColumns; it does
// not call next() itself.
LinkApprovalRow linkApprovalRowFrom(const QSqlQuery& q)
{
    LinkApprovalRow row;
    row.id = q.value(0).toString();
    row.userId = q.value(1).toString();
    // Any stored text other than "spend" is read as a device approval, so a third kind would need
    // its own branch here and in kindText.
    row.kind = q.value(2).toString() == QLatin1String("spend") ? LinkApprovalRow::Kind::spend
                                                               : LinkApprovalRow::Kind::device;
    row.subject = q.value(3).toString();
    row.phrase = q.value(4).toString();
    row.answer = q.value(5).toString();
    row.expiresAt = q.value(6).toLongLong();
    // Text that does not parse, or that is not a JSON object, gives an empty detail object and no
    // error.
    row.detail = QJsonDocument::fromJson(q.value(7).toString().toUtf8()).object();
    return row;
}

} // namespace

// "connected" is a constant, not a stored value. The object is therefore only right for an address
// whose Gmail source is connected, which is what connectedGmailAccounts collects; gmailAccount
// alone does not check that.
QJsonObject GmailAccountRow::json() const
{
    return {{QStringLiteral("email"), email},
            {QStringLiteral("connected"), true},
            {QStringLiteral("sync_enabled"), syncEnabled},
            {QStringLiteral("use_for_context"), useForContext},
            {QStringLiteral("use_for_commerce"), useForCommerce}};
}

// Having no row is a normal state and not an error: the defaults are returned without being
// written, so the table gets a row only once putLinkWallet is called.
std::expected<LinkWalletRow, StoreError> EngineStore::linkWallet(const QString& userId)
{
    auto q = run(
        QStringLiteral("SELECT enabled, connected, device_id, last_request_id FROM link_wallets WHERE user_id = ?"),
        {userId});
    if (!q)
        return std::unexpected(q.error());
    // A fresh account's wallet is switched on and connected, but for no device: no Mac of the account is
    // connected until one connects itself.
    if (!q->next())
        return LinkWalletRow{true, true, {}, {}};
    return LinkWalletRow{q->value(0).toBool(), q->value(1).toBool(), q->value(2).toString(), q->value(3).toString()};
}

// Writes all four settings over whatever was there. To change one of them, read the row with
// linkWallet first and pass the rest back unchanged, because an empty deviceId or lastRequestId
// clears the stored one.
std::expected<void, StoreError> EngineStore::putLinkWallet(const QString& userId, const LinkWalletRow& row)
{
    auto r = run(QStringLiteral("INSERT INTO link_wallets (user_id, enabled, connected, device_id, last_request_id)"
                                " VALUES (?, ?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET enabled = excluded.enabled,"
                                " connected = excluded.connected, device_id = excluded.device_id,"
                                " last_request_id = excluded.last_request_id"),
                 {userId, row.enabled, row.connected, textOrNull(row.deviceId), textOrNull(row.lastRequestId)});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Adding a revocation that is already waiting changes nothing and still succeeds. Keeping a single
// row per user and device is what lets takeLinkRevocation test for exactly one deleted row.
std::expected<void, StoreError> EngineStore::addLinkRevocation(const QString& userId, const QString& deviceId)
{
    auto r = run(QStringLiteral("INSERT OR IGNORE INTO link_wallet_revocations (user_id, device_id) VALUES (?, ?)"),
                 {userId, deviceId});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Checks for a revocation and uses it up in a single DELETE, so there is no gap between looking
// and removing. After one addLinkRevocation the first call returns true and the next returns
// false.
std::expected<bool, StoreError> EngineStore::takeLinkRevocation(const QString& userId, const QString& deviceId)
{
    auto q = run(QStringLiteral("DELETE FROM link_wallet_revocations WHERE user_id = ? AND device_id = ?"),
                 {userId, deviceId});
    if (!q)
        return std::unexpected(q.error());
    return q->numRowsAffected() == 1;
}

std::expected<qint64, StoreError> EngineStore::linkRevocationCount(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT COUNT(*) FROM link_wallet_revocations WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    return q->next() ? q->value(0).toLongLong() : 0;
}

// Granting a device again replaces its row, so granted_at holds the time of the latest grant and
// not of the first.
std::expected<void, StoreError> EngineStore::grantLinkDevice(const QString& userId, const QString& deviceId, qint64 now)
{
    auto r = run(QStringLiteral("INSERT OR REPLACE INTO link_device_grants (user_id, device_id, granted_at)"
                                " VALUES (?, ?, ?)"),
                 {userId, deviceId, now});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// The grant is the mere presence of the row. granted_at is not looked at, so a grant lasts until
// dropLinkDeviceGrant removes it.
std::expected<bool, StoreError> EngineStore::linkDeviceGranted(const QString& userId, const QString& deviceId)
{
    auto q = run(QStringLiteral("SELECT 1 FROM link_device_grants WHERE user_id = ? AND device_id = ?"),
                 {userId, deviceId});
    if (!q)
        return std::unexpected(q.error());
    return q->next();
}

// Dropping a grant that does not exist also succeeds, so callers need not check for it first.
std::expected<void, StoreError> EngineStore::dropLinkDeviceGrant(const QString& userId, const QString& deviceId)
{
    auto r = run(QStringLiteral("DELETE FROM link_device_grants WHERE user_id = ? AND device_id = ?"),
                 {userId, deviceId});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Saves a new question in place of one still waiting for the same user, kind and subject. Answered
// rows do not match the DELETE and stay as they are. Both statements run inside one transaction,
// so the old question is not given up without its replacement being saved.
std::expected<void, StoreError> EngineStore::askLinkApproval(const LinkApprovalRow& row)
{
    // The transaction body can only report true or false, so the statement's own error is carried
    // out through this variable.
    std::optional<StoreError> failure;
    const bool saved = transaction([&] {
        // An empty answer marks a question as waiting. It must be stored as '' and not as NULL,
        // because "answer = ''" does not match NULL: such a row would not be replaced here, found
        // by phrase or accepted by answerLinkApproval.
        auto dropped = run(QStringLiteral("DELETE FROM link_approvals WHERE user_id = ? AND kind = ? AND subject = ?"
                                          " AND answer = ''"),
                           {row.userId, kindText(row.kind), row.subject});
        if (!dropped) {
            failure = dropped.error();
            return false;
        }
        auto added = run(
            QStringLiteral("INSERT INTO link_approvals (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)").arg(kApprovalColumns),
            {row.id, row.userId, kindText(row.kind), row.subject, notNull(row.phrase), notNull(row.answer),
             row.expiresAt, compactJson(row.detail)});
        if (!added) {
            failure = added.error();
            return false;
        }
        return true;
    });
    // The fallback text covers a transaction that fails although neither statement did, in which
    // case no error was recorded.
    if (!saved)
        return std::unexpected(failure.value_or(StoreError{QStringLiteral("the Link question was not saved")}));
    return {};
}

// An unknown id gives an empty optional inside a successful result; the error side is kept for
// failed queries. The other single-row lookups that return an optional follow the same rule.
std::expected<std::optional<LinkApprovalRow>, StoreError> EngineStore::linkApproval(const QString& id)
{
    auto q = run(QStringLiteral("SELECT %1 FROM link_approvals WHERE id = ?").arg(kApprovalColumns), {id});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<LinkApprovalRow>{};
    return linkApprovalRowFrom(*q);
}

// "Latest" means last inserted, by rowid, not latest to expire. The row may be answered or
// expired, so the caller has to look at answer and expiresAt. If a question was answered and the
// same subject is asked again, both rows exist and the new, waiting one is returned.
std::expected<std::optional<LinkApprovalRow>, StoreError> EngineStore::latestLinkApproval(const QString& userId,
                                                                                          LinkApprovalRow::Kind kind,
                                                                                          const QString& subject)
{
    auto q = run(QStringLiteral("SELECT %1 FROM link_approvals WHERE user_id = ? AND kind = ? AND subject = ?"
                                " ORDER BY rowid DESC LIMIT 1")
                     .arg(kApprovalColumns),
                 {userId, kindText(kind), subject});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<LinkApprovalRow>{};
    return linkApprovalRowFrom(*q);
}

// Searches by phrase across all accounts, since no user id is given; the owner is the userId of
// the returned row. The time limit is exclusive: a question with expires_at 1000 is found at now =
// 999 but not at now = 1000. If several match, the last one asked wins.
std::expected<std::optional<LinkApprovalRow>, StoreError> EngineStore::waitingDeviceApproval(const QString& phrase,
                                                                                             qint64 now)
{
    auto q = run(QStringLiteral("SELECT %1 FROM link_approvals WHERE kind = 'device' AND phrase = ? AND answer = ''"
                                " AND expires_at > ? ORDER BY rowid DESC LIMIT 1")
                     .arg(kApprovalColumns),
                 {phrase, now});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<LinkApprovalRow>{};
    return linkApprovalRowFrom(*q);
}

// The first answer stands. The condition on the empty answer is part of the UPDATE, so a second
// answer changes no row and returns false, just as an unknown id does. Pass a non-empty answer,
// because an empty one means the question is still waiting.
std::expected<bool, StoreError> EngineStore::answerLinkApproval(const QString& id, const QString& answer)
{
    auto q = run(QStringLiteral("UPDATE link_approvals SET answer = ? WHERE id = ? AND answer = ''"), {answer, id});
    if (!q)
        return std::unexpected(q.error());
    return q->numRowsAffected() == 1;
}

// Returns the saved settings only. An empty optional means that none were saved, not that the
// address is disconnected.
std::expected<std::optional<GmailAccountRow>, StoreError> EngineStore::gmailAccount(const QString& userId,
                                                                                    const QString& email)
{
    auto q = run(QStringLiteral("SELECT sync_enabled, use_for_context, use_for_commerce FROM gmail_accounts"
                                " WHERE user_id = ? AND email = ?"),
                 {userId, email});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<GmailAccountRow>{};
    return std::optional<GmailAccountRow>(
        GmailAccountRow{email, q->value(0).toBool(), q->value(1).toBool(), q->value(2).toBool()});
}

// The list of connected sources decides which addresses appear; gmail_accounts only adds their
// settings. A settings row whose source is not connected is therefore left out, and a failed
// lookup of one address fails the whole call.
std::expected<QList<GmailAccountRow>, StoreError> EngineStore::connectedGmailAccounts(const QString& userId)
{
    auto sources = sourcesConnected(userId);
    if (!sources)
        return std::unexpected(sources.error());
    QList<GmailAccountRow> out;
    for (const QString& source : *sources) {
        if (!source.startsWith(kGmailSourcePrefix))
            continue;
        const QString email = source.mid(kGmailSourcePrefix.size());
        auto row = gmailAccount(userId, email);
        if (!row)
            return std::unexpected(row.error());
        // An address that is connected but has no saved settings is still listed, with the default
        // settings of GmailAccountRow.
        out.append(row->value_or(GmailAccountRow{email}));
    }
    return out;
}

std::expected<void, StoreError> EngineStore::putGmailAccount(const QString& userId, const GmailAccountRow& row)
{
    auto r = run(QStringLiteral(
                     "INSERT INTO gmail_accounts (user_id, email, sync_enabled, use_for_context, use_for_commerce)"
                     " VALUES (?, ?, ?, ?, ?) ON CONFLICT(user_id, email) DO UPDATE SET"
                     " sync_enabled = excluded.sync_enabled, use_for_context = excluded.use_for_context,"
                     " use_for_commerce = excluded.use_for_commerce"),
                 {userId, row.email, row.syncEnabled, row.useForContext, row.useForCommerce});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Removes the saved settings but does not touch the connected source. While that source remains,
// connectedGmailAccounts still lists the address, with default settings.
std::expected<void, StoreError> EngineStore::removeGmailAccount(const QString& userId, const QString& email)
{
    if (auto r = run(QStringLiteral("DELETE FROM gmail_accounts WHERE user_id = ? AND email = ?"), {userId, email}); !r)
        return std::unexpected(r.error());
    return {};
}

// Called again for a known state, this updates only the code hash and the email. The user, code
// challenge and expiry of the first call are kept: a handoff saved with expiry 1000 still expires
// at 1000 after a second call that passes 2000. An empty code hash is stored as NULL.
std::expected<void, StoreError> EngineStore::putGmailHandoff(const GmailHandoffRow& row)
{
    auto r = run(QStringLiteral(
                     "INSERT INTO gmail_handoffs (state, user_id, code_challenge, email, code_hash, expires_at)"
                     " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(state) DO UPDATE SET code_hash = excluded.code_hash,"
                     " email = excluded.email"),
                 {row.state, row.userId, row.codeChallenge, row.email,
                  row.codeHash.isEmpty() ? QVariant() : QVariant(row.codeHash), row.expiresAt});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// The expiry is returned, not applied, so an expired handoff is found like any other and the
// caller compares expiresAt. A NULL code hash comes back as an empty byte array, which means no
// code has been set yet.
std::expected<std::optional<GmailHandoffRow>, StoreError> EngineStore::gmailHandoff(const QString& state)
{
    auto q = run(
        QStringLiteral(
            "SELECT user_id, code_challenge, email, code_hash, expires_at FROM gmail_handoffs WHERE state = ?"),
        {state});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<GmailHandoffRow>{};
    return std::optional<GmailHandoffRow>(GmailHandoffRow{state, q->value(0).toString(), q->value(1).toString(),
                                                          q->value(2).toString(), q->value(3).toByteArray(),
                                                          q->value(4).toLongLong()});
}

std::expected<void, StoreError> EngineStore::deleteGmailHandoff(const QString& state)
{
    if (auto r = run(QStringLiteral("DELETE FROM gmail_handoffs WHERE state = ?"), {state}); !r)
        return std::unexpected(r.error());
    return {};
}

// The first call creates the job; later calls with the same id change only its status. Their
// userId and now are ignored, which keeps created_at, and with it the job's place in deletionJobs,
// stable.
std::expected<void, StoreError> EngineStore::putDeletionJob(const DeletionJobRow& job, qint64 now)
{
    auto r = run(QStringLiteral("INSERT INTO deletion_jobs (id, user_id, status, created_at) VALUES (?, ?, ?, ?)"
                                " ON CONFLICT(id) DO UPDATE SET status = excluded.status"),
                 {job.id, job.userId, job.status, now});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

std::expected<std::optional<DeletionJobRow>, StoreError> EngineStore::deletionJob(const QString& id)
{
    auto q = run(QStringLiteral("SELECT user_id, status FROM deletion_jobs WHERE id = ?"), {id});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<DeletionJobRow>{};
    return std::optional<DeletionJobRow>(DeletionJobRow{id, q->value(0).toString(), q->value(1).toString()});
}

// Jobs come oldest first, and the id settles the order of jobs created at the same time so that it
// does not vary between calls.
std::expected<QList<DeletionJobRow>, StoreError> EngineStore::deletionJobs(const QString& status)
{
    auto q = run(QStringLiteral("SELECT id, user_id FROM deletion_jobs WHERE status = ? ORDER BY created_at, id"),
                 {status});
    if (!q)
        return std::unexpected(q.error());
    QList<DeletionJobRow> out;
    while (q->next())
        out.append(DeletionJobRow{q->value(0).toString(), q->value(1).toString(), status});
    return out;
}

// The order of the two deletes matters. The sign-in code is found through the user's email, so it
// has to go while the users row still exists; afterwards the subquery would be empty and the code
// would stay behind.
std::expected<void, StoreError> EngineStore::deleteUser(const QString& userId)
{
    // The account's rows in other tables go with it (ON DELETE CASCADE); the sign-in code is keyed by address.
    if (auto r = run(QStringLiteral("DELETE FROM sign_in_codes WHERE email IN (SELECT email FROM users WHERE id = ?)"),
                     {userId});
        !r)
        return std::unexpected(r.error());
    if (auto r = run(QStringLiteral("DELETE FROM users WHERE id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    return {};
}

// The optional keeps an unknown user apart from one whose stored time is 0.
std::expected<std::optional<qint64>, StoreError> EngineStore::userCreatedAt(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT created_at FROM users WHERE id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<qint64>{};
    return std::optional<qint64>(q->value(0).toLongLong());
}

// Builds a JSON array by joining the stored texts without parsing them, so each record must
// already be valid JSON. Records {"a":1} and {"b":2} give [{"a":1},{"b":2}], and an account with
// none gives []. The ORDER BY keeps the output the same for unchanged data.
std::expected<QByteArray, StoreError> EngineStore::relationshipsText(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT record FROM relationships WHERE user_id = ? ORDER BY peer_id, channel"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    QByteArray out("[");
    bool first = true;
    while (q->next()) {
        if (!first)
            out += ',';
        first = false;
        out += q->value(0).toByteArray();
    }
    out += ']';
    return out;
}

} // namespace orvane::engine
