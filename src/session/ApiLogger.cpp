/*
 * Defines the log category once for all users of the header.
 */
#include "session/ApiLogger.h"

Q_LOGGING_CATEGORY(apiLogger, "com.orvane.API")
