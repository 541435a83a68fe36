#pragma once

#include "checkout/ExecutorOrderLedger.h"
#include "platform/gui/AlertPresenter.h"

#include <QList>

#include <optional>

namespace orvane {

// What quitting leaves of the purchases the user approved that are still under way (waiting for the answer in Link,
// or with the shopping agent), asked before the application quits; none when nothing is under way.
std::optional<Alert> quitQuestion(const QList<ExecutorOrderRecord>& records);

// Whether the user's own Quit (the menu's row, the quit keys) may go on: asks `quitQuestion` for the signed-in
// account's purchases when it has one to ask. GUI thread.
bool quitAllowed();

// Quits the application once `quitAllowed` says so.
void quitAfterAsking();

} // namespace orvane
