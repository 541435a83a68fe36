/*
 * Builds the wording for the time-zone card and its picker out of Qt's zone data. The summary puts
 * its sentence together from zone labels, and a label joins a localized name, an identifier and a
 * UTC offset, all taken at the moment handed in. The search index keeps one lower-cased key pair
 * per identifier and fills them in at the first query that isn't blank, so an untouched picker
 * costs no name lookups.
 */
#include "settings/TimeZoneText.h"

#include "foundation/text/UnicodeText.h"

#include <cstdlib>

namespace orvane {

namespace {

const QString kSummaryStart = QStringLiteral("Dates, summaries and facts ");

} // namespace

// Hours and minutes come from the magnitude, so the sign can't leak into the division: -12600
// gives 12600 / 3600 = 3 and 210 % 60 = 30, hence "UTC-03:30". Seconds beyond a full minute are
// dropped.
QString utcOffsetLabel(int seconds)
{
    if (seconds == 0)
        return QStringLiteral("UTC");
    const int magnitude = std::abs(seconds);
    return QString::asprintf("UTC%s%02d:%02d", seconds > 0 ? "+" : "-", magnitude / 3600, (magnitude / 60) % 60);
}

QString spacedTimeZoneIdentifier(const QString& identifier)
{
    QString spaced = identifier;
    return spaced.replace(u'_', u' ');
}

QString composeTimeZoneLabel(const QString& identifier, const QString& name, int offsetSeconds)
{
    const QString offset = utcOffsetLabel(offsetSeconds);
    if (!name.isEmpty() && name != identifier)
        return name + QStringLiteral(" (") + identifier + QStringLiteral(", ") + offset + u')';
    return identifier + QStringLiteral(" (") + offset + u')';
}

QString timeZoneLabel(const QTimeZone& zone, const QDateTime& at, const QLocale& locale)
{
    // The name has to follow the same moment as the offset, or a summer offset could stand beside
    // the standard-time name.
    const QTimeZone::TimeType type = zone.isDaylightTime(at) ? QTimeZone::DaylightTime : QTimeZone::StandardTime;
    return composeTimeZoneLabel(QString::fromUtf8(zone.id()), zone.displayName(type, QTimeZone::LongName, locale),
                                zone.offsetFromUtc(at));
}

std::optional<QTimeZone> knownTimeZone(const QString& identifier)
{
    if (identifier.isEmpty())
        return std::nullopt;
    QTimeZone zone(identifier.toUtf8());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

QString effectiveTimeZoneSummary(const std::optional<UserTimezoneSettings>& settings, const QTimeZone& macZone,
                                 const QDateTime& now, const QLocale& locale)
{
    const QString macLabel = timeZoneLabel(macZone, now, locale);
    // Absent settings count as following the computer, just like the automatic flag.
    if (!settings || settings->automatic)
        return kSummaryStart + QStringLiteral("follow this computer: ") + macLabel + u'.';
    const QString& pinned = settings->effective;
    const std::optional<QTimeZone> zone = knownTimeZone(pinned);
    // A pinned identifier this system doesn't know is shown raw, without name or offset.
    const QString pinnedLabel = zone ? timeZoneLabel(*zone, now, locale) : pinned;
    const QString sentence = kSummaryStart + QStringLiteral("are pinned to ") + pinnedLabel + u'.';
    // Identifiers are compared, not offsets: two different zones that share an offset still get
    // the second sentence.
    if (pinned == QString::fromUtf8(macZone.id()))
        return sentence;
    return sentence + QStringLiteral(" This computer is on ") + macLabel + u'.';
}

QStringList knownTimeZoneIdentifiers()
{
    QStringList identifiers;
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
    identifiers.reserve(ids.size());
    for (const QByteArray& id : ids)
        identifiers.append(QString::fromUtf8(id));
    return identifiers;
}

TimeZoneSearchIndex::TimeZoneSearchIndex(QStringList identifiers, QLocale locale)
    : m_identifiers(std::move(identifiers))
    , m_locale(std::move(locale))
{
}

void TimeZoneSearchIndex::makeKeys() const
{
    if (m_made)
        return;
    m_made = true;
    m_keys.reserve(m_identifiers.size());
    for (const QString& identifier : m_identifiers) {
        // Each identifier gets an entry, even one with no known zone, because filter() pairs keys
        // and identifiers by position.
        Keys keys{lowercased(spacedTimeZoneIdentifier(identifier)), QString()};
        if (const std::optional<QTimeZone> zone = knownTimeZone(identifier))
            keys.name = lowercased(zone->displayName(QTimeZone::StandardTime, QTimeZone::LongName, m_locale));
        m_keys.append(std::move(keys));
    }
}

QStringList TimeZoneSearchIndex::filter(const QString& query) const
{
    const QString needle = lowercased(trimmed(query));
    // A blank query returns before makeKeys(), so the names aren't worked out for it.
    if (needle.isEmpty())
        return m_identifiers;
    makeKeys();
    QStringList matches;
    for (qsizetype i = 0; i < m_identifiers.size(); ++i) {
        const Keys& keys = m_keys.at(i);
        if (keys.spaced.contains(needle) || keys.name.contains(needle))
            matches.append(m_identifiers.at(i));
    }
    return matches;
}

QStringList filterTimeZoneIdentifiers(const QString& query, const QStringList& identifiers, const QLocale& locale)
{
    // Builds a fresh index for this one call; repeated searches should keep a TimeZoneSearchIndex,
    // which reuses its keys.
    return TimeZoneSearchIndex(identifiers, locale).filter(query);
}

} // namespace orvane
