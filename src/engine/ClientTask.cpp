/*
 * Posts work to the application object's thread as a queued call, so it runs from the event loop
 * even when requested on that thread, and tests the client pointer when the work runs, not when it
 * is queued.
 */
#include "engine/ClientTask.h"

#include "engine/EngineClient.h"
#include "foundation/queue/HandOff.h"

#include <QCoreApplication>

namespace orvane {

void queueOnClient(QPointer<EngineClient> client, std::function<void(EngineClient&)> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), handedOff([client, fn = std::move(fn)] {
                                  if (client)
                                      fn(*client);
                              }),
                              Qt::QueuedConnection);
}

} // namespace orvane
