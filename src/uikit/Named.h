#pragma once

#include <QLatin1StringView>

namespace orvane {

// `object` with its object name set, so a view can be built in one expression and still be found by name.
template <class T>
T* named(T* object, const char* name)
{
    object->setObjectName(QLatin1StringView(name));
    return object;
}

} // namespace orvane
