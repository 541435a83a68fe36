#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace orvane {

// Runs `work` on the GUI thread in a later turn of its event loop, and only if `owner` still exists
// then. Callable from any thread (take the guard on the owner's thread, copy it anywhere); never runs
// `work` inside the call.
void runInLaterGuiTurn(QPointer<QObject> owner, std::function<void()> work);
// The same without an owner: `work` runs whenever the application still exists.
void runInLaterGuiTurn(std::function<void()> work);

} // namespace orvane
