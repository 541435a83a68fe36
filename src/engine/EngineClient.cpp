#include "engine/EngineClient.h"

namespace orvane {

EngineClient::EngineClient(QString baseURL, QObject* parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
{
}

EngineClient::~EngineClient() = default;

void EngineClient::setLocalAgentState(const LocalAgentState& state)
{
    if (m_localAgentState == state)
        return;
    m_localAgentState = state;
    emit localAgentStateChanged();
}

} // namespace orvane
