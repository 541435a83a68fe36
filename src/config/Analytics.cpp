#include "config/Analytics.h"

#include "config/Configuration.h"
#include "foundation/log/Log.h"
#include "platform/ErrorReporting.h"

#include <QDir>

namespace orvane {

QString analyticsProjectKey(const AppConfiguration& configuration)
{
    return configuration.infoPlistString(QString::fromLatin1(kAnalyticsKeyInfoKey)).value_or(QString());
}

QString analyticsHost(const AppConfiguration& configuration)
{
    return configuration.infoPlistString(QString::fromLatin1(kAnalyticsHostInfoKey))
        .value_or(QString::fromLatin1(kDefaultAnalyticsHost));
}

AnalyticsSetup::AnalyticsSetup(std::shared_ptr<AnalyticsClient> client, QString homePath)
    : m_client(std::move(client))
    , m_homePath(std::move(homePath))
{
}

AnalyticsSetup& AnalyticsSetup::shared()
{
    static AnalyticsSetup setup(nullptr, QDir::homePath());
    return setup;
}

std::shared_ptr<AnalyticsClient> AnalyticsSetup::client() const
{
    return m_client ? m_client : AnalyticsClient::shared();
}

AnalyticsBeforeSend AnalyticsSetup::exceptionScrubber(QString homePath)
{
    return [homePath = std::move(homePath)](AnalyticsEvent event) {
        if (event.name == QLatin1String(kAnalyticsExceptionEvent))
            event.properties = ErrorReporting::scrubExceptionEvent(event.properties, homePath);
        return event;
    };
}

void AnalyticsSetup::configure(const AppConfiguration& configuration)
{
    if (m_configured.load())
        return;
    const QString key = analyticsProjectKey(configuration);
    const QString host = analyticsHost(configuration);
    if (key.isEmpty()) {
        systemLog(QStringLiteral("[Analytics] no project key in the Info.plist; analytics disabled"));
        return;
    }

    AnalyticsConfiguration settings;
    settings.projectKey = key;
    settings.host = host;
    settings.captureApplicationLifecycleEvents = true;
    settings.personProfiles = AnalyticsPersonProfiles::identifiedOnly;
    settings.captureExceptions = true;
    settings.beforeSend = {exceptionScrubber(m_homePath)};

    const std::shared_ptr<AnalyticsClient> analytics = client();
    if (!analytics->setup(settings)) {
        systemLog(QStringLiteral("[Analytics] %1 could not be set up; analytics disabled").arg(analytics->name()));
        return;
    }
    m_configured.store(true);
    systemLog(QStringLiteral("[Analytics] %1 configured (host=%2)").arg(analytics->name(), host));
}

void AnalyticsSetup::capture(const QString& name, const AnalyticsProperties& properties) const
{
    if (!m_configured.load())
        return;
    client()->capture(name, filterAnalyticsProperties(name, properties));
}

void AnalyticsSetup::identify(const QString& userID) const
{
    if (!m_configured.load() || userID.isEmpty())
        return;
    client()->identify(userID, AnalyticsProperties{{QStringLiteral("supabase_uid"), userID}});
}

void AnalyticsSetup::resetIdentity() const
{
    if (!m_configured.load())
        return;
    client()->reset();
}

bool analyticsConfigured()
{
    return AnalyticsSetup::shared().isConfigured();
}

void configureAnalytics()
{
    AnalyticsSetup::shared().configure(AppConfiguration::shared());
}

void captureAnalyticsEvent(const QString& name, const AnalyticsProperties& properties)
{
    AnalyticsSetup::shared().capture(name, properties);
}

void identifyAnalyticsUser(const QString& userID)
{
    AnalyticsSetup::shared().identify(userID);
}

void resetAnalyticsIdentity()
{
    AnalyticsSetup::shared().resetIdentity();
}

} // namespace orvane
