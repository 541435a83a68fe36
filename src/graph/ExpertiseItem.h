#pragma once

#include "foundation/json/Json.h"
#include "foundation/json/JsonHooks.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// One piece of evidence behind an expertise item.
struct ExpertiseEvidence {
    QString text;
    std::optional<QString> source;

    bool operator==(const ExpertiseEvidence&) const = default;

    static json::Decoded<ExpertiseEvidence> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, ExpertiseEvidence& out);
    void encodeCompact(json::CompactWriter& out) const;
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
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, ExpertiseItem& out);
    void encodeCompact(json::CompactWriter& out) const;
    QJsonObject encode() const;

    // "Enthusiast", "Practitioner", "Professional" or "Authority" for the exact codes; none otherwise.
    std::optional<QString> levelLabel() const;
    // Why, worded for the owner ("you work in it") or for another person ("works in it").
    std::optional<QString> basisLabel(bool owner) const;
    // The level and basis texts present, joined with " · "; empty when neither is.
    QString summaryLine(bool owner) const;
    // The evidence whose text is not blank, in order and unchanged.
    QList<ExpertiseEvidence> evidenceLines() const;

    // Category code → title.
    static const QHash<QString, QString>& categoryTitles();
    // The table's title, else the code with "_" as spaces and its first character upper-cased.
    static QString categoryTitle(const QString& code);

    // What a flag on the item is keyed by: the tag, domain, level, basis and the evidence texts joined
    // by U+001E. The item as it reads now, so a changed item no longer matches an old flag.
    QStringList flagKeyParts(const QString& tag) const;
};

size_t qHash(const ExpertiseItem& item, size_t seed = 0) noexcept;

// The reply of GET /user/expertise.
struct UserExpertiseResponse {
    QString status;
    std::optional<QString> generated_at;
    QList<ExpertiseItem> items;

    bool operator==(const UserExpertiseResponse&) const = default;

    static json::Decoded<UserExpertiseResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
