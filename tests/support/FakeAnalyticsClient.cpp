/*
 * Keeps analytics calls in memory so a test can read back what was captured. Both capture paths
 * end in record(), which drops events while unconfigured, runs the stored configuration's
 * before-send hooks and appends the result. One mutex guards the state, and readers return copies
 * taken under it.
 */
#include "FakeAnalyticsClient.h"

namespace orvane {

bool FakeAnalyticsClient::setup(const AnalyticsConfiguration& configuration)
{
    std::lock_guard lock(m_mutex);
    // While configured, a further set-up returns true and its configuration is ignored, even when
    // setConfigured(true) came first.
    if (m_configured)
        return true;
    if (configuration.projectKey.isEmpty())
        return false;
    m_configuration = configuration;
    m_configured = true;
    return true;
}

bool FakeAnalyticsClient::isConfigured() const
{
    std::lock_guard lock(m_mutex);
    return m_configured;
}

void FakeAnalyticsClient::setConfigured(bool configured)
{
    std::lock_guard lock(m_mutex);
    // Leaves the stored configuration alone, so switching back on after a set-up brings its hooks
    // back.
    m_configured = configured;
}

void FakeAnalyticsClient::capture(const QString& event, const AnalyticsProperties& properties)
{
    record(AnalyticsEvent{event, properties});
}

void FakeAnalyticsClient::captureException(const AnalyticsError& error, const AnalyticsProperties& properties)
{
    {
        // Kept before record() checks the configured flag. The lock ends with this block because
        // record() takes the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        m_exceptionErrors.append(error);
    }
    record(AnalyticsEvent{QString::fromLatin1(kAnalyticsExceptionEvent), exceptionEventProperties(error, properties)});
}

void FakeAnalyticsClient::identify(const QString& distinctId, const AnalyticsProperties& personProperties)
{
    std::lock_guard lock(m_mutex);
    if (m_configured && !distinctId.isEmpty())
        m_identifies.append(Identify{distinctId, personProperties});
}

void FakeAnalyticsClient::reset()
{
    std::lock_guard lock(m_mutex);
    if (m_configured)
        ++m_resets;
}

int FakeAnalyticsClient::resets() const
{
    std::lock_guard lock(m_mutex);
    return m_resets;
}

void FakeAnalyticsClient::fetchSurveys(const QString&, const QString&, AnalyticsSurveyReply done)
{
    // Answers before returning, on the caller's thread.
    if (done)
        done(std::nullopt);
}

void FakeAnalyticsClient::record(AnalyticsEvent event)
{
    // Hooks are copied out under the lock and run without it, so one that calls back into this
    // client does not deadlock.
    QList<AnalyticsBeforeSend> hooks;
    {
        std::lock_guard lock(m_mutex);
        if (!m_configured)
            return;
        if (m_configuration)
            hooks = m_configuration->beforeSend;
    }
    event = applyBeforeSend(hooks, std::move(event));
    std::lock_guard lock(m_mutex);
    m_events.append(std::move(event));
}

QList<AnalyticsEvent> FakeAnalyticsClient::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

QList<AnalyticsEvent> FakeAnalyticsClient::events(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    QList<AnalyticsEvent> matching;
    for (const auto& event : m_events) {
        if (event.name == name)
            matching.append(event);
    }
    return matching;
}

QList<AnalyticsError> FakeAnalyticsClient::exceptionErrors() const
{
    std::lock_guard lock(m_mutex);
    return m_exceptionErrors;
}

QList<FakeAnalyticsClient::Identify> FakeAnalyticsClient::identifies() const
{
    std::lock_guard lock(m_mutex);
    return m_identifies;
}

std::optional<AnalyticsConfiguration> FakeAnalyticsClient::configuration() const
{
    std::lock_guard lock(m_mutex);
    return m_configuration;
}

void FakeAnalyticsClient::clear()
{
    // The configuration and the configured flag stay, so a configured client goes on recording
    // without a new set-up.
    std::lock_guard lock(m_mutex);
    m_events.clear();
    m_exceptionErrors.clear();
    m_identifies.clear();
    m_resets = 0;
}

} // namespace orvane
