#pragma once

#include <QLoggingCategory>

// The API log ("com.orvane.API"), shared by the request pipeline and the client's endpoint methods.
// Never a body or a token: sizes as "bodyBytes", hidden text as "<redacted>".
Q_DECLARE_LOGGING_CATEGORY(apiLogger)
