#pragma once

#include "EngineService.h"
#include "FaultSwitches.h"

#include <QAbstractHttpServer>

#include <expected>
#include <functional>

namespace orvane::engine {

// The HTTP face of the engine: turns each request into an EngineRequest for the service,
// applies the fault switches, and writes the reply. Listens on the loopback address only.
class EngineServer : public QAbstractHttpServer {
public:
    using Handler = std::function<EngineReply(const EngineRequest&)>;

    // The cloud API's requests.
    explicit EngineServer(EngineService& service, QObject* parent = nullptr);
    // Another site of the engine (Link's pages), answered by `handler`.
    explicit EngineServer(Handler handler, QObject* parent = nullptr);

    // Port 0 picks a free port; the port actually bound is returned.
    std::expected<quint16, QString> listenOnLoopback(quint16 port);

    FaultSwitches& faults() { return m_faults; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Handler m_handle;
    FaultSwitches m_faults;
};

} // namespace orvane::engine
