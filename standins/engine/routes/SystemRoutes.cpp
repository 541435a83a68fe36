/*
 * Answers the questions about the engine itself: whether it runs, which version it is, and what
 * the signed-in account has connected. The first two read no stored data and are open to everyone,
 * so they work before sign-in; the account status needs a caller and reads the store.
 */
#include "EngineService.h"
#include "routes/Routes.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

// QStringLiteral needs a string literal at compile time, so the macro must expand to a quoted
// text.
QString engineVersion()
{
    return QStringLiteral(ORVANE_ENGINE_VERSION);
}

EngineReply health(const RouteCall&)
{
    return jsonReply({{QStringLiteral("status"), QStringLiteral("ok")},
                      {QStringLiteral("engine"), true},
                      {QStringLiteral("version"), engineVersion()}});
}

EngineReply version(const RouteCall&)
{
    // No interpreter behind this engine, so its slot names none.
    return jsonReply({{QStringLiteral("version"), engineVersion()},
                      {QStringLiteral("api_version"), QStringLiteral("v1")},
                      {QStringLiteral("python_version"), QStringLiteral("none")}});
}

// Makes two separate reads, and either failing ends the call with no partial status. The
// suggestion and group counts are fixed zeros, not read from the store.
EngineReply accountStatus(EngineService& service, const RouteCall& call)
{
    const QString& user = call.caller->userId;
    auto sources = service.store().sourcesConnected(user);
    if (!sources)
        return storageFailure(sources.error());
    auto messages = service.store().lifetimeMessageCount(user);
    if (!messages)
        return storageFailure(messages.error());
    return jsonReply({{QStringLiteral("version"), engineVersion()},
                      {QStringLiteral("message_count"), *messages},
                      {QStringLiteral("suggestion_count"), 0},
                      {QStringLiteral("active_groups"), 0},
                      {QStringLiteral("open_suggestions"), 0},
                      {QStringLiteral("sources_connected"), QJsonArray::fromStringList(*sources)}});
}

} // namespace

void registerSystemRoutes(EngineService& service)
{
    RouteTable& t = service.routes();
    // These handlers take only the call, so they go into the table without a lambda.
    t.add({"GET", QStringLiteral("/health"), Access::Public, BodyKind::Ignored, health});
    t.add({"GET", QStringLiteral("/version"), Access::Public, BodyKind::Ignored, version});
    t.add({"GET", QStringLiteral("/status"), Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return accountStatus(service, call); }});
}

} // namespace orvane::engine
