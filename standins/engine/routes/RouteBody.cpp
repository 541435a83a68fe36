/*
 * Reads single keys from a JSON body and hands back either the value or a ready 422 reply that the
 * caller can return as it is. An absent key is an empty optional, not an error, except in
 * requiredText(), which builds on optionalText().
 */
#include "routes/RouteBody.h"

namespace orvane::engine {

namespace {

EngineReply invalid(const QString& key, const QString& kind)
{
    return errorReply(422, QStringLiteral("invalid_request"), QStringLiteral("%1 must be %2.").arg(key, kind));
}

} // namespace

std::expected<std::optional<QString>, EngineReply> optionalText(const QJsonObject& body, const QString& key)
{
    const QJsonValue v = body.value(key);
    if (v.isUndefined())
        return std::optional<QString>{};
    // An explicit null or an empty text is an error, not an absence.
    if (!v.isString() || v.toString().isEmpty())
        return std::unexpected(invalid(key, QStringLiteral("a non-empty text")));
    return std::optional<QString>(v.toString());
}

std::expected<QString, EngineReply> requiredText(const QJsonObject& body, const QString& key)
{
    auto text = optionalText(body, key);
    if (!text)
        return std::unexpected(text.error());
    // Only absence is left to refuse here; optionalText() has already refused wrong kinds and
    // empty texts.
    if (!*text)
        return std::unexpected(invalid(key, QStringLiteral("a non-empty text")));
    return **text;
}

std::expected<std::optional<bool>, EngineReply> optionalBool(const QJsonObject& body, const QString& key)
{
    const QJsonValue v = body.value(key);
    if (v.isUndefined())
        return std::optional<bool>{};
    if (!v.isBool())
        return std::unexpected(invalid(key, QStringLiteral("true or false")));
    return std::optional<bool>(v.toBool());
}

} // namespace orvane::engine
