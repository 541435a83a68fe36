#pragma once

#include "platform/Analytics.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace orvane {

// Records what would leave the machine: events after the before-send hooks, only while configured,
// as the live client sends them. Survey reads find nothing. Install it for a test with
// FakeAnalyticsClient::Installed (restores the previous client when it goes).
class FakeAnalyticsClient final : public AnalyticsClient {
public:
    struct Identify {
        QString distinctId;
        AnalyticsProperties personProperties;
    };

    QString name() const override { return QStringLiteral("fake analytics client"); }
    bool setup(const AnalyticsConfiguration& configuration) override;
    bool isConfigured() const override;
    void capture(const QString& event, const AnalyticsProperties& properties) override;
    void captureException(const AnalyticsError& error, const AnalyticsProperties& properties) override;
    void identify(const QString& distinctId, const AnalyticsProperties& personProperties) override;
    void reset() override;
    void fetchSurveys(const QString& host, const QString& projectKey, AnalyticsSurveyReply done) override;

    // Configured without a set-up (no hooks), or not configured.
    void setConfigured(bool configured);

    QList<AnalyticsEvent> events() const;
    QList<AnalyticsEvent> events(const QString& name) const;
    // The errors handed to the exception capture, in order (configured or not).
    QList<AnalyticsError> exceptionErrors() const;
    QList<Identify> identifies() const;
    // Identity resets while configured.
    int resets() const;
    std::optional<AnalyticsConfiguration> configuration() const;
    void clear();

    struct Installed {
        std::shared_ptr<FakeAnalyticsClient> fake = std::make_shared<FakeAnalyticsClient>();
        std::shared_ptr<AnalyticsClient> previous = AnalyticsClient::setShared(fake);
        ~Installed() { AnalyticsClient::setShared(previous); }
    };

private:
    void record(AnalyticsEvent event);

    mutable std::mutex m_mutex;
    bool m_configured = false;
    std::optional<AnalyticsConfiguration> m_configuration;
    QList<AnalyticsEvent> m_events;
    QList<AnalyticsError> m_exceptionErrors;
    QList<Identify> m_identifies;
    int m_resets = 0;
};

} // namespace orvane
