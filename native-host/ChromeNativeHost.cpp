/*
 * Builds the JSON manifest that lets Chrome start a native host for one extension over standard
 * input and output, and the paths where it belongs. Nothing is written to disk here: callers get
 * bytes and paths.
 */
#include "ChromeNativeHost.h"

#include "platform/core/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#ifndef ORVANE_EXTENSION_ID
#error "ORVANE_EXTENSION_ID must name the browser extension"
#endif

namespace orvane::ChromeNativeHost {

namespace {

// Chrome looks a host up by file name, so the file and the manifest's name field share one
// constant.
QString manifestFileName()
{
    return QString::fromLatin1(name) + QStringLiteral(".json");
}

} // namespace

const QStringList& allowedOrigins()
{
    // Chrome compares origins exactly, with no wildcards, and the trailing slash is part of the
    // expected form.
    static const QStringList origins{QStringLiteral("chrome-extension://") + QStringLiteral(ORVANE_EXTENSION_ID)
                                     + u'/'};
    return origins;
}

QString manifestURL(const QString& home)
{
    return home + QStringLiteral("/.config/google-chrome/NativeMessagingHosts/") + manifestFileName();
}

QStringList manifestURLs()
{
    QStringList out;
    for (const QString& folder : Paths::chromeNativeMessagingHostsDirectories())
        out.append(folder + u'/' + manifestFileName());
    return out;
}

QByteArray manifest(const QString& hostPath)
{
    // QJsonObject keeps its keys sorted and Qt never escapes "/", as the browser's reader expects.
    QJsonObject o;
    o.insert(QStringLiteral("allowed_origins"), QJsonArray::fromStringList(allowedOrigins()));
    o.insert(QStringLiteral("description"), QString::fromLatin1(description));
    o.insert(QStringLiteral("name"), QString::fromLatin1(name));
    // On Linux Chrome requires an absolute path here; hostPath goes in as given.
    o.insert(QStringLiteral("path"), hostPath);
    o.insert(QStringLiteral("type"), QStringLiteral("stdio"));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

} // namespace orvane::ChromeNativeHost
