#pragma once

#include "session/RequestOutcome.h"

#include <QString>

namespace orvane {

// The sentence shown for a failed outreach request: the server's refusals that the user can act on get their own
// words, everything else one general sentence.
QString outreachErrorMessage(const RequestError& error);

} // namespace orvane
