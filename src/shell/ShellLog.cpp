#include "shell/ShellLog.h"

Q_LOGGING_CATEGORY(lcLaunch, "com.orvane.Launch")
