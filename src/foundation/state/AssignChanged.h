#pragma once

namespace orvane {

// Sets `field` to `value` and says whether it changed, so a model emits its change signal only then.
template <class T>
bool assignChanged(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace orvane
