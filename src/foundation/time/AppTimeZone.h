#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace orvane {

class Defaults;

// Views that print days or times redraw when `value` changes.
class AppTimeZoneRevision : public QObject {
    Q_OBJECT
public:
    static AppTimeZoneRevision& shared();

    int value() const { return m_value; }
    void setValue(int value);

signals:
    void changed();

private:
    AppTimeZoneRevision() = default;
    int m_value = 0;
};

// A date formatter: one pattern, one locale, one zone. Immutable, so cached ones are shared freely.
class DateFormatter {
public:
    DateFormatter(QString format, QLocale locale, QTimeZone zone);

    QString string(const QDateTime& instant) const;
    // The instant the whole text names in this formatter's zone, or absent.
    std::optional<QDateTime> date(const QString& text) const;

    const QString& format() const { return m_format; }
    const QLocale& locale() const { return m_locale; }
    const QTimeZone& timeZone() const { return m_zone; }

private:
    QString m_format;
    QLocale m_locale;
    QTimeZone m_zone;
};

// "timeZonePin:" followed by the account (the user id, unchanged).
QString timeZonePinKey(const QString& account);

// The override when present, else the system's current zone.
QTimeZone effectiveTimeZone();
void setAppTimeZone(const std::optional<QTimeZone>& zone);
// Applies a setting's `auto` and `effective`; keeps or removes the account's pin.
void applyTimeZoneSetting(bool automatic, const QString& identifier, const std::optional<QString>& account,
                          Defaults& defaults);
void applyPinnedTimeZone(const std::optional<QString>& account, const Defaults& defaults);
void bumpTimeZoneRevision();
void clearDateFormatterCache();

// Raised when a time-zone settings write starts and again when its reply arrives, so that a reply
// to an older request can tell that the user's setting moved while it was out.
void markTimeZoneSettingsWrite();
int timeZoneSettingsWriteCount();

// Shared formatters in the effective zone and in UTC. `posix` picks the fixed English locale
// (en_US_POSIX); otherwise the user's current locale.
std::shared_ptr<const DateFormatter> dateFormatter(const QString& format, bool posix);
std::shared_ptr<const DateFormatter> utcDateFormatter(const QString& format, bool posix);

// Day strings: the first ten characters are "yyyy-MM-dd", read and written in UTC so the day never shifts.
std::optional<QString> validDayString(const std::optional<QString>& text);
std::optional<QString> localDayString(const std::optional<QString>& timestamp);
std::optional<QString> reformatDayString(const QString& day, const QString& format, bool posix);
std::optional<QDateTime> noonOfDay(const QString& day);

// The last-order day of a purchase sheet: `last_order_at_ms` as a day in the effective zone, else
// `last_order_date` unchanged.
std::optional<QString> lastOrderDay(std::optional<qint64> lastOrderAtMs, const std::optional<QString>& lastOrderDate);

} // namespace orvane
