#pragma once

#include <QString>

namespace orvane {

// What the app calls a source key ("imessage" → "iMessage", "ios_calls" → "Call history"), matched in any case; an
// unknown key is shown with its underscores as blanks and each word capitalised ("slack_dm" → "Slack Dm").
QString sourceDisplayName(const QString& source);

} // namespace orvane
