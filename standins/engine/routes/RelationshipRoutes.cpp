// The relationship graph (rows, overrides, monthly history, co-channel edges) and the feedback on what it inferred.
#include "EngineService.h"
#include "routes/Routes.h"

#include <QDate>
#include <QJsonArray>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace orvane::engine {

namespace {

// The thirtieth entry within the window closes it: feedback() lets a request through while 29 are
// counted and refuses it at 30.
constexpr qint64 kFeedbackPerMinute = 30;
// Caps the label loop in peerMonthly() and keeps the offset small enough for its cast to int.
constexpr int kMaxMonths = 60;
const char* const kFeedbackKinds[] = {"tier", "person_summary", "expertise", "recommendation", "fact"};

QString queryValue(const RouteCall& call, const QString& key)
{
    return call.request.query.queryItemValue(key, QUrl::FullyDecoded);
}

// An integer query item: absent, or a whole number.
std::expected<std::optional<qint64>, EngineReply> queryInteger(const RouteCall& call, const QString& key)
{
    // Presence is tested apart from the value, so "limit=" with nothing after it is an error and
    // not the same as leaving the item out.
    if (!call.request.query.hasQueryItem(key))
        return std::optional<qint64>{};
    bool ok = false;
    // ok also turns false when the number does not fit into 64 bits, so an overflowing value is
    // refused rather than wrapped.
    const qint64 value = queryValue(call, key).toLongLong(&ok);
    if (!ok)
        return std::unexpected(validationError(QStringLiteral("%1 must be a whole number.").arg(key)));
    return std::optional<qint64>(value);
}

bool queryFlag(const RouteCall& call, const QString& key)
{
    // Only the exact lower-case text counts; "1", "TRUE" and an absent item all read as false.
    return queryValue(call, key) == QLatin1String("true");
}

// The tier a row counts as: the user's override when set, else the inferred one.
std::optional<qint64> rowTier(const QJsonObject& row)
{
    // The order of the keys is the precedence, and a key that is absent, null or not a number
    // falls through to the next. A row with no override, effective_tier 2 and tier 4 counts as 2.
    for (const char* key : {"user_override_tier", "effective_tier", "tier"}) {
        const QJsonValue v = row.value(QLatin1String(key));
        if (v.isDouble())
            return v.toInteger();
    }
    return std::nullopt;
}

// Reads and checks the whole query first, then filters the caller's rows in one pass, keeping the
// order the store returned them in.
EngineReply relationships(EngineService& service, const RouteCall& call)
{
    auto minTier = queryInteger(call, QStringLiteral("min_tier"));
    auto maxTier = queryInteger(call, QStringLiteral("max_tier"));
    auto limit = queryInteger(call, QStringLiteral("limit"));
    // Has to run before any of the three is dereferenced further down; when several are malformed,
    // the first in this order is the one reported.
    for (const auto* item : {&minTier, &maxTier, &limit}) {
        if (!*item)
            return item->error();
    }
    // The loop below tests the limit only after appending, so a limit of 0 would still return one
    // row.
    if (*limit && **limit < 1)
        return validationError(QStringLiteral("limit must be at least 1."));
    const bool hasChannel = call.request.query.hasQueryItem(QStringLiteral("channel"));
    const bool hasContext = call.request.query.hasQueryItem(QStringLiteral("context"));
    const QString channel = queryValue(call, QStringLiteral("channel"));
    const QString context = queryValue(call, QStringLiteral("context"));
    const bool includeNoise = queryFlag(call, QStringLiteral("include_noise"));
    const bool onlyHidden = queryFlag(call, QStringLiteral("only_hidden"));
    // only_hidden has to imply include_hidden. Otherwise one test would drop the hidden rows and
    // the other the visible ones, and the answer would be empty.
    const bool includeHidden = onlyHidden || queryFlag(call, QStringLiteral("include_hidden"));
    const bool onlyDormant = queryFlag(call, QStringLiteral("only_dormant"));

    auto rows = service.store().relationships(call.caller->userId);
    if (!rows)
        return storageFailure(rows.error());
    QJsonArray out;
    for (const QJsonValue& v : *rows) {
        const QJsonObject row = v.toObject();
        const auto tier = rowTier(row);
        const bool hidden = row.value(QStringLiteral("user_hidden")).toBool();
        // Both bounds are inclusive: min_tier 2 with max_tier 3 keeps tiers 2 and 3 and drops 4. A
        // row without a tier fails as soon as either bound is given.
        if ((*minTier && (!tier || *tier < **minTier)) || (*maxTier && (!tier || *tier > **maxTier)))
            continue;
        // An empty channel, like the empty context below, filters nothing.
        if (hasChannel && !channel.isEmpty() && row.value(QStringLiteral("channel")).toString() != channel)
            continue;
        if (hasContext && !context.isEmpty() && row.value(QStringLiteral("context")).toString() != context)
            continue;
        if ((!includeNoise && row.value(QStringLiteral("is_noise")).toBool()) || (!includeHidden && hidden)
            || (onlyHidden && !hidden) || (onlyDormant && !row.value(QStringLiteral("is_dormant_strong")).toBool()))
            continue;
        out.append(row);
        // Only rows that passed the filters count towards the limit, so "count" is the number
        // returned and not the number that would have matched.
        if (*limit && out.size() >= **limit)
            break;
    }
    return jsonReply({{QStringLiteral("count"), out.size()}, {QStringLiteral("relationships"), out}});
}

// Checks every key of the body before touching the store, then applies the change to each matching
// row inside one transaction and answers with the rows as written.
EngineReply overrideRelationship(EngineService& service, const RouteCall& call)
{
    const QJsonObject& body = call.body;
    const QJsonValue peer = body.value(QStringLiteral("peer_id"));
    if (!peer.isString() || peer.toString().isEmpty())
        return validationError(QStringLiteral("peer_id is required."));
    const QJsonValue channel = body.value(QStringLiteral("channel"));
    const QJsonValue clear = body.value(QStringLiteral("clear_overrides"));
    // Undefined means the key was left out. An explicit null is neither undefined nor a text or
    // Bool, so it is refused here, unlike for user_override_tier.
    if ((!channel.isUndefined() && !channel.isString()) || (!clear.isUndefined() && !clear.isBool()))
        return validationError(QStringLiteral("channel must be a text and clear_overrides true or false."));
    const QJsonValue tier = body.value(QStringLiteral("user_override_tier"));
    // toInteger() gives 0 for a number it cannot represent exactly, so the comparison catches
    // fractions and huge values: 2.0 passes, while 2.5 becomes 0, differs and is refused.
    if (!tier.isUndefined() && !tier.isNull() && !(tier.isDouble() && tier.toDouble() == double(tier.toInteger())))
        return validationError(QStringLiteral("user_override_tier must be a whole number or null."));
    for (const char* key : {"user_pinned", "user_muted", "user_hidden"}) {
        const QJsonValue v = body.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isBool())
            return validationError(QStringLiteral("%1 must be true or false.").arg(QLatin1String(key)));
    }
    for (const char* key : {"user_notes", "override_reason"}) {
        const QJsonValue v = body.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isString())
            return validationError(QStringLiteral("%1 must be a text.").arg(QLatin1String(key)));
    }

    auto rows = service.store().relationships(call.caller->userId);
    if (!rows)
        return storageFailure(rows.error());
    QJsonArray updated;
    const bool ok = service.store().transaction([&] {
        for (const QJsonValue& v : *rows) {
            QJsonObject row = v.toObject();
            // Without a channel in the body, the rows of this person on all channels are changed;
            // with one, only those on that channel.
            if (row.value(QStringLiteral("peer_id")) != peer
                || (channel.isString() && row.value(QStringLiteral("channel")) != channel))
                continue;
            // Clearing comes before the body's own values, so one request can reset and set:
            // clear_overrides with user_pinned true leaves the pin as the only override.
            if (clear.toBool()) {
                for (const char* key : {"user_override_tier", "user_notes", "override_reason"})
                    row.remove(QLatin1String(key));
                for (const char* key : {"user_pinned", "user_muted", "user_hidden"})
                    row.insert(QLatin1String(key), false);
            }
            // Null and absent differ: null drops the override, so rowTier() falls back to the
            // inferred tier, while an absent key leaves the stored override alone.
            if (tier.isNull())
                row.remove(QStringLiteral("user_override_tier"));
            else if (!tier.isUndefined())
                row.insert(QStringLiteral("user_override_tier"), tier.toInteger());
            for (const char* key : {"user_pinned", "user_muted", "user_hidden", "user_notes", "override_reason"}) {
                const QJsonValue value = body.value(QLatin1String(key));
                if (!value.isUndefined())
                    row.insert(QLatin1String(key), value);
            }
            // The row goes back whole, with the keys this request did not touch. The first failed
            // write ends the loop and turns the request into a storage failure.
            if (!service.store().putRelationship(call.caller->userId, row))
                return false;
            updated.append(row);
        }
        return true;
    });
    // Tested before the empty check, since a write that fails on the first row also leaves updated
    // empty and would otherwise be answered as not found.
    if (!ok)
        return storageFailure(StoreError{QStringLiteral("the override could not be saved")});
    if (updated.isEmpty())
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No relationship with that person."));
    return jsonReply({{QStringLiteral("status"), QStringLiteral("ok")},
                      {QStringLiteral("updated_rows"), updated.size()},
                      {QStringLiteral("relationships"), updated}});
}

EngineReply peerMonthly(EngineService& service, const RouteCall& call)
{
    const QString peer = queryValue(call, QStringLiteral("peer_id"));
    auto months = queryInteger(call, QStringLiteral("months"));
    if (!months)
        return months.error();
    // months has no default, so leaving it out is an error too. The test for presence must stay
    // ahead of the range tests, which dereference it.
    if (peer.isEmpty() || !*months || **months < 1 || **months > kMaxMonths)
        return validationError(QStringLiteral("peer_id and months (1 to %1) are required.").arg(kMaxMonths));
    auto points = service.store().peopleRecords(call.caller->userId, QStringLiteral("monthly:") + peer);
    if (!points)
        return storageFailure(points.error());
    // The labels end with the current month; each month is named by its first day, as the service does.
    const QDate now = QDateTime::fromMSecsSinceEpoch(service.nowMilliseconds(), Qt::UTC).date();
    QStringList labels;
    // Counts back from the oldest month to the current one. addMonths() shortens the day to fit
    // the month, so none is skipped: on 31 March, months=3 passes through 31 January and the last
    // day of February, and gives the first days of January, February and March.
    for (qint64 back = **months - 1; back >= 0; --back)
        labels.append(now.addMonths(-int(back)).toString(QStringLiteral("yyyy-MM-01")));
    QJsonArray out;
    for (const QJsonObject& point : *points) {
        // Points outside the window are dropped. A month without a point still has its label, so
        // points can be shorter than months and must be matched by year_month, not by position.
        if (labels.contains(point.value(QStringLiteral("year_month")).toString()))
            out.append(point);
    }
    return jsonReply({{QStringLiteral("months"), QJsonArray::fromStringList(labels)}, {QStringLiteral("points"), out}});
}

// Two people share a channel when both have a row on it.
EngineReply coChannels(EngineService& service, const RouteCall& call)
{
    auto minShared = queryInteger(call, QStringLiteral("min_shared"));
    auto limit = queryInteger(call, QStringLiteral("limit"));
    if (!minShared || !limit)
        return !minShared ? minShared.error() : limit.error();
    auto rows = service.store().relationships(call.caller->userId);
    if (!rows)
        return storageFailure(rows.error());
    // The set counts a channel once however many rows a person has on it, and the map keeps the
    // people sorted by id, which fixes the order of the pairs below.
    QMap<QString, QSet<QString>> channelsByPeer;
    for (const QJsonValue& v : *rows)
        channelsByPeer[v[QStringLiteral("peer_id")].toString()].insert(v[QStringLiteral("channel")].toString());
    struct Edge {
        QString a, b;
        qint64 shared;
    };
    std::vector<Edge> edges;
    const QStringList peers = channelsByPeer.keys();
    for (qsizetype i = 0; i < peers.size(); ++i) {
        // Starting after i gives each pair once and never pairs a person with themselves. The work
        // grows with the square of the people: 1000 of them make 499,500 pairs.
        for (qsizetype j = i + 1; j < peers.size(); ++j) {
            // intersect() changes the set it is called on, so it works on a copy; otherwise later
            // pairs would see a person's channels already cut down.
            const qint64 shared = QSet(channelsByPeer[peers[i]]).intersect(channelsByPeer[peers[j]]).size();
            // The first test keeps unconnected pairs out even when min_shared is 0 or negative.
            if (shared > 0 && shared >= minShared->value_or(1))
                edges.push_back({peers[i], peers[j], shared});
        }
    }
    // Sorting before the limit is applied keeps the strongest edges. Ties stay in id order, so the
    // same rows give the same cut.
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.shared > y.shared; });
    QJsonArray out;
    for (const Edge& e : edges) {
        // Tested before appending, so a limit of 0 or less gives an empty list here instead of an
        // error.
        if (*limit && out.size() >= **limit)
            break;
        out.append(QJsonObject{{QStringLiteral("peer_a"), e.a},
                               {QStringLiteral("peer_b"), e.b},
                               {QStringLiteral("shared_channels"), e.shared}});
    }
    return jsonReply({{QStringLiteral("edges"), out}});
}

// One feedback per idempotency key: a repeat is answered as recorded without being stored again.
EngineReply feedback(EngineService& service, const RouteCall& call)
{
    const QString kind = call.params.value(QStringLiteral("kind"));
    // Unknown kinds are turned away before the store is read or written.
    if (std::none_of(std::begin(kFeedbackKinds), std::end(kFeedbackKinds),
                     [&](const char* k) { return kind == QLatin1String(k); }))
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("Unknown feedback kind."));
    const QString key = QString::fromUtf8(call.request.header("Idempotency-Key"));
    if (key.isEmpty() || key.size() > 200)
        return errorReply(400, QStringLiteral("idempotency_key_required"),
                          QStringLiteral("Idempotency-Key is required."));
    auto recent = service.store().feedbackSince(call.caller->userId, service.nowSeconds() - 60);
    if (!recent)
        return storageFailure(recent.error());
    // The limit is checked before the key is looked at, so a repeat sent while the window is full
    // gets the 429 as well.
    if (*recent >= kFeedbackPerMinute) {
        EngineReply busy = errorReply(429, QStringLiteral("rate_limited"),
                                      QStringLiteral("Too much feedback at once. Try again in a minute."));
        // As long as the window counted above, in seconds.
        busy.setHeader("Retry-After", "60");
        return busy;
    }
    // The result holds false when the key was already recorded; the answer reports that as
    // duplicate, and both cases succeed.
    auto added = service.store().addFeedback(call.caller->userId, key, kind, call.params.value(QStringLiteral("id")),
                                             call.body, service.nowSeconds());
    if (!added)
        return storageFailure(added.error());
    return jsonReply({{QStringLiteral("status"), QStringLiteral("recorded")}, {QStringLiteral("duplicate"), !*added}});
}

} // namespace

void registerRelationshipRoutes(EngineService& service)
{
    // The app sends the "/relationships" and "/feedback" families under "/api/v1".
    RouteTable& t = service.routes();
    // Adapts a plain handler function to the one-argument form the table takes. The handler is
    // copied because the parameter is gone once this returns; the service is held by reference and
    // must outlive the routes.
    const auto route = [&service](EngineReply (*handler)(EngineService&, const RouteCall&)) {
        return [&service, handler](const RouteCall& call) { return handler(service, call); };
    };
    // The handlers dereference call.caller without a check, so their routes depend on an access
    // kind that sets it.
    t.add({"GET", QStringLiteral("/api/v1/relationships"), Access::Bearer, BodyKind::Ignored, route(relationships)});
    t.add({"POST", QStringLiteral("/api/v1/relationships/override"), Access::Bearer, BodyKind::JsonObject,
           route(overrideRelationship)});
    t.add({"GET", QStringLiteral("/api/v1/relationships/peer_monthly"), Access::Bearer, BodyKind::Ignored,
           route(peerMonthly)});
    t.add({"GET", QStringLiteral("/api/v1/relationships/co_channels"), Access::Bearer, BodyKind::Ignored,
           route(coChannels)});
    t.add({"POST", QStringLiteral("/api/v1/feedback/{kind}/{id}"), Access::Bearer, BodyKind::JsonObject,
           route(feedback), true});
}

} // namespace orvane::engine
