#pragma once

#include "foundation/json/Json.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace orvane {

// Elapsed time of a set-up step as "42s", "5m 3s" or "1h 5m": `duration_s` when given, else from `started_at` to
// `completed_at` (or `now` while it runs). None without a readable start or for a duration that is not a number.
std::optional<QString> formatSetupDuration(const std::optional<QString>& started_at,
                                           const std::optional<QString>& completed_at,
                                           const std::optional<double>& duration_s, const QDateTime& now);

// The account's first graph set-up (GET /user/graph_setup) and the texts the canvas shows for it. Counts shown to
// the user follow `locale`.
struct GraphSetup {
    // The ring-scoring run.
    struct Run {
        QString status;
        std::optional<QString> started_at;
        std::optional<QString> completed_at;
        std::optional<double> duration_s;

        bool operator==(const Run&) const = default;
        static json::Decoded<Run> decode(const QJsonValue& value);
    };

    // The import of one source.
    struct Source {
        QString source;
        QString status;
        std::optional<QString> started_at;
        std::optional<QString> completed_at;
        std::optional<double> duration_s;
        std::optional<qint64> accepted_count; // items imported
        std::optional<qint64> pending_calls;  // call records still to arrive

        bool operator==(const Source&) const = default;
        static json::Decoded<Source> decode(const QJsonValue& value);

        QString statusLine(const QDateTime& now, const QLocale& locale = QLocale::system()) const;
    };

    QString state;
    std::optional<QString> started_at;
    std::optional<QString> completed_at;
    std::optional<double> duration_s;
    QList<Source> sources;
    Run scoring;
    std::optional<QString> reason;

    bool operator==(const GraphSetup&) const = default;
    static json::Decoded<GraphSetup> decode(const QJsonValue& value);

    bool isInProgress() const;
    bool ringsReady() const;
    bool needsSourceChoice() const;
    QString headline() const;
    QString detail(const QLocale& locale = QLocale::system()) const;
    QString scoringLine(const QDateTime& now) const;
    // One line per completed source, in list order; empty when none has completed.
    QString sourceLines(const QDateTime& now, const QLocale& locale = QLocale::system()) const;
};

// The name the app shows for a source key ("imessage" → "iMessage", "ios_calls" → "Call history"), matched in any
// case; an unknown key with its underscores as blanks and each word capitalised ("slack_dm" → "Slack Dm"); a key of
// one account, the kind's name and the account ("gmail:a@b.test" → "Gmail (a@b.test)").
QString sourceDisplayName(const QString& key);

} // namespace orvane
