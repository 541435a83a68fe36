/*
 * Defines the logging categories under the names that filter rules match.
 */
#include "shell/ShellLog.h"

Q_LOGGING_CATEGORY(lcLaunch, "com.orvane.Launch")
Q_LOGGING_CATEGORY(lcSingleInstance, "com.orvane.SingleInstance")
Q_LOGGING_CATEGORY(lcRelocation, "com.orvane.Relocation")
