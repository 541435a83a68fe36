/*
 * Turns a source key into the name shown to the user, first by looking it up in a fixed table and
 * otherwise by reshaping the key itself.
 */
#include "canvas/SourceDisplayName.h"

#include "foundation/text/UnicodeText.h"

#include <array>
#include <utility>

namespace orvane {

QString sourceDisplayName(const QString& source)
{
    static const std::array<std::pair<const char*, const char*>, 11> kNames = {{
        {"imessage", "iMessage"},
        {"whatsapp", "WhatsApp"},
        {"gmail", "Gmail"},
        {"browser", "Browser"},
        {"safari", "Browser"},
        {"chrome", "Browser"},
        {"chrome_ext", "Chrome Extension"},
        {"contacts", "Contacts"},
        {"ios_calls", "Call history"},
        {"calls", "Call history"},
        {"whatsapp_calls", "WhatsApp calls"},
    }};
    const QString key = lowercased(source);
    // Whole keys are compared, so "chrome_ext" is not caught by "chrome" and the order of the rows
    // does not matter.
    for (const auto& [match, name] : kNames) {
        if (key == QLatin1String(match))
            return QString::fromLatin1(name);
    }
    // Starts from the source as given and not from the lowercased key, which served the lookup
    // only.
    QString spaced = source;
    spaced.replace(u'_', u' ');
    return capitalizedWords(spaced);
}

} // namespace orvane
