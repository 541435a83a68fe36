#pragma once

#include "foundation/time/UserTimezoneSettings.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace orvane {

// The texts of the time-zone card and its picker. Pure; the locale is always handed in.

// "UTC" for 0, else "UTC+05:30" / "UTC-03:00" from seconds east of UTC.
QString utcOffsetLabel(int seconds);

// The zone identifier as people read it: every "_" a space.
QString spacedTimeZoneIdentifier(const QString& identifier);

// "name (identifier, offset)"; "identifier (offset)" when there is no name or the name is the identifier.
QString composeTimeZoneLabel(const QString& identifier, const QString& name, int offsetSeconds);

// The zone's localized long name at `at` (the daylight name while it keeps daylight time then) with its
// identifier and UTC offset at that moment.
QString timeZoneLabel(const QTimeZone& zone, const QDateTime& at, const QLocale& locale);

// The zone the system knows by that identifier, or none.
std::optional<QTimeZone> knownTimeZone(const QString& identifier);

// The card's sentence: what dates, summaries and facts follow, and where this computer is when that differs.
QString effectiveTimeZoneSummary(const std::optional<UserTimezoneSettings>& settings, const QTimeZone& macZone,
                                 const QDateTime& now, const QLocale& locale);

// Every zone identifier the system knows, in its order.
QStringList knownTimeZoneIdentifiers();

// The search keys of a list of zone identifiers in one locale, searched on every keystroke: each identifier
// with spaces for underscores and its standard-time long name, both lower-cased. The names are worked out
// once, at the first query that needs them.
class TimeZoneSearchIndex {
public:
    TimeZoneSearchIndex(QStringList identifiers, QLocale locale);

    const QStringList& identifiers() const { return m_identifiers; }
    // The identifiers whose spaced form or name contains the trimmed, lower-cased query, in their order;
    // all of them for a blank query.
    QStringList filter(const QString& query) const;

private:
    struct Keys {
        QString spaced;
        QString name; // empty when the system knows no zone of that identifier
    };

    void makeKeys() const;

    QStringList m_identifiers;
    QLocale m_locale;
    mutable QList<Keys> m_keys;
    mutable bool m_made = false;
};

// The identifiers that match `query`, in their given order (TimeZoneSearchIndex's rule).
QStringList filterTimeZoneIdentifiers(const QString& query, const QStringList& identifiers, const QLocale& locale);

} // namespace orvane
