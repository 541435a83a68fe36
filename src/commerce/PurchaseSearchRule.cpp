#include "commerce/PurchaseSearchRule.h"

namespace orvane {

const EntryRule& purchaseSearchRule()
{
    static const EntryRule rule{QStringLiteral("The search"), 200, false, false, true};
    return rule;
}

} // namespace orvane
