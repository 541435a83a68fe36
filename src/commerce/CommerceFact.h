#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// A fact the service has learned about the user. Sealed texts may stand in subject, value and
// paraphrase; members bear the reply's keys. Every member starts empty, so a designated initializer
// may name only the members it needs.
struct CommerceFact {
    QString fact_key{};
    QString kind{};
    std::optional<QString> subject{};
    std::optional<QString> value{};
    std::optional<QString> paraphrase{};
    std::optional<QString> polarity{}; // "negative" negates subject and value
    std::optional<QString> durability{};
    std::optional<double> confidence{};
    std::optional<qint64> observation_count{};
    std::optional<QString> status{};
    std::optional<QString> stated_by{};

    static json::Decoded<CommerceFact> decode(const QJsonValue& value);
    QJsonObject encode() const;

    // The paraphrase when it is present, not empty and not sealed.
    std::optional<QString> readableParaphrase() const;
    // Never empty: the readable paraphrase, else the structured form, else fact_key.
    QString displayText() const;
    std::optional<QString> attribution() const;
    // Any of subject, value and paraphrase sealed.
    bool isSealed() const;

    // What the page showed, sent with a flag: the kind, then the readable paraphrase or else the
    // structured fields, who said it and the confidence to two decimals.
    QJsonObject displayedSnapshot() const;

    bool operator==(const CommerceFact&) const = default;
};

// The reply of GET /commerce/facts; one bad fact fails the whole reply.
struct CommerceFactsResponse {
    QList<CommerceFact> facts{};

    static json::Decoded<CommerceFactsResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;

    bool operator==(const CommerceFactsResponse&) const = default;
};

} // namespace orvane
