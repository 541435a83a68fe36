#pragma once

#include "foundation/json/Json.h"
#include "graph/PersonInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// One recent message with a person, as the person sheet lists it.
struct PersonRecentMessage {
    QString id;
    QString platform;
    QString content;
    QString channel_name;
    qint64 timestamp_ms = 0;
    QString age; // worded by the service

    static json::Decoded<PersonRecentMessage> decode(const QJsonValue& value);
};

// The reply of GET /persons/<id>.
struct PersonDetail {
    QString id;
    std::optional<QString> display_name;
    QList<PersonIdentifierInfo> identifiers;
    QStringList platforms;
    QString created_at;
    QList<PersonRecentMessage> recent_messages;
    qint64 message_count = 0;

    static json::Decoded<PersonDetail> decode(const QJsonValue& value);
};

} // namespace orvane
