/*
 * Works out from the command line how the process was started and which URLs it was given, and
 * keeps one launch event for the process behind a mutex.
 */
#include "platform/LaunchEvent.h"

#include <QRegularExpression>

#include <mutex>

namespace orvane {

namespace {

std::mutex g_launchEventMutex;
LaunchEvent g_current;

bool looksLikeUrl(const QString& argument)
{
    // Only a leading scheme and colon count: mailto:a matches, while --flag and /tmp/a:b do not,
    // as the first character must be a letter.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(argument).hasMatch();
}

} // namespace

LaunchEvent LaunchEvent::fromArguments(const QStringList& arguments)
{
    LaunchEvent event;
    event.kind = Kind::OpenApplication;
    for (const QString& a : arguments) {
        // Wins wherever it stands in the list, even after the login item argument, whose mark is
        // then dropped.
        if (looksLikeUrl(a) || a == QLatin1String(kRunnerStartArgument))
            return {Kind::Other, false};
        if (a == QLatin1String(kLoginItemArgument))
            event.loginItem = true;
    }
    return event;
}

QList<QUrl> LaunchEvent::urlsFromArguments(const QStringList& arguments)
{
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        if (looksLikeUrl(argument))
            urls.append(QUrl(argument));
    }
    return urls;
}

LaunchEvent LaunchEvent::current()
{
    std::lock_guard lock(g_launchEventMutex);
    return g_current;
}

void LaunchEvent::setCurrent(const LaunchEvent& event)
{
    std::lock_guard lock(g_launchEventMutex);
    g_current = event;
}

} // namespace orvane
