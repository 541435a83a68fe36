#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace orvane {

// What the Open Tabs card shows, from the agent's report in its heartbeat file.
struct OpenTabsStatus {
    enum class Kind { pending, denied, active, notSynced };

    Kind kind = Kind::notSynced;
    QStringList names; // pending, denied: browser names as reported, in report order

    static OpenTabsStatus pending(QStringList names);
    static OpenTabsStatus denied(QStringList names);
    static OpenTabsStatus active();
    static OpenTabsStatus notSynced();

    // From the report text; with no browser to allow, by whether any tabs have been synced.
    // A denied browser wins over a pending one.
    static OpenTabsStatus from(const std::optional<QString>& error, bool tabsAvailable);

    bool operator==(const OpenTabsStatus&) const = default;

    // The card's text; none for `active`.
    std::optional<QString> message() const;

    // A heartbeat older than this says nothing about the agent's current state.
    static constexpr std::chrono::seconds freshnessLimit{150};

    // The agent's open-tabs report (sources.tabs.error) of a fresh heartbeat; none when the
    // heartbeat is stale or the path is missing, of another type or empty.
    static std::optional<QString> heartbeatError(const std::optional<QJsonObject>& heartbeat,
                                                 const std::optional<QDateTime>& modified, const QDateTime& now);
    // The browser names after "<code>:" in the report's items, in item order.
    static QStringList browsers(const QStringList& items, const QString& code);
    // "Safari’s and Chrome’s".
    static QString browserPhrase(const QStringList& names);
};

} // namespace orvane
