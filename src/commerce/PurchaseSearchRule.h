#pragma once

#include "foundation/text/EntryRule.h"

namespace orvane {

// What a purchase search may be before it is jotted: one line of at most 200 characters. The buy bar says it as the
// user types; searches that come by link are held to it too.
const EntryRule& purchaseSearchRule();

} // namespace orvane
