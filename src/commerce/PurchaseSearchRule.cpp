#include "commerce/PurchaseSearchRule.h"

namespace orvane {

const EntryRule& purchaseSearchRule()
{
    // Read back as written, in the Buy window's reason lines and by the shopping agent: no direction controls.
    static const EntryRule rule{QStringLiteral("The search"), 200, false, true, true};
    return rule;
}

} // namespace orvane
