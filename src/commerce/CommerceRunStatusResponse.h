#pragma once

#include "foundation/json/Json.h"
#include "session/RequestOutcome.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// One thing the shopping agent did, as its progress reports it. Decoding is lenient: only a value that is not an
// object fails; `kind`, `at_ms` and `facts` each fall back on their own to "", 0 and no facts.
//
// Every fact is kept as text: a text as it is, an integer as its decimal digits, another number as the shortest text
// that reads back as the same double ("19.5", "1e-07"); a boolean, null, array or object is dropped. A number written
// with a zero fraction counts as an integer, as everywhere in the json kit: 2.0 gives the fact "2", and as `at_ms` it
// reads as 2.
struct ExecutorProgressStep {
    QString kind;                 // see ExecutorProgressKind; empty when the server sent none
    QMap<QString, QString> facts; // see ExecutorProgressFact for the keys read
    qint64 atMs = 0;              // as the server sends it; 0 when absent

    static json::Decoded<ExecutorProgressStep> decode(const QJsonValue& value);

    bool operator==(const ExecutorProgressStep&) const = default;
};

// A run's current status with the shopping agent's progress. Decoded only.
struct CommerceRunStatusResponse {
    // No record, a record without `blocker_codes` and an empty list all mean no codes; they are kept apart.
    struct Diagnostics {
        std::optional<QStringList> blockerCodes;

        static json::Decoded<Diagnostics> decode(const QJsonValue& value);
    };

    // The order the shopping agent placed, as it read it off the store's page; any field may be missing.
    struct ExecutorOrder {
        std::optional<QString> orderId;
        std::optional<QString> total; // text, unlike the total of CommerceOrderConfirmation
        std::optional<QString> currency;

        static json::Decoded<ExecutorOrder> decode(const QJsonValue& value);

        // The store took it: it shows its number, or what it charged and in which currency.
        bool isPlaced() const;

        // A missing field equals only a missing field.
        bool operator==(const ExecutorOrder&) const = default;
    };

    QString state;        // see CommerceRunState
    QString safetyStatus; // while the run waits for the user, what it waits for
    std::optional<Diagnostics> diagnostics;
    std::optional<ExecutorOrder> executorOrder;
    std::optional<QString> executorLogin; // there while the shopping agent needs the user to sign in at the store
    std::optional<QList<ExecutorProgressStep>> progressSteps; // oldest first
    std::optional<QString> executorStage;

    static json::Decoded<CommerceRunStatusResponse> decode(const QJsonValue& value);
};

// The answer to a run's status call. Without a status it is either silence (no answer, an error, a reply that did not
// read), or the servers' word that they hold no such run. That word ends nothing by itself: a server that hiccups or
// lags says so of a run it holds, so only a follower that keeps hearing it for long, and finds the run nowhere else,
// may take it as an end. It converts to and from the plain optional status, so a follower that has no use for the
// difference reads it so.
struct CommerceRunStatusReply {
    std::optional<CommerceRunStatusResponse> status;
    bool unknownRun = false;

    CommerceRunStatusReply() = default;
    CommerceRunStatusReply(std::nullopt_t) {}
    CommerceRunStatusReply(std::optional<CommerceRunStatusResponse> known)
        : status(std::move(known))
    {
    }
    CommerceRunStatusReply(CommerceRunStatusResponse known)
        : status(std::move(known))
    {
    }
    // The servers answered that they hold no such run, for now.
    static CommerceRunStatusReply unknown();
    // A 404 is the servers' word on the run itself; every other failure is silence.
    static CommerceRunStatusReply of(const RequestOutcome<CommerceRunStatusResponse>& outcome);

    operator const std::optional<CommerceRunStatusResponse>&() const { return status; }
};

// Whether a failed call on a run says the servers hold no such run.
bool isUnknownRun(const RequestError& error);

} // namespace orvane
