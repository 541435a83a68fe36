/*
 * Turns link text into an https URL with a host, or into nothing. The first function repairs
 * common forms before parsing strictly; the second takes the text as it is and only checks the
 * result.
 */
#include "buyer/BuyerURL.h"

#include "foundation/text/Trim.h"

namespace orvane {

std::optional<QUrl> buyerHTTPSURL(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString address = trimSpacesAndTabs(*text);
    if (address.isEmpty())
        return std::nullopt;
    if (address.startsWith(QLatin1String("//")))
        address.prepend(QLatin1String("https:"));
    else if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        address.replace(0, 7, QLatin1String("https://"));
    // QUrl lower-cases the scheme, so "HTTPS://" is refused here, on the text itself.
    if (!address.startsWith(QLatin1String("https:")))
        return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> storeLinkURL(const QString& text)
{
    // Parsed in QUrl's default tolerant mode, and the scheme is compared after QUrl has
    // lower-cased it, so an upper-case "HTTPS" passes here.
    const QUrl url(text);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace orvane
