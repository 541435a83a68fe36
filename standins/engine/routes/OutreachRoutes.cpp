// The shopping agent's status and marketplace outreach: just enough of a search, a contact and a reply watch to drive
// the app. A search is ranked, and a contact drafted, one configured step after it began; the time is checked
// whenever the account's records are read.
#include "EngineService.h"
#include "routes/Routes.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QUrl>
#include <QUuid>

namespace orvane::engine {

namespace {

// Keeps an account's marketplace searches as JSON records in the engine's store and moves them on
// by the clock, without timers. Most handlers build an AccountOutreach, which fixes the time,
// loads the settings and the agent's status, and reads the records through advance(), so a record
// whose step has passed is changed and saved before the handler sees it. Searching becomes ranked
// or failed, and contacting becomes drafted. load() has to run before the records are read,
// because ranking uses the settings. The close and settings routes go straight to the store.
constexpr qint64 kWatchMs = 3LL * 24 * 3600 * 1000; // how long a Facebook chat is checked for a reply
constexpr qsizetype kMaxQueryLength = 200;
constexpr int kSearchRetryAfterSeconds = 5;

// These two statuses are the only ones advance() acts on; a record in another status stays as it
// is until a handler changes it.
const QString kSearching = QStringLiteral("searching");
const QString kContacting = QStringLiteral("contacting");
const QString kFacebook = QStringLiteral("facebook");
const QString kCraigslist = QStringLiteral("craigslist");

// The Craigslist areas this stand-in knows, as they appear in Craigslist's addresses.
const QStringList kCraigslistAreas = {
    QStringLiteral("atlanta"),      QStringLiteral("austin"),      QStringLiteral("boston"),
    QStringLiteral("chicago"),      QStringLiteral("denver"),      QStringLiteral("losangeles"),
    QStringLiteral("miami"),        QStringLiteral("minneapolis"), QStringLiteral("newyork"),
    QStringLiteral("philadelphia"), QStringLiteral("portland"),    QStringLiteral("sandiego"),
    QStringLiteral("seattle"),      QStringLiteral("sfbay"),       QStringLiteral("washingtondc"),
};

// The refusals carry the server's own text, which the app tells apart.
EngineReply outreachRefusal(const QString& text)
{
    // The text serves as both the error code and the message, except for an empty query, whose
    // code is query_empty.
    return errorReply(422, text == QLatin1String("query is empty") ? QStringLiteral("query_empty") : text, text);
}

EngineReply outreachNotFound(const QString& id)
{
    return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No outreach %1.").arg(id));
}

QString recordId()
{
    return QStringLiteral("or-") + QUuid::createUuid().toString(QUuid::Id128);
}

// A stable number from text, for listing addresses.
quint32 digits(const QString& text)
{
    // The first four hash bytes form one 32-bit number, high byte first. The inner cast to quint8
    // matters because char may be signed: a byte of 0xFF would otherwise widen with all its upper
    // bits set and spoil the others. The sum always has nine digits: 0xFFFFFFFF is 4,294,967,295,
    // leaves 694,967,295 and ends as 794,967,295.
    const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return (static_cast<quint32>(static_cast<quint8>(hash[0])) << 24
            | static_cast<quint32>(static_cast<quint8>(hash[1])) << 16
            | static_cast<quint32>(static_cast<quint8>(hash[2])) << 8 | static_cast<quint8>(hash[3]))
               % 900'000'000u
           + 100'000'000u;
}

QJsonArray rankedListings(const QJsonObject& record, const OutreachSettingsRow& settings)
{
    const QString id = record.value(QStringLiteral("outreach_id")).toString();
    const QString query = record.value(QStringLiteral("query")).toString();
    const bool facebook = record.value(QStringLiteral("platform")).toString() == kFacebook;
    // A region the user chose wins over the inferred one, and sfbay is used when both are empty.
    // It is read when the search finishes, so a region saved while the search is running still
    // takes effect. Facebook addresses do not use it.
    const QString area = !settings.craigslistRegion.isEmpty() ? settings.craigslistRegion
                         : !settings.inferredRegion.isEmpty() ? settings.inferredRegion
                                                              : QStringLiteral("sfbay");
    const QJsonValue cap = record.value(QStringLiteral("price_cap"));
    const double top = cap.isDouble() ? cap.toDouble() : 120.0;
    const QStringList kinds = {QStringLiteral("like new"), QStringLiteral("barely used"),
                               QStringLiteral("needs a clean")};
    const QStringList places = {QStringLiteral("Oakland"), QStringLiteral("Berkeley"), QStringLiteral("San Mateo")};
    const QStringList reasons = {QStringLiteral("Closest match, well under your cap"),
                                 QStringLiteral("Same model, seller answers quickly"),
                                 QStringLiteral("Cheapest, but shows some wear")};
    QJsonArray listings;
    for (int i = 0; i < 3; ++i) {
        // The position is added to the record id before hashing, so each of the three listings is
        // numbered from a different text. contactSeller() later finds a listing by this address.
        const QString n = QString::number(digits(id + QString::number(i)));
        const QString url = facebook ? QStringLiteral("https://www.facebook.com/marketplace/item/") + n
                                     : QStringLiteral("https://%1.craigslist.org/for/d/%2.html").arg(area, n);
        // Prices start at nine tenths of the top price and fall by a fifth of it each time: a cap
        // of 100 gives 90, 70 and 50, and no cap gives 108, 84 and 60. The ages come out as 2h, 7h
        // and 12h.
        listings.append(QJsonObject{
            {QStringLiteral("listing_url"), url},
            {QStringLiteral("title"), QStringLiteral("%1, %2").arg(query, kinds[i])},
            {QStringLiteral("price"), qRound(top * (0.9 - 0.2 * i))},
            {QStringLiteral("location"), places[i]},
            {QStringLiteral("posted"), QStringLiteral("%1h ago").arg(2 + 5 * i)},
            {QStringLiteral("why"), reasons[i]},
        });
    }
    return listings;
}

// Where the drafted message opens on the user's computer. A Craigslist seller is reached through the reply address
// the listing shows (an anonymising relay at the site), so the draft is a mail with the address, a subject and the
// message; a Facebook seller through the listing's chat.
QString draftURL(const QJsonObject& record)
{
    const QString listing = record.value(QStringLiteral("listing_url")).toString();
    if (record.value(QStringLiteral("platform")).toString() == kFacebook)
        return listing;
    const QString title = record.value(QStringLiteral("title")).toString();
    const QByteArray relay = QCryptographicHash::hash(listing.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const QString message = QStringLiteral("Hi! Is your \u201c%1\u201d still available? I could pick it up this week.")
                                .arg(title);
    // Subject and body are percent-encoded because a raw & or # in a title would end the field
    // early in the mailto address.
    return QStringLiteral("mailto:") + QString::fromLatin1(relay) + QStringLiteral("@sale.craigslist.org?subject=")
           + QString::fromLatin1(QUrl::toPercentEncoding(title)) + QStringLiteral("&body=")
           + QString::fromLatin1(QUrl::toPercentEncoding(message));
}

// Moves a search or a contact on once its step has passed; true when the record changed.
bool advance(QJsonObject& record, const OutreachSettingsRow& settings, qint64 nowMs, qint64 stepMs)
{
    const QString status = record.value(QStringLiteral("status")).toString();
    // updated_at_ms is when the current step began, so a handler that begins a step has to set it
    // to now. With a start at 10,000 and a step of 2,000 the record is due at 12,000, and a read
    // at exactly 12,000 already moves it.
    const qint64 due = record.value(QStringLiteral("updated_at_ms")).toInteger() + stepMs;
    if ((status != kSearching && status != kContacting) || nowMs < due)
        return false;
    // The time written is when the step ended, not when somebody looked: a first read at 60,000
    // still stores 12,000. The draft time and the watch below count from it too, so a late read
    // does not lengthen the watch.
    record.insert(QStringLiteral("updated_at_ms"), due);
    if (status == kSearching) {
        // The query is trimmed and lowered before the lookup, so "Red Bike" fails when the
        // settings hold "red bike".
        const QString query = record.value(QStringLiteral("query")).toString().trimmed().toLower();
        if (settings.noListingsQueries.contains(query)) {
            record.insert(QStringLiteral("status"), QStringLiteral("failed"));
            record.insert(QStringLiteral("blocker"), QStringLiteral("no_listings"));
        } else {
            record.insert(QStringLiteral("status"), QStringLiteral("ranked"));
            record.insert(QStringLiteral("listings"), rankedListings(record, settings));
        }
        return true;
    }
    record.insert(QStringLiteral("status"), QStringLiteral("drafted"));
    record.insert(QStringLiteral("drafted_at_ms"), due);
    record.insert(QStringLiteral("draft_url"), draftURL(record));
    // Only a Facebook draft gets a watch. A Craigslist record has no watch_until_ms, which
    // stopWatching() takes as nothing to stop.
    if (record.value(QStringLiteral("platform")).toString() == kFacebook)
        record.insert(QStringLiteral("watch_until_ms"), due + kWatchMs);
    return true;
}

// The account's request as the routes below see it: who asks, when, and the account's outreach as of now.
struct AccountOutreach {
    // The time is taken once here, so all records of a request are judged against the same moment.
    // It needs a call with a caller; the routes that build it are registered as Access::Bearer.
    AccountOutreach(EngineService& engine, const RouteCall& call)
        : service(engine)
        , user(call.caller->userId)
        , now(engine.nowMilliseconds())
    {
    }

    // Fills settings and status. An empty result means success and a value is the error, the
    // reverse of the std::expected results in the methods below.
    std::optional<StoreError> load()
    {
        auto storedSettings = service.store().outreachSettings(user);
        if (!storedSettings)
            return storedSettings.error();
        settings = *storedSettings;
        // An account nobody set up has the shopping agent off and no browser extension taking its jobs.
        auto storedStatus = service.store().shoppingAgentStatus(user);
        if (!storedStatus)
            return storedStatus.error();
        status = storedStatus->value_or(
            QJsonObject{{QStringLiteral("enabled"), false}, {QStringLiteral("extension_leasing"), false}});
        return std::nullopt;
    }

    // Every record, each moved on to now.
    std::expected<QList<QJsonObject>, StoreError> records()
    {
        auto records = service.store().outreachRecords(user);
        if (!records)
            return records;
        // The loop runs by reference so that the returned list holds the new state too. Only
        // records that changed are written, which means that even a GET can write, and the first
        // failed write gives up the whole list.
        for (QJsonObject& record : *records) {
            if (advance(record, settings, now, service.config().outreachStepMs)) {
                if (auto r = service.store().putOutreachRecord(user, record); !r)
                    return std::unexpected(r.error());
            }
        }
        return records;
    }

    // Goes through records() instead of fetching one id, so asking for one record also moves on
    // the account's others. An unknown id is a success holding an empty optional, kept apart from
    // a store error.
    std::expected<std::optional<QJsonObject>, StoreError> record(const QString& id)
    {
        auto all = records();
        if (!all)
            return std::unexpected(all.error());
        for (const QJsonObject& r : *all) {
            if (r.value(QStringLiteral("outreach_id")).toString() == id)
                return std::optional<QJsonObject>(r);
        }
        return std::optional<QJsonObject>{};
    }

    // The loaded account's record named in the path, or the reply that says why there is none.
    std::expected<QJsonObject, EngineReply> named(const RouteCall& call)
    {
        if (auto e = load())
            return std::unexpected(storageFailure(*e));
        const QString id = call.params.value(QStringLiteral("id"));
        auto found = record(id);
        if (!found)
            return std::unexpected(storageFailure(found.error()));
        if (!*found)
            return std::unexpected(outreachNotFound(id));
        return **found;
    }

    // Why the agent may not act on `platform` for this account, if it may not.
    std::optional<EngineReply> refusedOn(const QString& platform) const
    {
        // An absent key reads as false, so the default status from load(), which has no
        // contact_seller key, refuses both platforms. The marketplace switch counts for Facebook
        // alone.
        if (!status.value(QStringLiteral("enabled")).toBool()
            || !status.value(QStringLiteral("contact_seller")).toBool())
            return outreachRefusal(QStringLiteral("contact_seller_disabled"));
        if (platform == kFacebook && !status.value(QStringLiteral("marketplace")).toBool())
            return outreachRefusal(QStringLiteral("marketplace_disabled"));
        return std::nullopt;
    }

    EngineReply save(const QJsonObject& record)
    {
        if (auto r = service.store().putOutreachRecord(user, record); !r)
            return storageFailure(r.error());
        return jsonReply(record);
    }

    EngineService& service;
    QString user;
    qint64 now;
    OutreachSettingsRow settings;
    QJsonObject status; // the shopping agent's, as the executor status route answers it
};

EngineReply executorStatus(EngineService& service, const RouteCall& call)
{
    AccountOutreach outreach(service, call);
    if (auto e = outreach.load())
        return storageFailure(*e);
    return jsonReply(outreach.status);
}

EngineReply listOutreach(EngineService& service, const RouteCall& call)
{
    AccountOutreach outreach(service, call);
    if (auto e = outreach.load())
        return storageFailure(*e);
    auto records = outreach.records();
    if (!records)
        return storageFailure(records.error());
    QJsonArray list;
    for (const QJsonObject& r : *records)
        list.append(r);
    return jsonReply({{QStringLiteral("outreach"), list}});
}

EngineReply startOutreach(EngineService& service, const RouteCall& call)
{
    AccountOutreach outreach(service, call);
    if (auto e = outreach.load())
        return storageFailure(*e);
    const QJsonValue query = call.body.value(QStringLiteral("query"));
    const QJsonValue platform = call.body.value(QStringLiteral("platform"));
    const QJsonValue cap = call.body.value(QStringLiteral("price_cap"));
    if (!query.isString() || !platform.isString() || !(cap.isUndefined() || cap.isDouble()))
        return outreachRefusal(QStringLiteral("Validation error"));
    if (platform.toString() != kCraigslist && platform.toString() != kFacebook)
        return outreachRefusal(QStringLiteral("Validation error"));
    if (auto refused = outreach.refusedOn(platform.toString()))
        return *refused;
    const QString text = query.toString().trimmed();
    if (text.isEmpty())
        return outreachRefusal(QStringLiteral("query is empty"));
    if (text.size() > kMaxQueryLength)
        return outreachRefusal(QStringLiteral("Validation error"));

    // Reading the records moves overdue searches on first, so the busy check below meets only a
    // search whose step has not passed yet. Without that, a finished but unread search would block
    // new ones.
    auto records = outreach.records();
    if (!records)
        return storageFailure(records.error());
    for (const QJsonObject& r : *records) {
        if (r.value(QStringLiteral("status")).toString() == kSearching) {
            EngineReply busy = errorReply(429, QStringLiteral("outreach_busy"),
                                          QStringLiteral("One search at a time."));
            busy.setHeader("Retry-After", QByteArray::number(kSearchRetryAfterSeconds));
            return busy;
        }
    }
    QJsonObject record{
        {QStringLiteral("outreach_id"), recordId()},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("query"), text},
        {QStringLiteral("status"), kSearching},
        {QStringLiteral("blocker"), QString()},
        {QStringLiteral("listings"), QJsonArray()},
        {QStringLiteral("listing_url"), QString()},
        {QStringLiteral("title"), QString()},
        {QStringLiteral("reply_excerpt"), QString()},
        {QStringLiteral("created_at_ms"), outreach.now},
        {QStringLiteral("updated_at_ms"), outreach.now},
    };
    if (cap.isDouble())
        record.insert(QStringLiteral("price_cap"), cap);
    return outreach.save(record);
}

EngineReply contactSeller(EngineService& service, const RouteCall& call)
{
    AccountOutreach outreach(service, call);
    auto found = outreach.named(call);
    if (!found)
        return found.error();
    QJsonObject record = *found;
    if (auto refused = outreach.refusedOn(record.value(QStringLiteral("platform")).toString()))
        return *refused;
    // named() has already moved the record on, so searching here means there are no listings yet.
    // A failed search gets past this and ends at listing_not_found, as its list is empty.
    if (record.value(QStringLiteral("status")).toString() == kSearching)
        return outreachRefusal(QStringLiteral("outreach_searching"));
    const QJsonValue url = call.body.value(QStringLiteral("listing_url"));
    QJsonObject listing;
    for (const QJsonValue& l : record.value(QStringLiteral("listings")).toArray()) {
        // isString() keeps a request without listing_url from matching, since undefined would
        // equal the undefined value of a listing without that key.
        if (url.isString() && l.toObject().value(QStringLiteral("listing_url")) == url)
            listing = l.toObject();
    }
    if (listing.isEmpty())
        return outreachRefusal(QStringLiteral("listing_not_found"));
    // A seller who already replied keeps the conversation: it goes on as a record of its own, with the reply and its
    // watch, while this one moves on to the next seller. The record the user pressed stays the one that contacts.
    const QString replied = record.value(QStringLiteral("reply_excerpt")).toString();
    const QString contacted = record.value(QStringLiteral("listing_url")).toString();
    // Splits only for a different listing: pressing the same seller again reuses this record. The
    // copy is stored before the reply is cleared below, so if that write fails the original record
    // still has the reply.
    if (!replied.isEmpty() && !contacted.isEmpty() && url.toString() != contacted) {
        QJsonObject conversation = record;
        conversation.insert(QStringLiteral("outreach_id"), recordId());
        conversation.insert(QStringLiteral("updated_at_ms"), outreach.now);
        if (auto r = service.store().putOutreachRecord(outreach.user, conversation); !r)
            return storageFailure(r.error());
    }
    // These belong to the seller contacted before. Until the new draft is ready, a leftover
    // watch_until_ms would read as a watch that is still running, and for Craigslist nothing would
    // replace it later.
    for (const char* key : {"drafted_at_ms", "reply_at_ms", "watch_until_ms", "draft_url"})
        record.remove(QLatin1String(key));
    record.insert(QStringLiteral("status"), kContacting);
    record.insert(QStringLiteral("blocker"), QString());
    record.insert(QStringLiteral("listing_url"), url);
    record.insert(QStringLiteral("title"), listing.value(QStringLiteral("title")));
    record.insert(QStringLiteral("reply_excerpt"), QString());
    // Restarts the step; with the old time left in place the next read could find the contact
    // already due.
    record.insert(QStringLiteral("updated_at_ms"), outreach.now);
    return outreach.save(record);
}

EngineReply stopWatching(EngineService& service, const RouteCall& call)
{
    AccountOutreach outreach(service, call);
    auto found = outreach.named(call);
    if (!found)
        return found.error();
    QJsonObject record = *found;
    const QJsonValue watch = record.value(QStringLiteral("watch_until_ms"));
    // A watch that is absent or already over is left alone, so a second stop keeps the first end
    // time; the record is stored and answered all the same.
    if (watch.isDouble() && watch.toInteger() > outreach.now) {
        record.insert(QStringLiteral("watch_until_ms"), outreach.now);
        record.insert(QStringLiteral("updated_at_ms"), outreach.now);
    }
    return outreach.save(record);
}

// Works on the id alone, without loading settings or moving records on, so a record can be closed
// in any status and with the agent switched off.
EngineReply closeOutreach(EngineService& service, const RouteCall& call)
{
    // Closing twice is no error: a close resent after a time-out finds the record gone.
    auto removed = service.store().deleteOutreachRecord(call.caller->userId, call.params.value(QStringLiteral("id")));
    if (!removed)
        return storageFailure(removed.error());
    return jsonReply({{QStringLiteral("closed"), *removed}});
}

QJsonObject settingsReply(const OutreachSettingsRow& settings)
{
    return {{QStringLiteral("craigslist_region"), settings.craigslistRegion},
            {QStringLiteral("inferred_region"), settings.inferredRegion}};
}

EngineReply outreachSettings(EngineService& service, const RouteCall& call)
{
    auto settings = service.store().outreachSettings(call.caller->userId);
    if (!settings)
        return storageFailure(settings.error());
    return jsonReply(settingsReply(*settings));
}

EngineReply saveOutreachSettings(EngineService& service, const RouteCall& call)
{
    const QJsonValue region = call.body.value(QStringLiteral("craigslist_region"));
    if (!region.isString())
        return outreachRefusal(QStringLiteral("Validation error"));
    // An empty area goes back to the inferred one.
    const QString area = region.toString();
    // The comparison is exact, so "Seattle" with a capital is refused. The area matters because
    // rankedListings() makes it the host name of Craigslist addresses.
    if (!area.isEmpty() && !kCraigslistAreas.contains(area))
        return errorReply(422, QStringLiteral("unknown_area"), QStringLiteral("Unknown Craigslist area: %1").arg(area));
    auto settings = service.store().outreachSettings(call.caller->userId);
    if (!settings)
        return storageFailure(settings.error());
    // Only this field changes on the row that was just read, so the inferred region and the
    // no-listings queries are written back as they were.
    settings->craigslistRegion = area;
    if (auto r = service.store().setOutreachSettings(call.caller->userId, *settings); !r)
        return storageFailure(r.error());
    return jsonReply(settingsReply(*settings));
}

} // namespace

void registerOutreachRoutes(EngineService& service)
{
    // The app sends the "/commerce" family under "/api/v1".
    RouteTable& t = service.routes();
    // Wraps a plain handler into the one-argument callable the table takes. The handler pointer is
    // copied into it, but the service is held by reference, so the service has to outlive these
    // routes.
    const auto route = [&service](EngineReply (*handler)(EngineService&, const RouteCall&)) {
        return [&service, handler](const RouteCall& call) { return handler(service, call); };
    };
    const QString base = QStringLiteral("/api/v1/commerce/outreach");
    t.add({"GET", QStringLiteral("/api/v1/commerce/executor/status"), Access::Bearer, BodyKind::Ignored,
           route(executorStatus)});
    t.add({"GET", base, Access::Bearer, BodyKind::Ignored, route(listOutreach)});
    t.add({"POST", base, Access::Bearer, BodyKind::JsonObject, route(startOutreach)});
    t.add({"GET", base + QStringLiteral("/settings"), Access::Bearer, BodyKind::Ignored, route(outreachSettings)});
    t.add(
        {"PUT", base + QStringLiteral("/settings"), Access::Bearer, BodyKind::JsonObject, route(saveOutreachSettings)});
    t.add({"POST", base + QStringLiteral("/{id}/contact"), Access::Bearer, BodyKind::JsonObject, route(contactSeller)});
    t.add({"POST", base + QStringLiteral("/{id}/stop"), Access::Bearer, BodyKind::Ignored, route(stopWatching)});
    t.add({"POST", base + QStringLiteral("/{id}/close"), Access::Bearer, BodyKind::Ignored, route(closeOutreach)});
}

} // namespace orvane::engine
