#pragma once

#include "foundation/queue/HandOff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <type_traits>

namespace orvane {

// Runs `apply` on `object` in a later turn of the GUI thread, and only if the object still exists then. Replies that
// may land on any thread go through here before they touch a GUI-thread model.
template <class T>
void onGuiThread(QPointer<T> object, std::type_identity_t<std::function<void(T&)>> apply)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              handedOff([object = std::move(object), apply = std::move(apply)] {
                                  if (object)
                                      apply(*object);
                              }),
                              Qt::QueuedConnection);
}

} // namespace orvane
