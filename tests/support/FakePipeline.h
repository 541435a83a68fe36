#pragma once

#include "engine/EngineClient.h"
#include "session/RequestPipeline.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvane {

// Takes the network's place under an engine client's request pipeline: every exchange of a JSON or typed call is
// recorded and waits until the test answers it, in any order. Building the request, the session checks, the error
// mapping, decoding and the queued delivery stay the pipeline's own; `settle()` runs the queued hops.
//
//   FakePipeline net(client);
//   client.fetchOutreach();
//   net.answer("GET", "/api/v1/commerce/outreach", 200, QJsonObject{{"outreach", QJsonArray{}}});
//   FakePipeline::settle();
class FakePipeline {
public:
    struct Call {
        QByteArray method;
        QString target;                  // wire path and query, encoded as sent
        std::optional<QJsonObject> body; // absent when no body was sent
        RequestTimeout timeout = RequestTimeout::s60;
        bool retryOnTimeout = false;
        QByteArray idempotencyKey; // empty when none was sent
        bool answered = false;
    };

    explicit FakePipeline(EngineClient& client)
        : m_state(std::make_shared<State>())
    {
        RequestPipelineSettings settings = client.pipelineSettings();
        settings.exchange = [state = m_state](const PipelineExchange& exchange,
                                              std::function<void(HttpExchange)> done) {
            Call call;
            call.method = exchange.method;
            call.target = exchange.target;
            if (exchange.body)
                call.body = QJsonDocument::fromJson(*exchange.body).object();
            call.timeout = exchange.timeout;
            call.retryOnTimeout = exchange.retryOnTimeout;
            call.idempotencyKey = exchange.idempotencyKey;
            state->calls.append(call);
            state->done.append(std::move(done));
        };
        client.setPipelineSettings(settings);
    }
    // An exchange left unanswered holds the client's settings, and they hold the state: let go of them.
    ~FakePipeline() { auto unanswered = std::exchange(m_state->done, {}); }
    FakePipeline(const FakePipeline&) = delete;
    FakePipeline& operator=(const FakePipeline&) = delete;

    // Every exchange so far, oldest first; with a target, only those to it (the query counts).
    QList<Call> calls() const { return m_state->calls; }
    QList<Call> calls(const QByteArray& method, const QString& target) const
    {
        QList<Call> out;
        for (const Call& call : m_state->calls) {
            if (call.method == method && call.target == target)
                out.append(call);
        }
        return out;
    }
    int pending(const QByteArray& method, const QString& target) const
    {
        int n = 0;
        for (const Call& call : calls(method, target))
            n += call.answered ? 0 : 1;
        return n;
    }

    // Answers the oldest waiting exchange to `method` and `target`; false when none waits.
    bool answer(const QByteArray& method, const QString& target, int status, const QJsonValue& body = QJsonObject{},
                const QList<std::pair<QByteArray, QByteArray>>& headers = {})
    {
        HttpExchange reply;
        reply.isHttpResponse = true;
        reply.status = status;
        reply.headers = headers;
        reply.body = body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
        return reply_(method, target, reply);
    }
    // The same for the newest waiting exchange, to answer overlapping calls out of order.
    bool answerNewest(const QByteArray& method, const QString& target, int status, const QJsonValue& body)
    {
        HttpExchange reply;
        reply.isHttpResponse = true;
        reply.status = status;
        reply.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        return reply_(method, target, reply, true);
    }
    bool answerRaw(const QByteArray& method, const QString& target, int status, const QByteArray& body)
    {
        HttpExchange reply;
        reply.isHttpResponse = true;
        reply.status = status;
        reply.body = body;
        return reply_(method, target, reply);
    }
    // No HTTP reply: the connection failed, or (with `timedOut`) the call's time ran out.
    bool fail(const QByteArray& method, const QString& target, bool timedOut = false)
    {
        HttpExchange reply;
        reply.transportError = true;
        reply.timedOut = timedOut;
        reply.errorDescription = timedOut ? QStringLiteral("timed out") : QStringLiteral("connection refused");
        return reply_(method, target, reply);
    }

    // Runs the queued hops of delivered replies (each reply takes a few turns of the event loop).
    static void settle()
    {
        for (int turn = 0; turn < 8; ++turn)
            QCoreApplication::processEvents();
    }

private:
    struct State {
        QList<Call> calls;
        QList<std::function<void(HttpExchange)>> done;
    };

    bool reply_(const QByteArray& method, const QString& target, const HttpExchange& reply, bool newest = false)
    {
        const qsizetype n = m_state->calls.size();
        for (qsizetype k = 0; k < n; ++k) {
            const qsizetype i = newest ? n - 1 - k : k;
            Call& call = m_state->calls[i];
            if (call.answered || call.method != method || call.target != target)
                continue;
            call.answered = true;
            // Taken out first: the answer may start further exchanges.
            auto done = std::exchange(m_state->done[i], {});
            done(reply);
            return true;
        }
        return false;
    }

    std::shared_ptr<State> m_state;
};

} // namespace orvane
