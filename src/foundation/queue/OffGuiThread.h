#pragma once

#include "foundation/queue/GuiTurn.h"
#include "foundation/queue/HandOff.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <type_traits>

namespace orvane {

// Runs `work` on the global pool and hands its answer to `then` in a later turn of the GUI thread, only while
// `receiver` still exists then. Call it on the receiver's thread.
template <class Result>
void offGuiThread(QObject* receiver, std::type_identity_t<std::function<Result()>> work,
                  std::type_identity_t<std::function<void(Result)>> then)
{
    QPointer<QObject> owner(receiver);
    QThreadPool::globalInstance()->start(handedOff([owner, work = std::move(work), then = std::move(then)]() mutable {
        Result result = work();
        runInLaterGuiTurn(owner, [then = std::move(then), result = std::move(result)] { then(result); });
    }));
}

} // namespace orvane
