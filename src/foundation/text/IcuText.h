#pragma once

#include <unicode/utypes.h>

#include <QString>

namespace orvane {

// A QString's UTF-16 units as ICU reads them: both are 16-bit code units of the same text.
inline const UChar* icuText(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.constData());
}

} // namespace orvane
