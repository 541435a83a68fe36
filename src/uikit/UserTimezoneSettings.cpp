/*
 * Maps a user's timezone choice to and from JSON under the keys "timezone", "auto" and
 * "effective". decode() and encode() must name the same keys, or a saved value would not read
 * back.
 */
#include "uikit/UserTimezoneSettings.h"

namespace orvane {

json::Decoded<UserTimezoneSettings> UserTimezoneSettings::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    UserTimezoneSettings s;
    r.read(QStringLiteral("timezone"), s.timezone);
    r.read(QStringLiteral("auto"), s.automatic);
    r.read(QStringLiteral("effective"), s.effective);
    return r.finish(std::move(s));
}

QJsonObject UserTimezoneSettings::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("timezone"), timezone);
    json::put(o, QStringLiteral("auto"), automatic);
    json::put(o, QStringLiteral("effective"), effective);
    return o;
}

} // namespace orvane
