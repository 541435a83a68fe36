#pragma once

#include <QPointer>

#include <functional>

namespace orvane {

class EngineClient;

// Runs `fn` in a task of its own on the GUI thread, only while `client` still exists. Replies hop here, from
// whatever thread delivered them, before they touch the client's state.
void queueOnClient(QPointer<EngineClient> client, std::function<void(EngineClient&)> fn);

} // namespace orvane
