/*
 * Loads accounts from a JSON seed file into the store. loadSeed parses the file and handles all
 * accounts inside one store transaction: it checks their shape, turns ages such as "-14d" into
 * times counted back from now, and writes the results, partly itself and partly through the seed
 * functions it calls. resolveTimes is the walker behind those times, and the two public resolve
 * functions expose its two modes. The first problem stops the load, and its text travels back to
 * the caller as the error.
 */
#include "Seed.h"

#include "EngineStore.h"

#include "foundation/strict/Strict.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace orvane::engine {

namespace {

// Only the ending counts, so "created_at_ms" is not a time key here; isMillisecondsKey picks it up
// instead. The two kinds differ in what an age becomes: UTC text here, a number there.
bool isTimeKey(const QString& key)
{
    return key.endsWith(QLatin1String("_at")) || key.endsWith(QLatin1String("_ts"));
}

// Times the app reads as milliseconds since 1970.
bool isMillisecondsKey(const QString& key)
{
    return key.endsWith(QLatin1String("_ms"));
}

// "-14d", "-2h30m", "-17m18.682s": days, hours, minutes and seconds (to the millisecond), each at
// most once and in that order, after a minus that says "before the seeding".
std::optional<qint64> ageMilliseconds(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^-(?:([0-9]{1,6})d)?(?:([0-9]{1,6})h)?(?:([0-9]{1,6})m)?(?:([0-9]{1,6})(?:\\.([0-9]{1,3}))?s)?$"));
    const QRegularExpressionMatch match = form.match(text);
    // Every part of the pattern is optional, so a lone "-" matches it too; the length check
    // refuses that.
    if (!match.hasMatch() || text.size() < 2)
        return std::nullopt;
    // In the order of the pattern's groups. A part that is missing from the text is captured as
    // empty and adds 0. With at most six digits a part, the largest sum is near 8.64e13
    // milliseconds, far inside the range of qint64.
    const qint64 units[] = {86'400'000, 3'600'000, 60'000, 1'000};
    qint64 total = 0;
    for (int part = 0; part < 4; ++part)
        total += match.captured(part + 1).toLongLong() * units[part];
    // Padding on the right makes the digits a fraction of a second: "5" becomes 500 ms and "05"
    // becomes 50, while no fraction gives "000". So "-17m18.682s" is 1020000 + 18000 + 682 =
    // 1038682 ms.
    return total + match.captured(5).leftJustified(3, u'0').toLongLong();
}

// Which keys hold seeded times: every time key, each of which must be an age; or, in the picks of a purchasable
// suggestion, the texts under "_ms" keys and a product's "checked_at" (all milliseconds), numbers standing as given.
enum class SeedTimes { everyKey, pickTexts };

// Replaces every age under a time key in `value`, at any depth, with the UTC time that long
// before `nowMs`; the failure names the key.
std::optional<QString> resolveTimes(QJsonValue& value, qint64 nowMs, SeedTimes keys = SeedTimes::everyKey)
{
    // Qt's JSON containers are values, so each level is copied out, changed and written back on
    // the way up. A problem returns before the write, which leaves the caller's value as it was.
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it) {
            QJsonValue item = *it;
            if (auto problem = resolveTimes(item, nowMs, keys))
                return problem;
            *it = item;
        }
        value = array;
    } else if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QJsonValue item = it.value();
            // "checked_at" also ends in "_at", so the mode decides its form: text when every key
            // is resolved, milliseconds in the picks.
            const bool inMilliseconds = isMillisecondsKey(it.key())
                                        || (keys == SeedTimes::pickTexts && it.key() == QLatin1String("checked_at"));
            // With everyKey a number under a time key is a failure, because it isn't an age. With
            // pickTexts only texts under millisecond keys are converted; everything else is merely
            // searched for nested values.
            const bool isTime = keys == SeedTimes::everyKey ? isTimeKey(it.key()) || inMilliseconds
                                                            : inMilliseconds && item.isString();
            if (isTime) {
                // A value that isn't a string, null included, counts as no age, so a time key that
                // is present can't be left blank.
                const auto age = item.isString() ? ageMilliseconds(item.toString()) : std::nullopt;
                if (!age)
                    return QStringLiteral("%1 must be an age before the seeding, like \"-14d\" or \"-2h30m\"")
                        .arg(it.key());
                // With nowMs at 1000000000, "-2h30m" is 9000000 ms and gives 991000000. For the
                // text form, the last argument is true only when the age has a part of a second,
                // as "-18.682s" does and "-14d" does not.
                if (inMilliseconds)
                    item = QJsonValue(nowMs - *age);
                else
                    item = strict::formatIso8601(QDateTime::fromMSecsSinceEpoch(nowMs - *age, Qt::UTC),
                                                 *age % 1000 != 0);
            } else if (auto problem = resolveTimes(item, nowMs, keys)) {
                return problem;
            }
            it.value() = item;
        }
        value = object;
    }
    return std::nullopt;
}

std::optional<QString> checkRelationship(const QJsonValue& value)
{
    // toObject() gives an empty object for any other kind of value, so the lookups that follow are
    // harmless and the test below reports the wrong type.
    const QJsonObject o = value.toObject();
    if (!value.isObject() || !o.value(QStringLiteral("peer_id")).isString()
        || !o.value(QStringLiteral("channel")).isString())
        return QStringLiteral("every relationship needs a peer_id and a channel");
    if (!o.value(QStringLiteral("msg_count_lifetime")).isDouble())
        return QStringLiteral("relationship %1 has no msg_count_lifetime")
            .arg(o.value(QStringLiteral("peer_id")).toString());
    return std::nullopt;
}

// The health fields a source state may set, so a bad seed fails here rather than in the app.
std::optional<QString> checkSourceState(const QJsonValue& value, QSet<QString>& seen)
{
    // The set carries the sources met so far from call to call, so the caller has to pass the same
    // one for all states of an account.
    const QJsonObject o = value.toObject();
    const QString source = o.value(QStringLiteral("source")).toString();
    if (!value.isObject() || source.isEmpty())
        return QStringLiteral("every source state needs a source");
    if (seen.contains(source))
        return QStringLiteral("source %1 has two states").arg(source);
    seen.insert(source);
    for (const char* key : {"channel", "token_status", "ingestion_state_last_synced_at",
                            "ingestion_state_last_polled_at", "ingestion_state_last_error",
                            "ingestion_state_last_error_at", "last_backfill_status", "last_backfill_error"}) {
        const QJsonValue v = o.value(QString::fromLatin1(key));
        // A key that is absent is undefined and accepted, but an explicit null is neither
        // undefined nor a string and is refused.
        if (!v.isUndefined() && !v.isString())
            return QStringLiteral("source %1: %2 must be a text").arg(source, QString::fromLatin1(key));
    }
    const QJsonValue reconnect = o.value(QStringLiteral("ingestion_state_needs_reconnect"));
    if (!reconnect.isUndefined() && !reconnect.isBool())
        return QStringLiteral("source %1: ingestion_state_needs_reconnect must be true or false").arg(source);
    const QJsonValue job = o.value(QStringLiteral("active_backfill_job"));
    if (!job.isUndefined()) {
        const QJsonValue progress = job.toObject().value(QStringLiteral("progress"));
        // A job that isn't an object becomes an empty one, has no job_id and so ends in this same
        // message.
        if (!job.toObject().value(QStringLiteral("job_id")).isString()
            || !(progress.isUndefined() || progress.isObject()))
            return QStringLiteral("source %1: active_backfill_job needs a job_id, and progress must be an object")
                .arg(source);
    }
    return std::nullopt;
}

bool isWholeNumber(const QJsonValue& v)
{
    // toInteger() falls back to 0 for a number with a fraction, so 72.5 is compared with 0 and
    // refused, while 72.0 passes as 72.
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}

// The reply's six keys with the types the app decodes; "computed_at" is an age like every seeded time.
std::optional<QString> checkNetworkScore(const QJsonValue& value)
{
    // Only the type of "computed_at" is tested here; whether it is a readable age shows when
    // loadSeed resolves the times afterwards.
    const QJsonObject o = value.toObject();
    if (!value.isObject() || !isWholeNumber(o.value(QStringLiteral("score")))
        || !isWholeNumber(o.value(QStringLiteral("min_cohort"))) || !o.value(QStringLiteral("computed_at")).isString())
        return QStringLiteral("network_score needs a whole score and min_cohort and a computed_at");
    // These may be absent or null, unlike the three values above, which the score can't do
    // without.
    for (const char* key : {"weekly_delta", "cohort_size"}) {
        const QJsonValue v = o.value(QString::fromLatin1(key));
        if (!v.isUndefined() && !v.isNull() && !isWholeNumber(v))
            return QStringLiteral("network_score: %1 must be a whole number").arg(QString::fromLatin1(key));
    }
    const QJsonValue percentile = o.value(QStringLiteral("percentile"));
    if (!percentile.isUndefined() && !percentile.isNull() && !percentile.isDouble())
        return QStringLiteral("network_score: percentile must be a number");
    return std::nullopt;
}

// The account's shopping agent and marketplace outreach: the executor status reply (when given), the Craigslist area
// the server inferred, the searches that find nothing, and the records (replaced, like the other account data).
std::optional<QString> loadOutreach(EngineStore& store, const QString& userId, const QJsonObject& account, qint64 nowMs)
{
    // Without this key the stored agent status isn't touched. The outreach part below has no such
    // exception: an account that lacks it still writes empty settings and an empty list of
    // records.
    const QJsonValue agent = account.value(QStringLiteral("shopping_agent"));
    if (!agent.isUndefined()) {
        if (!agent.isObject() || !agent[QStringLiteral("enabled")].isBool())
            return QStringLiteral("shopping_agent must be an object with \"enabled\"");
        if (auto r = store.setShoppingAgentStatus(userId, agent.toObject()); !r)
            return r.error().message;
    }
    const QJsonObject outreach = account.value(QStringLiteral("outreach")).toObject();
    OutreachSettingsRow settings;
    settings.inferredRegion = outreach.value(QStringLiteral("inferred_region")).toString();
    // Trimmed and put in lower case before storing, so " Desk Lamp " is kept as "desk lamp".
    for (const QJsonValue& q : outreach.value(QStringLiteral("no_listings_queries")).toArray())
        settings.noListingsQueries.append(q.toString().trimmed().toLower());
    if (auto r = store.setOutreachSettings(userId, settings); !r)
        return r.error().message;
    QList<QJsonObject> records;
    for (const QJsonValue& v : outreach.value(QStringLiteral("records")).toArray()) {
        if (!v.isObject() || !v[QStringLiteral("outreach_id")].isString())
            return QStringLiteral("every outreach record needs an outreach_id");
        // The ages are resolved in a copy, since the loop's value is const, and the copy is what
        // gets stored.
        QJsonValue resolved = v;
        if (auto problem = resolveTimes(resolved, nowMs))
            return QStringLiteral("outreach %1: %2").arg(v[QStringLiteral("outreach_id")].toString(), *problem);
        // resolveTimes judges only the keys it finds, so a missing time would pass it. After it
        // has run, both times must be there as numbers.
        if (!resolved[QStringLiteral("created_at_ms")].isDouble()
            || !resolved[QStringLiteral("updated_at_ms")].isDouble())
            return QStringLiteral("outreach %1 needs created_at_ms and updated_at_ms")
                .arg(v[QStringLiteral("outreach_id")].toString());
        records.append(resolved.toObject());
    }
    if (auto r = store.replaceOutreachRecords(userId, records); !r)
        return r.error().message;
    return std::nullopt;
}

} // namespace

std::optional<QString> resolveSeedTimes(QJsonValue& value, qint64 nowMs)
{
    return resolveTimes(value, nowMs);
}

std::optional<QString> resolvePickAges(QJsonValue& value, qint64 nowMs)
{
    // In this mode the numbers already present stay as they are, so picks may mix ages with fixed
    // times.
    return resolveTimes(value, nowMs, SeedTimes::pickTexts);
}

// `now` is in seconds. The result is the number of accounts loaded, or the text of the first
// problem.
std::expected<int, QString> loadSeed(EngineStore& store, const QString& path, qint64 now)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("cannot read the seed %1: %2").arg(path, file.errorString()));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::unexpected(QStringLiteral("the seed %1 is not a JSON object").arg(path));
    // A seed without accounts is valid: the loop is skipped, the feedback vocabularies are still
    // seeded and the result is 0.
    const QJsonArray accounts = doc.object().value(QStringLiteral("accounts")).toArray();

    const qint64 nowMs = now * 1000;
    QString failure;
    int loaded = 0;
    // The callback answers only true or false, so each branch that gives up puts its reason into
    // `failure` first. A new step has to do the same, or the caller gets just the general message
    // at the end.
    const bool ok = store.transaction([&] {
        for (const QJsonValue& a : accounts) {
            const QJsonObject account = a.toObject();
            const QString email = account.value(QStringLiteral("email")).toString().trimmed().toLower();
            // Put in lower case because it is compared as text with the stored user's id further
            // down.
            const QString id = account.value(QStringLiteral("user_id")).toString().toLower();
            if (email.isEmpty() || QUuid::fromString(id).isNull()) {
                failure = QStringLiteral("every seed account needs an email and a user_id UUID");
                return false;
            }
            QJsonArray relationships = account.value(QStringLiteral("relationships")).toArray();
            for (auto it = relationships.begin(); it != relationships.end(); ++it) {
                QJsonValue r = *it;
                // The shape is checked before the times, so the peer_id is known to be a text when
                // the message about a bad age uses it.
                if (auto problem = checkRelationship(r)) {
                    failure = *problem;
                    return false;
                }
                if (auto problem = resolveTimes(r, nowMs)) {
                    failure = QStringLiteral("relationship %1: %2")
                                  .arg(r[QStringLiteral("peer_id")].toString(), *problem);
                    return false;
                }
                *it = r;
            }
            QList<SourceStateRow> states;
            // New for each account: two accounts may both have a state for the same source, but
            // one account may not have two.
            QSet<QString> seen;
            for (const QJsonValue& v : account.value(QStringLiteral("source_states")).toArray()) {
                if (auto problem = checkSourceState(v, seen)) {
                    failure = *problem;
                    return false;
                }
                QJsonValue resolved = v;
                if (auto problem = resolveTimes(resolved, nowMs)) {
                    failure = QStringLiteral("source %1: %2").arg(v[QStringLiteral("source")].toString(), *problem);
                    return false;
                }
                QJsonObject state = resolved.toObject();
                // take() also removes the key, so the source is kept beside the state and not
                // repeated inside it.
                const QString source = state.take(QStringLiteral("source")).toString();
                states.append(SourceStateRow{source, state});
            }
            // Stays empty when the seed has no score and is still passed to the store below, so
            // that step runs for every account.
            std::optional<QJsonObject> networkScore;
            if (const QJsonValue v = account.value(QStringLiteral("network_score")); !v.isUndefined()) {
                QJsonValue resolved = v;
                auto problem = checkNetworkScore(v);
                // The times are resolved only if the shape passed, so the message names the first
                // of the two problems.
                if (!problem)
                    problem = resolveTimes(resolved, nowMs);
                if (problem) {
                    failure = QStringLiteral("%1: %2").arg(email, *problem);
                    return false;
                }
                networkScore = resolved.toObject();
            }
            auto existing = store.userByEmail(email);
            if (!existing) {
                failure = existing.error().message;
                return false;
            }
            // An email held under another id is refused instead of being taken over. The same
            // email with the same id is accepted, which lets a seed be loaded again over its own
            // accounts.
            if (*existing && (*existing)->id != id) {
                failure = QStringLiteral("%1 already belongs to another account").arg(email);
                return false;
            }
            // Creation comes before the writes below, which all refer to the account by this id.
            // An account that exists already skips it and only has its data written.
            if (!*existing) {
                if (auto created = store.createUser(email, now, id); !created) {
                    failure = created.error().message;
                    return false;
                }
            }
            QStringList sources;
            for (const QJsonValue& s : account.value(QStringLiteral("sources_connected")).toArray())
                sources.append(s.toString());
            if (auto r = store.setSourcesConnected(id, sources); !r) {
                failure = r.error().message;
                return false;
            }
            // These are the relationships with their times already resolved; the array was
            // rewritten element by element above.
            if (auto r = store.replaceRelationships(id, relationships); !r) {
                failure = r.error().message;
                return false;
            }
            if (auto r = store.replaceSourceStates(id, states); !r) {
                failure = r.error().message;
                return false;
            }
            if (auto r = store.setNetworkScore(id, networkScore); !r) {
                failure = r.error().message;
                return false;
            }
            if (auto problem = loadOutreach(store, id, account, nowMs)) {
                failure = *problem;
                return false;
            }
            // `account` still holds the ages as written, because the steps above resolved copies,
            // so nowMs is handed on with it. Using the same nowMs throughout keeps all seeded
            // times relative to one moment.
            if (auto problem = seedCards(store, id, account, nowMs)) {
                failure = *problem;
                return false;
            }
            if (auto problem = seedPurchaseHistory(store, id, account, nowMs)) {
                failure = *problem;
                return false;
            }
            if (auto problem = seedPurchasable(store, id, account, nowMs)) {
                failure = *problem;
                return false;
            }
            if (auto problem = seedPeople(store, id, account, nowMs)) {
                failure = *problem;
                return false;
            }
            if (auto problem = seedFeatures(store, id, account)) {
                failure = *problem;
                return false;
            }
            if (auto problem = seedPickPages(store, id, account, nowMs)) {
                failure = *problem;
                return false;
            }
            if (auto problem = seedGraphSetup(store, id, account, nowMs)) {
                failure = *problem;
                return false;
            }
            if (auto problem = seedPersonContexts(store, id, account, nowMs)) {
                failure = *problem;
                return false;
            }
            if (auto problem = seedLinkWallet(store, id, account)) {
                failure = *problem;
                return false;
            }
            // The email goes in front so that the message shows which account of the seed it
            // concerns.
            if (auto problem = seedBeliefs(store, id, account, nowMs)) {
                failure = QStringLiteral("%1: %2").arg(email, *problem);
                return false;
            }
            if (auto problem = seedUserExpertise(store, id, account, nowMs)) {
                failure = *problem;
                return false;
            }
            // Reached only when every step for the account succeeded.
            ++loaded;
        }
        // Runs once, after the accounts, because the vocabularies are read from the root of the
        // document. A failure here fails the whole load, accounts included.
        if (auto problem = seedFeedbackVocabularies(store, doc.object())) {
            failure = *problem;
            return false;
        }
        return true;
    });
    // With no reason recorded, the callback itself found no problem to name, so the general
    // message about saving is used.
    if (!ok)
        return std::unexpected(failure.isEmpty() ? QStringLiteral("the seed could not be saved") : failure);
    return loaded;
}

} // namespace orvane::engine
