#pragma once

#include "NativeMessaging.h"

#include <QByteArray>

#include <functional>

namespace orvane {

// The host's read–answer–write loop: one request at a time, each reply written whole before the
// next request is read. Returns the program's exit code: 0 when the input ends, a frame is
// malformed or a write fails; 1 when a reply is too large to frame (nothing of it is written).
int runHostLoop(const NativeMessaging::Reader& read, const std::function<QByteArray(const QByteArray&)>& answer,
                const std::function<bool(const QByteArray&)>& write);

} // namespace orvane
