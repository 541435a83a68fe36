#pragma once

#include <QString>

namespace orvane {

// Sources that read another desktop's own apps: its Messages, Safari and call history, and WhatsApp's app for that
// desktop. This system has none of them, so neither the app nor the local engine's demo shows them as connected or
// syncing here. An account of a kind ("gmail:ann@example.com") is judged by its kind.
bool readsAnotherDesktopsApp(const QString& sourceKey);

} // namespace orvane
