#pragma once

#include "HttpTypes.h"

#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

namespace orvane::engine {

// Typed reads of a request body's keys; a key of the wrong kind is answered with a 422 naming it.

// Absent, or a non-empty text.
std::expected<std::optional<QString>, EngineReply> optionalText(const QJsonObject& body, const QString& key);
// A non-empty text.
std::expected<QString, EngineReply> requiredText(const QJsonObject& body, const QString& key);
// Absent, or a Bool.
std::expected<std::optional<bool>, EngineReply> optionalBool(const QJsonObject& body, const QString& key);

} // namespace orvane::engine
