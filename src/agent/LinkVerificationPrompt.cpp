#include "agent/LinkVerificationPrompt.h"

#include "agent/SafeURLOpener.h"
#include "config/Configuration.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/AlertPresenter.h"
#include "platform/gui/Workspace.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvane {

bool LinkVerificationPrompt::isOnLinkHost(const QUrl& url, const QString& linkHost)
{
    const QString host = linkHost.toLower();
    // An empty host would let every host ending in "." through.
    if (host.isEmpty())
        return false;
    const QString urlHost = url.host().toLower();
    if (urlHost.isEmpty())
        return false;
    // A Link stand-in on this computer serves its pages over plain http on the loopback address, as the local
    // engine does; any other Link host is reached only over https.
    if (isLoopbackHost(host))
        return (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && urlHost == host;
    if (url.scheme() != QLatin1String("https"))
        return false;
    return urlHost == host || urlHost.endsWith(QLatin1Char('.') + host);
}

bool LinkVerificationPrompt::openPage(const QUrl& url)
{
    // Link's pages, as the checks above let them through; anything else only as any outside link is opened.
    if (isOnLinkHost(url, linkWalletHost()))
        return Workspace::current()->openUrl(url);
    return SafeURLOpener::open(url);
}

std::optional<LinkVerificationPrompt> LinkVerificationPrompt::fromEventLine(const QString& line,
                                                                            const QString& linkHost)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
    }
    if (object.value(QLatin1String("event")).toString() != QLatin1String("link_wallet_verification"))
        return std::nullopt;
    const QString phrase = object.value(QLatin1String("phrase")).toString();
    if (phrase.isEmpty() || !object.contains(QLatin1String("url")))
        return std::nullopt;
    const QUrl url(object.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || !isOnLinkHost(url, linkHost))
        return std::nullopt;
    return LinkVerificationPrompt{url, phrase};
}

void LinkVerificationPrompt::presentAlert() const
{
    Alert alert;
    alert.messageText = QStringLiteral("Connect your Link wallet");
    alert.informativeText = QStringLiteral("Open ") + url.toString(QUrl::FullyEncoded)
                            + QStringLiteral(" and enter this phrase: ") + phrase
                            + QStringLiteral(". Keep Nembry open while Link confirms the connection.");
    alert.buttons = {QStringLiteral("Open Link"), QStringLiteral("Later")};
    alert.keepTogether = {url.toString(QUrl::FullyEncoded), phrase};
    ActivationPolicy::shared().activateIgnoringOtherApps();
    alert.parentWindow = QApplication::activeWindow();
    if (AlertPresenter::current()->runModal(alert) == 0)
        openPage(url);
}

} // namespace orvane
