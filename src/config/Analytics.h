#pragma once

#include "platform/Analytics.h"

#include <QString>

#include <atomic>
#include <memory>

namespace orvane {

class AppConfiguration;

// Info.plist keys of the analytics service's project key and host.
inline constexpr const char* kAnalyticsKeyInfoKey = "OVAnalyticsKey";
inline constexpr const char* kAnalyticsHostInfoKey = "OVAnalyticsHost";
// Where the service takes events when the Info.plist names no host.
inline constexpr const char* kDefaultAnalyticsHost = "https://events.nembry.example";

// The analytics project key from `configuration`'s Info.plist; empty when missing or not text.
QString analyticsProjectKey(const AppConfiguration& configuration);
// The analytics host from `configuration`'s Info.plist, as written; the default host when missing.
QString analyticsHost(const AppConfiguration& configuration);

// The application's analytics: set up once at launch, then every capture and identify goes to the
// client. Until set-up succeeds (and for good when there is no project key) both do nothing.
class AnalyticsSetup {
public:
    // `client` null: the process's shared client at each call.
    AnalyticsSetup(std::shared_ptr<AnalyticsClient> client, QString homePath);

    // The process-wide set-up behind the free functions below.
    static AnalyticsSetup& shared();

    bool isConfigured() const { return m_configured.load(); }

    // Reads key and host from `configuration`'s Info.plist (never the environment) and sets the
    // client up; a second call changes nothing. Main thread.
    void configure(const AppConfiguration& configuration);
    void capture(const QString& name, const AnalyticsProperties& properties) const;
    void identify(const QString& userID) const;
    // Forgets the identified user (sign-out).
    void resetIdentity() const;

    // Scrubs "$exception" events before they leave; every other event passes unchanged.
    static AnalyticsBeforeSend exceptionScrubber(QString homePath);

private:
    std::shared_ptr<AnalyticsClient> client() const;

    std::shared_ptr<AnalyticsClient> m_client;
    QString m_homePath;
    std::atomic<bool> m_configured{false};
};

bool analyticsConfigured();
void configureAnalytics();
// The one way to record an event: properties that could carry the user's content are dropped.
void captureAnalyticsEvent(const QString& name, const AnalyticsProperties& properties = {});
void identifyAnalyticsUser(const QString& userID);
void resetAnalyticsIdentity();

} // namespace orvane
