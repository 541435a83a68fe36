#pragma once

#include <QObject>
#include <QString>

namespace orvane {

// Follows the LinkedIn page the user is looking at: its address, and whether it is a profile.
// Pages open in the user's own browser, so the model learns an address when it opens one.
class LinkedInWebModel : public QObject {
    Q_OBJECT
public:
    // The site's public domain; any subdomain of it counts as the site.
    static const QString kLinkedInDomain;

    explicit LinkedInWebModel(QObject* parent = nullptr);

    bool onOwnProfile() const { return m_onOwnProfile; }
    QString currentURLString() const { return m_currentURLString; }

    // Hands `url` to the outside-link opener; when it is opened, the page's facts follow it.
    // False when the opener refused it.
    bool open(const QString& url);

    // A URL with a host on the site and a path of at least two segments, the first exactly "in".
    static bool isLinkedInProfileURL(const QString& text);

signals:
    // Every assignment of a field notifies, even when the value stays the same.
    void changed();

private:
    void update(const QString& urlString);

    bool m_onOwnProfile = false;
    QString m_currentURLString;
};

} // namespace orvane
