/*
 * Turns the agent's comma-separated report into the state and the wording of a card.
 * heartbeatError() takes the report out of the heartbeat, from() sorts it into a kind with browser
 * names, and message() words the result. The functions work on their arguments alone, the current
 * time included.
 */
#include "sources/OpenTabsStatus.h"

namespace orvane {

namespace {

// The comparison is case-sensitive, and a name other than these two is shown exactly as reported.
QString shownBrowserName(const QString& name)
{
    if (name == QLatin1String("safari"))
        return QStringLiteral("Safari");
    if (name == QLatin1String("chrome"))
        return QStringLiteral("Chrome");
    return name;
}

} // namespace

OpenTabsStatus OpenTabsStatus::pending(QStringList names)
{
    return {Kind::pending, std::move(names)};
}

OpenTabsStatus OpenTabsStatus::denied(QStringList names)
{
    return {Kind::denied, std::move(names)};
}

OpenTabsStatus OpenTabsStatus::active()
{
    return {Kind::active, {}};
}

OpenTabsStatus OpenTabsStatus::notSynced()
{
    return {Kind::notSynced, {}};
}

OpenTabsStatus OpenTabsStatus::from(const std::optional<QString>& error, bool tabsAvailable)
{
    // Items are taken as written: "a, automation_denied:chrome" does not name chrome.
    const QStringList items = error ? error->split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
    // "automation_pending:safari,automation_denied:chrome" gives `denied` with chrome alone;
    // safari is not mentioned until no denied browser is left.
    if (QStringList names = browsers(items, QStringLiteral("automation_denied")); !names.isEmpty())
        return denied(std::move(names));
    if (QStringList names = browsers(items, QStringLiteral("automation_pending")); !names.isEmpty())
        return pending(std::move(names));
    // A report that names no browser under either code also ends here, so an unrelated error text
    // does not show on the card.
    return tabsAvailable ? active() : notSynced();
}

std::optional<QString> OpenTabsStatus::message() const
{
    switch (kind) {
    case Kind::pending:
        return QStringLiteral("Waiting for you to allow Nembry to read ") + browserPhrase(names)
               + QStringLiteral(" tabs");
    case Kind::denied:
        return QStringLiteral("The system isn’t letting Nembry read ") + browserPhrase(names) + QStringLiteral(" tabs");
    case Kind::active:
        return std::nullopt;
    case Kind::notSynced:
        return QStringLiteral("No tabs synced yet");
    }
    // Reached just for a value outside the enumerators, since each case above returns.
    return std::nullopt;
}

std::optional<QString> OpenTabsStatus::heartbeatError(const std::optional<QJsonObject>& heartbeat,
                                                      const std::optional<QDateTime>& modified, const QDateTime& now)
{
    // Without a modification time the report's age cannot be judged, so it is dropped.
    if (!heartbeat || !modified)
        return std::nullopt;
    // Exactly the limit is still fresh, and so is a modification time ahead of the clock.
    if (modified->msecsTo(now) > std::chrono::milliseconds(freshnessLimit).count())
        return std::nullopt;
    // A missing key gives an undefined value, which fails the type check just as a wrong type
    // does.
    const QJsonValue sources = heartbeat->value(QLatin1String("sources"));
    if (!sources.isObject())
        return std::nullopt;
    const QJsonValue tabs = sources.toObject().value(QLatin1String("tabs"));
    if (!tabs.isObject())
        return std::nullopt;
    const QJsonValue error = tabs.toObject().value(QLatin1String("error"));
    if (!error.isString() || error.toString().isEmpty())
        return std::nullopt;
    return error.toString();
}

QStringList OpenTabsStatus::browsers(const QStringList& items, const QString& code)
{
    // The colon belongs to the prefix, so a longer code that merely begins with the same letters
    // does not match.
    const QString prefix = code + QLatin1Char(':');
    QStringList out;
    for (const QString& item : items) {
        if (item.startsWith(prefix))
            out.append(item.mid(prefix.size()));
    }
    return out;
}

QString OpenTabsStatus::browserPhrase(const QStringList& names)
{
    QStringList pieces;
    for (const QString& name : names)
        pieces.append(shownBrowserName(name) + QStringLiteral("’s"));
    // One name gets no joiner, and three read "Safari’s and Chrome’s and x’s".
    return pieces.join(QStringLiteral(" and "));
}

} // namespace orvane
