/*
 * Builds the replies that route handlers return and reads them back. A validation error goes
 * through errorReply and then jsonReply, so all three share the compact body and the content type
 * set there.
 */
#include "HttpTypes.h"

#include <QJsonDocument>

namespace orvane::engine {

void EngineReply::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            // Names match in any case and the first spelling stays: setting "content-type" after
            // "Content-Type" changes only the value, so no duplicate arises.
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray EngineReply::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QJsonObject EngineReply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

EngineReply jsonReply(const QJsonObject& body, int status)
{
    EngineReply r;
    r.status = status;
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    r.setHeader("Content-Type", "application/json");
    return r;
}

EngineReply errorReply(int status, const QString& code, const QString& detail)
{
    return jsonReply(QJsonObject{{QStringLiteral("detail"), detail}, {QStringLiteral("error"), code}}, status);
}

EngineReply validationError(const QString& detail)
{
    return errorReply(422, QStringLiteral("validation_error"), detail);
}

} // namespace orvane::engine
