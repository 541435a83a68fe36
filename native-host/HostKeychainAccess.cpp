#include "HostKeychainAccess.h"

#include "foundation/strict/Strict.h"

namespace orvane {

std::optional<QString> lowerCaseUuid(const QString& text)
{
    const auto uuid = strict::parseUuid(text);
    if (!uuid)
        return std::nullopt;
    return uuid->toString(QUuid::WithoutBraces);
}

} // namespace orvane
