#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// One suggestion of the cloud API; purchases start from it. Its identity in lists is `id`.
struct Suggestion {
    QString id;
    QString groupId;
    QString actionType;
    QString targetApp;
    std::optional<QString> text;
    double score = 0;
    QString context;
    std::optional<QString> searchUrl;
    std::optional<QString> type;
    std::optional<QString> personName;
    std::optional<QString> platform;
    std::optional<QString> ageDescription;
    std::optional<qint64> dueTs;
    std::optional<QString> dueDate;
    std::optional<QString> actionUrl;
    std::optional<qint64> createdAtMs;
    std::optional<qint64> expiresAtMs;
    std::optional<QString> longevityTier;

    static json::Decoded<Suggestion> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
