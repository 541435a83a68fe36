/*
 * Serves account deletion, the status of a deletion job, and the account export. Deletion runs at
 * once or as a stored job that moves from running to done or failed; the stored row lets a client
 * poll it and lets a restarted engine take it up again. The export reads everything from the store
 * first and only then builds a ZIP archive in memory, so a failed read gives an error reply and
 * never half an archive.
 */
#include "EngineService.h"
#include "ZipWriter.h"
#include "routes/RouteBody.h"
#include "routes/Routes.h"

#include "foundation/log/Log.h"
#include "foundation/strict/Strict.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace orvane::engine {

namespace {

// These texts are both stored in the job row and sent to the client, so changing one affects
// existing databases as well as the API.
const QString kRunning = QStringLiteral("running");
const QString kDone = QStringLiteral("done");
const QString kFailed = QStringLiteral("failed");

// The account and all its data, in one transaction.
std::expected<void, StoreError> deleteAccountData(EngineStore& store, const QString& userId)
{
    // The callback can only return a bool, so the store's error is carried out through this
    // variable.
    std::optional<StoreError> failure;
    const bool deleted = store.transaction([&] {
        if (auto r = store.deleteUser(userId); !r) {
            failure = r.error();
            return false;
        }
        return true;
    });
    // The transaction can also fail after the callback returned true. Then failure is empty and
    // the general message is used.
    if (!deleted)
        return std::unexpected(failure.value_or(StoreError{QStringLiteral("the deletion was not saved")}));
    return {};
}

void runDeletionJob(EngineService& service, const DeletionJobRow& job)
{
    // A copy with the same id, so the write below updates the job's row instead of adding another.
    DeletionJobRow finished = job;
    finished.status = kDone;
    if (auto r = deleteAccountData(service.store(), job.userId); !r) {
        systemLog(QStringLiteral("[Engine] account deletion %1 failed: %2").arg(job.id, r.error().message));
        // No early return: a failed deletion is recorded as well, or a polling client would see
        // "running" for good.
        finished.status = kFailed;
    }
    // The reply went out long ago, so an error here can only be logged.
    if (auto r = service.store().putDeletionJob(finished, service.nowSeconds()); !r)
        systemLog(QStringLiteral("[Engine] account deletion %1 not recorded: %2").arg(job.id, r.error().message));
}

bool prefersAsync(const EngineRequest& request)
{
    // The header may list several preferences: "wait=10, respond-async" splits in two, and the
    // second matches once trimmed. The comparison is exact, so a preference with parameters
    // attached does not match.
    for (const QByteArray& preference : request.header("prefer").split(',')) {
        if (preference.trimmed() == "respond-async")
            return true;
    }
    return false;
}

// With "Prefer: respond-async" the deletion runs as a job after the reply; without it, before.
EngineReply startDeletion(EngineService& service, const RouteCall& call)
{
    // When the text cannot be read from the body, the error is already a complete reply and is
    // returned unchanged.
    const auto confirm = requiredText(call.body, QStringLiteral("confirm"));
    if (!confirm)
        return confirm.error();
    if (*confirm != QLatin1String("DELETE"))
        return errorReply(422, QStringLiteral("invalid_request"), QStringLiteral("confirm must be \"DELETE\"."));
    const QString& user = call.caller->userId;
    // The direct way writes no job row, so there is nothing to poll afterwards.
    if (!prefersAsync(call.request)) {
        if (auto r = deleteAccountData(service.store(), user); !r)
            return storageFailure(r.error());
        return jsonReply({{QStringLiteral("status"), QStringLiteral("deleted")}});
    }
    // Stored as running before it is deferred, so the id in the reply can be polled at once and a
    // restart finds the job even if it never began.
    const DeletionJobRow job{QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), user, kRunning};
    if (auto r = service.store().putDeletionJob(job, service.nowSeconds()); !r)
        return storageFailure(r.error());
    // The job is captured by value because this function has returned by the time it runs. The
    // service is captured by reference and has to outlive the deferred work.
    service.defer([&service, job] { runDeletionJob(service, job); });
    return jsonReply({{QStringLiteral("job_id"), job.id}, {QStringLiteral("status"), kRunning}}, 202);
}

// The job's owner may poll it with the token it started it with, also once that token's session is gone
// with the account; everyone else learns nothing about it.
EngineReply deletionStatus(EngineService& service, const RouteCall& call)
{
    // Built once and used for a missing job and for somebody else's, so the two replies cannot be
    // told apart.
    const EngineReply unknown = errorReply(404, QStringLiteral("not_found"), QStringLiteral("No such deletion job."));
    // Checks the token's claims without asking for a live session, which is gone after the
    // deletion. The stricter authenticate() is added below only while the job is running.
    auto claims = service.verifiedClaims(call.request);
    if (!claims)
        return errorReply(401, QStringLiteral("invalid_token"), QStringLiteral("The access token is not valid."));
    auto job = service.store().deletionJob(call.params.value(QStringLiteral("job")));
    // This test is for a failed read; a job that does not exist is an empty value inside a good
    // result and is handled next.
    if (!job)
        return storageFailure(job.error());
    if (!*job || (*job)->userId != claims->value(QStringLiteral("sub")).toString())
        return unknown;
    // While the account exists the token must still be a live one.
    if ((*job)->status == kRunning && !service.authenticate(call.request))
        return errorReply(401, QStringLiteral("invalid_token"), QStringLiteral("The access token is not valid."));
    return jsonReply({{QStringLiteral("job_id"), (*job)->id}, {QStringLiteral("status"), (*job)->status}});
}

QByteArray jsonText(const QJsonValue& value)
{
    // QJsonDocument holds an array or an object only. Any other value would be written as an empty
    // object.
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
}

// What the export card promises beyond the account itself: messages, people, facts and purchases, each from the
// records the routes serve. A person's recent messages go to messages.json, the rest of the person to people.json.
struct ExportedRecords {
    // Two keys: "channels" with counts and dates for each channel, and "conversations" with the
    // recent messages of each person.
    QJsonObject messages;
    QJsonArray people;
    // Two keys: "about_people", taken from the person contexts, and "about_you", taken from the
    // commerce facts.
    QJsonObject facts;
    QJsonArray purchases;
};

std::expected<ExportedRecords, StoreError> exportedRecords(EngineStore& store, const QString& userId)
{
    // The store call takes a maximum count, and this bound is set high so that the export is not
    // paged.
    constexpr int kEveryPurchase = 1'000'000;
    // All five reads run before any is checked; if several fail, the first in the order of the
    // tests below is reported.
    auto persons = store.peopleRecords(userId, QStringLiteral("person"));
    auto channels = store.channelMessages(userId);
    auto contexts = store.personContexts(userId);
    auto learned = store.commerceFacts(userId, true);
    auto purchases = store.purchases(userId, kEveryPurchase);
    if (!persons)
        return std::unexpected(persons.error());
    if (!channels)
        return std::unexpected(channels.error());
    if (!contexts)
        return std::unexpected(contexts.error());
    if (!learned)
        return std::unexpected(learned.error());
    if (!purchases)
        return std::unexpected(purchases.error());

    ExportedRecords out;
    QJsonArray conversations;
    for (QJsonObject person : *persons) {
        // Taking the messages out of the copied person is what keeps them from appearing in both
        // files. The key goes even when its list is empty, in which case no conversation is added.
        const QJsonValue recent = person.take(QStringLiteral("recent_messages"));
        if (recent.isArray() && !recent.toArray().isEmpty())
            conversations.append(QJsonObject{{QStringLiteral("person_id"), person.value(QStringLiteral("id"))},
                                             {QStringLiteral("messages"), recent}});
        out.people.append(person);
    }
    QStringList channelNames = channels->keys();
    // Sorted so that the order in the file does not depend on the container.
    channelNames.sort();
    QJsonArray counts;
    for (const QString& channel : channelNames) {
        const ChannelMessages& c = channels->value(channel);
        counts.append(QJsonObject{{QStringLiteral("channel"), channel},
                                  {QStringLiteral("count"), c.count},
                                  {QStringLiteral("oldest"), c.oldest},
                                  {QStringLiteral("newest"), c.newest}});
    }
    out.messages = QJsonObject{{QStringLiteral("channels"), counts}, {QStringLiteral("conversations"), conversations}};

    QJsonArray aboutPeople;
    for (const QJsonObject& context : *contexts) {
        // Missing data becomes an empty object and then has no facts, so such a person is simply
        // left out.
        const QJsonValue facts = context.value(QStringLiteral("data")).toObject().value(QStringLiteral("facts"));
        if (facts.isArray() && !facts.toArray().isEmpty())
            aboutPeople.append(QJsonObject{{QStringLiteral("person_id"), context.value(QStringLiteral("person_id"))},
                                           {QStringLiteral("facts"), facts}});
    }
    QJsonArray aboutYou;
    for (const QJsonObject& fact : *learned)
        aboutYou.append(fact);
    out.facts = QJsonObject{{QStringLiteral("about_people"), aboutPeople}, {QStringLiteral("about_you"), aboutYou}};
    out.purchases = purchases->purchases;
    return out;
}

EngineReply exportData(EngineService& service, const RouteCall& call)
{
    EngineStore& store = service.store();
    const Caller& caller = *call.caller;
    // These five reads share one general error below, while the later ones pass on the store's
    // own.
    auto createdAt = store.userCreatedAt(caller.userId);
    auto sources = store.sourcesConnected(caller.userId);
    auto states = store.sourceStates(caller.userId);
    auto wallet = store.linkWallet(caller.userId);
    auto relationships = store.relationshipsText(caller.userId);
    if (!createdAt || !sources || !states || !wallet || !relationships)
        return storageFailure(StoreError{QStringLiteral("the export could not read the account")});

    auto gmailAccounts = store.connectedGmailAccounts(caller.userId);
    if (!gmailAccounts)
        return storageFailure(gmailAccounts.error());
    auto records = exportedRecords(store, caller.userId);
    if (!records)
        return storageFailure(records.error());
    QJsonArray gmail;
    for (const GmailAccountRow& account : *gmailAccounts)
        gmail.append(account.json());
    QJsonArray sourceStates;
    for (const SourceStateRow& row : *states)
        sourceStates.append(QJsonObject{{QStringLiteral("source"), row.source}, {QStringLiteral("state"), row.state}});

    // One moment for both the entries' stamps and exported_at. ZIP times carry no zone, so the
    // stamps show UTC.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(service.nowSeconds(), Qt::UTC);
    ZipWriter zip(now);
    // A missing creation time falls back to 0 and is written as the start of 1970.
    zip.add(QStringLiteral("account.json"),
            jsonText(QJsonObject{{QStringLiteral("id"), caller.userId},
                                 {QStringLiteral("email"), caller.email},
                                 {QStringLiteral("created_at"), strict::formatIso8601(QDateTime::fromSecsSinceEpoch(
                                                                    createdAt->value_or(0), Qt::UTC))},
                                 {QStringLiteral("exported_at"), strict::formatIso8601(now)},
                                 {QStringLiteral("sources_connected"), QJsonArray::fromStringList(*sources)}}));
    zip.add(QStringLiteral("messages.json"), jsonText(records->messages));
    zip.add(QStringLiteral("people.json"), jsonText(records->people));
    // Already text from the store, so it is added without passing through jsonText.
    zip.add(QStringLiteral("relationships.json"), *relationships);
    zip.add(QStringLiteral("facts.json"), jsonText(records->facts));
    zip.add(QStringLiteral("purchases.json"), jsonText(records->purchases));
    zip.add(QStringLiteral("sources.json"), jsonText(sourceStates));
    zip.add(QStringLiteral("gmail_accounts.json"), jsonText(gmail));
    zip.add(QStringLiteral("link_wallet.json"),
            jsonText(QJsonObject{{QStringLiteral("enabled"), wallet->enabled},
                                 {QStringLiteral("connected"), wallet->connected},
                                 {QStringLiteral("device_id"),
                                  wallet->deviceId.isEmpty() ? QJsonValue() : QJsonValue(wallet->deviceId)}}));

    EngineReply reply;
    // Last use of the writer, which hands its buffers over here.
    reply.body = zip.finish();
    reply.setHeader("Content-Type", "application/zip");
    reply.setHeader("Content-Disposition", "attachment; filename=\"nembry-export.zip\"");
    return reply;
}

} // namespace

void registerAccountRoutes(EngineService& service)
{
    RouteTable& t = service.routes();
    // The handlers for deletion and export dereference call.caller, so their routes must keep
    // Access::Bearer.
    t.add({"POST", QStringLiteral("/api/v1/account/delete"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return startDeletion(service, call); }});
    // Checks the token itself: the job outlives the session that started it.
    t.add({"GET", QStringLiteral("/api/v1/account/delete/{job}"), Access::Public, BodyKind::Ignored,
           [&service](const RouteCall& call) { return deletionStatus(service, call); }});
    t.add({"POST", QStringLiteral("/api/v1/account/export"), Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return exportData(service, call); }});

    // Jobs a stopped engine left running finish once it runs again.
    if (auto pending = service.store().deletionJobs(kRunning)) {
        for (const DeletionJobRow& job : *pending)
            service.defer([&service, job] { runDeletionJob(service, job); });
    }
}

} // namespace orvane::engine
