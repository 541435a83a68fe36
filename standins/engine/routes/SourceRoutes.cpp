#include "EngineService.h"
#include "routes/Routes.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

// One source's health: the seeded ingestion state, "connected" as /status reports it, and the
// message totals of the source's relationship channel.
QJsonObject healthRow(const QString& source, bool connected, QJsonObject state,
                      const QHash<QString, ChannelMessages>& messages)
{
    const QJsonValue channel = state.take(QStringLiteral("channel"));
    const ChannelMessages totals = messages.value(channel.isString() ? channel.toString() : source.section(u':', 0, 0));
    QJsonObject row = state;
    row.insert(QStringLiteral("source"), source);
    row.insert(QStringLiteral("connected"), connected);
    if (!row.contains(QStringLiteral("token_status")))
        row.insert(QStringLiteral("token_status"), connected ? QStringLiteral("valid") : QStringLiteral("missing"));
    row.insert(QStringLiteral("messages_count"), totals.count);
    if (!totals.oldest.isEmpty())
        row.insert(QStringLiteral("messages_oldest_ts"), totals.oldest);
    if (!totals.newest.isEmpty())
        row.insert(QStringLiteral("messages_newest_ts"), totals.newest);
    return row;
}

EngineReply oauthHealth(EngineService& service, const RouteCall& call)
{
    const QString& user = call.caller->userId;
    auto connected = service.store().sourcesConnected(user);
    if (!connected)
        return storageFailure(connected.error());
    auto states = service.store().sourceStates(user);
    if (!states)
        return storageFailure(states.error());
    auto messages = service.store().channelMessages(user);
    if (!messages)
        return storageFailure(messages.error());
    // Only the Gmail account that synced holds the Gmail channel's mail; another has read nothing yet.
    auto synced = service.store().syncedGmailSource(user);
    if (!synced)
        return storageFailure(synced.error());

    // The connected sources in their order, then the others that have a state (disconnected ones).
    QStringList order = *connected;
    QHash<QString, QJsonObject> stateOf;
    for (const SourceStateRow& row : *states) {
        stateOf.insert(row.source, row.state);
        if (!order.contains(row.source))
            order.append(row.source);
    }
    QJsonArray sources;
    for (const QString& source : order) {
        const bool unread = source.startsWith(kGmailSourcePrefix) && source != *synced;
        sources.append(healthRow(source, connected->contains(source), stateOf.value(source),
                                 unread ? QHash<QString, ChannelMessages>() : *messages));
    }
    return jsonReply({{QStringLiteral("sources"), sources}});
}

} // namespace

void registerSourceRoutes(EngineService& service)
{
    // The app sends the "/oauth" family under "/api/v1".
    service.routes().add({"GET", QStringLiteral("/api/v1/oauth/health"), Access::Bearer, BodyKind::Ignored,
                          [&service](const RouteCall& call) { return oauthHealth(service, call); }});
}

} // namespace orvane::engine
