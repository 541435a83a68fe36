/*
 * Keeps the address of a page once the opener has accepted it and works out from that address
 * whether it has the shape of a profile page.
 */
#include "sources/LinkedInWebModel.h"

#include "agent/SafeURLOpener.h"

#include <QUrl>

namespace orvane {

const QString LinkedInWebModel::kLinkedInDomain = QStringLiteral("linkedin.com");

LinkedInWebModel::LinkedInWebModel(QObject* parent)
    : QObject(parent)
{
}

bool LinkedInWebModel::open(const QString& url)
{
    if (!SafeURLOpener::open(url))
        return false;
    update(QUrl(url).toString(QUrl::FullyEncoded));
    return true;
}

void LinkedInWebModel::update(const QString& urlString)
{
    m_currentURLString = urlString;
    emit changed();
    // Listeners hear of the new address while this flag still describes the previous page; the
    // second signal brings the two in line.
    m_onOwnProfile = isLinkedInProfileURL(urlString);
    emit changed();
}

bool LinkedInWebModel::isLinkedInProfileURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    if (host != kLinkedInDomain && !host.endsWith(u'.' + kLinkedInDomain))
        return false;
    // Skipping empty parts leaves "/in/" with one segment, which fails, and "/in/ann/" with two.
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    return segments.size() >= 2 && segments.first() == QLatin1String("in");
}

} // namespace orvane
