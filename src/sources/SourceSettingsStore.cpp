#include "sources/SourceSettingsStore.h"

#include "engine/EngineClient.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <utility>

namespace orvane {

SourceSettingsStore::SourceSettingsStore(Fetch fetch, QObject* parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
{
}

SourceSettingsStore& SourceSettingsStore::shared()
{
    static SourceSettingsStore* const store = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        return new SourceSettingsStore(
            [](std::function<void(std::optional<SourceSettings>)> completion) {
                EngineClient::shared().fetchSourceSettings(std::move(completion));
            },
            QCoreApplication::instance());
    }();
    return *store;
}

void SourceSettingsStore::refresh(Continuation continuation)
{
    if (continuation)
        m_waiting.append(std::move(continuation));
    if (m_fetching)
        return;
    m_fetching = true;
    const qint64 session = m_session;
    const qint64 saves = m_saves;
    QPointer<SourceSettingsStore> self(this);
    m_fetch([self, session, saves](std::optional<SourceSettings> reply) {
        if (self)
            self->fetched(reply, session, saves);
    });
}

void SourceSettingsStore::fetched(const std::optional<SourceSettings>& reply, qint64 session, qint64 saves)
{
    // A reset already answered everyone waiting for this read.
    if (session != m_session)
        return;
    m_fetching = false;
    // A save that landed meanwhile is newer than what this read saw.
    const std::optional<SourceSettings> result = saves == m_saves ? reply : m_settings;
    bool published = false;
    if (result && m_settings != result) {
        m_settings = result;
        published = true;
    }
    if (m_readFailed != !result.has_value()) {
        m_readFailed = !result.has_value();
        published = true;
    }
    if (published)
        emit changed();
    for (const Continuation& next : std::exchange(m_waiting, {}))
        next(result);
}

void SourceSettingsStore::reset()
{
    ++m_session;
    m_fetching = false;
    const bool published = m_settings.has_value() || m_readFailed;
    m_settings.reset();
    m_readFailed = false;
    if (published)
        emit changed();
    for (const Continuation& next : std::exchange(m_waiting, {}))
        next(std::nullopt);
}

} // namespace orvane
