#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace orvane::engine {

// One request as the route handlers see it, independent of the HTTP server.
struct EngineRequest {
    QByteArray method; // upper case: "GET", "POST", …
    QString path;      // percent-encoded path, without the query
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct EngineReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // JSON text, or empty for no body

    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
    // The body as a JSON object; empty when it is not one.
    QJsonObject json() const;
};

// A JSON object reply with the given status.
EngineReply jsonReply(const QJsonObject& body, int status = 200);

// An error reply in the form the app's request pipeline reads: "detail" is the sentence shown to the
// user, "error" a stable snake_case code; "request_id" is added when the reply is sent.
EngineReply errorReply(int status, const QString& code, const QString& detail);

// A 422 "validation_error" with `detail` as its sentence.
EngineReply validationError(const QString& detail);

} // namespace orvane::engine
