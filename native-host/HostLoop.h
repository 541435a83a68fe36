#pragma once

#include "NativeMessaging.h"

#include <QByteArray>

#include <functional>

namespace orvane {

// One reply body for one request body.
using HostAnswer = std::function<QByteArray(const QByteArray&)>;

// The host's read–answer–write loop: one request at a time, each reply written whole before the
// next request is read. Returns the program's exit code: 0 when the input ends, a frame is
// malformed or a write fails; 1 when a reply is too large to frame (nothing of it is written).
//
// Requests from `frames`; `send` writes one reply body (at most maxReply bytes) framed.
int runHostLoop(NativeMessaging::FrameReader& frames, const HostAnswer& answer,
                const std::function<bool(QByteArrayView body)>& send);

// Requests read with `read`; `write` gets each reply already framed.
int runHostLoop(const NativeMessaging::Reader& read, const HostAnswer& answer,
                const std::function<bool(const QByteArray&)>& write);

} // namespace orvane
