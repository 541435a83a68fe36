#pragma once

#include "engine/FlagReasons.h"
#include "foundation/json/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// What the service believes about the user. Sealed texts may stand in statement, inference,
// subject and value; members bear the reply's keys. Every member starts empty, so a designated
// initializer may name only the members it needs.
struct CommerceBelief {
    QString belief_key{};
    QString category{};
    std::optional<QString> about{};
    std::optional<QString> statement{};
    std::optional<QString> inference{};
    std::optional<QString> subject{};
    std::optional<QString> value{};
    std::optional<QString> polarity{}; // "negative" negates subject and value
    std::optional<QString> time_shape{};
    std::optional<QString> evidence_state{};
    std::optional<QString> status_now{}; // "upcoming" changes the time line
    std::optional<QString> since{};      // partial dates: "YYYY", "YYYY-MM" or "YYYY-MM-DD"
    std::optional<QString> until{};
    std::optional<QString> event_start{};
    std::optional<QString> event_end{};
    std::optional<qint64> first_said_ms{};
    std::optional<qint64> last_said_ms{};
    std::optional<qint64> message_count{};
    std::optional<qint64> conversation_count{};
    std::optional<qint64> month_count{};
    std::optional<QString> stated_by{}; // "self", "other" or "mixed"
    std::optional<double> confidence{};
    std::optional<qint64> notability{};
    std::optional<bool> is_history{};
    std::optional<bool> names_date{};

    static json::Decoded<CommerceBelief> decode(const QJsonValue& value);
    QJsonObject encode() const;

    // The belief as one line, never empty: the readable statement; else the readable subject and
    // value joined by ": " (after "not " when negative); else "A <category title> fact".
    QString displayText() const;
    std::optional<QString> readableInference() const;
    // Any of statement, inference, subject and value sealed.
    bool isSealed() const;
    // Who said it, when that is not the user alone.
    std::optional<QString> attribution() const;

    // The texts a flag's key is made of, always four: `tag` ("" for none), the display text, the
    // readable inference ("" for none) and last_said_ms in decimal ("0" for none). Confidence and
    // dates stay out, so a flag outlives a rescoring.
    QStringList flagKeyParts(const std::optional<QString>& tag) const;
    // What the page showed, sent with a flag: raw field texts (never labels), each present only when
    // it applies; dates either as an event or as a span, never both.
    QJsonObject displayedSnapshot() const;
    // "7 mentions · 2 chats".
    std::optional<QString> mentionsLine() const;
    // When the belief holds and when it was last said, parts joined by " · ".
    std::optional<QString> timeLine(const QDateTime& now) const;

    // The title of a category key: a fixed title for the known keys, else the key in words.
    static QString categoryTitle(const QString& category);
    static std::optional<QString> timeShapeLabel(const std::optional<QString>& timeShape);
    static std::optional<QString> evidenceLabel(const std::optional<QString>& evidenceState);

    bool operator==(const CommerceBelief&) const = default;
};

struct BeliefHeadline {
    qint64 rank = 0;
    std::optional<QString> statement{};
    std::optional<QString> inference{};
    std::optional<QList<QString>> belief_keys{};

    static json::Decoded<BeliefHeadline> decode(const QJsonValue& value);
    QJsonObject encode() const;

    bool operator==(const BeliefHeadline&) const = default;
};

// The reply of GET /commerce/beliefs; one bad belief or headline fails the whole reply.
struct CommerceBeliefsResponse {
    bool ready = false;
    std::optional<QList<BeliefHeadline>> headlines{};
    std::optional<QList<CommerceBelief>> beliefs{};
    std::optional<QString> generated_at{};

    static json::Decoded<CommerceBeliefsResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;

    bool operator==(const CommerceBeliefsResponse&) const = default;
};

// The phrase for `moment` seen from `now` ("1 day ago", "in 3 weeks"): the largest calendar unit
// of the difference in the system zone.
QString relativePhrase(const QDateTime& moment, const QDateTime& now);

// The reasons a fact row offers: `reasons` in order without the ones only beliefs have.
QList<FactFlagReason> offeredForFacts(const QList<FactFlagReason>& reasons);

} // namespace orvane
