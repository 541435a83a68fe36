#include "canvas/field/PersonMenu.h"

namespace orvane {

PersonMenuContent livePersonMenuContent()
{
    return [](QMenu&, const PersonMenuFields&) {};
}

} // namespace orvane
