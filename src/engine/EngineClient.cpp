#include "engine/EngineClient.h"

namespace orvane {

EngineClient::EngineClient(QString baseURL, QObject* parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
{
}

EngineClient::~EngineClient() = default;

} // namespace orvane
