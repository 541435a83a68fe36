#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// One piece of evidence behind an expertise item.
struct ExpertiseEvidence {
    QString text;
    std::optional<QString> source;

    bool operator==(const ExpertiseEvidence&) const = default;

    static json::Decoded<ExpertiseEvidence> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

size_t qHash(const ExpertiseEvidence& evidence, size_t seed = 0) noexcept;

// What a person is known for, as the service infers it.
struct ExpertiseItem {
    QString id;
    QString domain;
    std::optional<QString> category;
    std::optional<QString> level;
    std::optional<QString> basis;
    std::optional<QList<ExpertiseEvidence>> evidence;

    bool operator==(const ExpertiseItem&) const = default;

    static json::Decoded<ExpertiseItem> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

size_t qHash(const ExpertiseItem& item, size_t seed = 0) noexcept;

} // namespace orvane
