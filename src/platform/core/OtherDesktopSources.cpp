/*
 * Judges a source key by its kind, looked up in a fixed list.
 */
#include "platform/core/OtherDesktopSources.h"

#include <algorithm>
#include <array>

namespace orvane {

bool readsAnotherDesktopsApp(const QString& sourceKey)
{
    static const std::array<QLatin1StringView, 4> kinds{QLatin1StringView("imessage"), QLatin1StringView("whatsapp"),
                                                        QLatin1StringView("ios_calls"), QLatin1StringView("safari")};
    // Without a colon the whole key is the kind; the comparison is case-sensitive.
    const QString kind = sourceKey.section(u':', 0, 0);
    return std::ranges::find(kinds, kind) != kinds.end();
}

} // namespace orvane
