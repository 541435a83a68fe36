/*
 * Wraps the run of a route so that a repeated POST gets its first reply back. answerOnce looks up
 * the record kept for the user and key, compares fingerprints, and then either rebuilds the stored
 * reply or runs the route and stores what it answered. The lookup has to come before the run, as
 * it decides whether the route acts at all.
 */
#include "IdempotentReplies.h"

#include "EngineService.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>

namespace orvane::engine {

namespace {

const QString kReplyKind = QStringLiteral("idempotent_reply");
constexpr qint64 kKeptSeconds = 24 * 60 * 60;
constexpr qsizetype kMaxKeyLength = 255;

// The newlines keep the fields apart in the hash: without them, path "/a" with body "bc" would
// give the same input as path "/ab" with body "c".
QString fingerprint(const EngineRequest& request)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(request.method);
    hash.addData(QByteArrayView("\n"));
    hash.addData(request.path.toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(request.body);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

EngineReply answerOnce(EngineService& service, const RouteCall& call, const std::function<EngineReply()>& run)
{
    const QByteArray header = call.request.header("Idempotency-Key");
    // Records are kept per user, so a call without a signed-in caller has nowhere to be stored and
    // runs directly.
    if (call.request.method != "POST" || !call.caller || header.isEmpty())
        return run();
    const QString key = QString::fromUtf8(header);
    if (key.size() > kMaxKeyLength)
        return errorReply(400, QStringLiteral("invalid_idempotency_key"),
                          QStringLiteral("The Idempotency-Key is longer than %1 characters.").arg(kMaxKeyLength));

    const QString& user = call.caller->userId;
    const QString print = fingerprint(call.request);
    const qint64 now = service.nowSeconds();
    auto stored = service.store().commerceRecord(user, kReplyKind, key);
    if (!stored)
        return storageFailure(stored.error());
    // A record exactly a day old has expired: one stored at 1000 is replayed up to 87399, and at
    // 87400 the route runs again.
    if (*stored && now - (*stored)->value(QStringLiteral("stored_at")).toInteger() < kKeptSeconds) {
        const QJsonObject& kept = **stored;
        if (kept.value(QStringLiteral("fingerprint")).toString() != print)
            return errorReply(422, QStringLiteral("idempotency_key_reused"),
                              QStringLiteral("This Idempotency-Key was already used for another request."));
        EngineReply replay;
        replay.status = kept.value(QStringLiteral("status")).toInt();
        replay.body = kept.value(QStringLiteral("body")).toString().toUtf8();
        for (const QJsonValue& pair : kept.value(QStringLiteral("headers")).toArray())
            replay.setHeader(pair[0].toString().toUtf8(), pair[1].toString().toUtf8());
        replay.setHeader("Idempotent-Replayed", "true");
        return replay;
    }

    EngineReply reply = run();
    // A server fault or a refusal for load is not the request's answer: the resend runs it again.
    if (reply.status >= 500 || reply.status == 429)
        return reply;
    // Other refusals are kept too, so a 404 is replayed to a resend.
    QJsonArray headers;
    for (const auto& [name, value] : reply.headers)
        headers.append(QJsonArray{QString::fromUtf8(name), QString::fromUtf8(value)});
    // The time was taken before the run, so the day counts from the request's arrival, not from
    // its reply.
    const QJsonObject record{{QStringLiteral("fingerprint"), print},
                             {QStringLiteral("headers"), headers},
                             {QStringLiteral("status"), reply.status},
                             {QStringLiteral("body"), QString::fromUtf8(reply.body)},
                             {QStringLiteral("stored_at"), now}};
    if (auto put = service.store().putCommerceRecord(user, kReplyKind, key, record); !put)
        return storageFailure(put.error());
    return reply;
}

} // namespace orvane::engine
