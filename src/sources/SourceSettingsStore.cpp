#include "sources/SourceSettingsStore.h"

#include "engine/EngineClient.h"

#include <QList>

namespace orvane {

namespace {

// Reads through the shared client; one read at a time serves every continuation queued meanwhile.
class CloudSourceSettingsStore final : public SourceSettingsStore {
public:
    std::optional<SourceSettings> settings() const override { return m_settings; }

    void refresh(Continuation continuation) override
    {
        m_waiting.append(std::move(continuation));
        if (m_reading)
            return;
        m_reading = true;
        EngineClient::shared().fetchSourceSettings([this](std::optional<SourceSettings> read) {
            m_reading = false;
            if (read)
                m_settings = read;
            const auto waiting = std::exchange(m_waiting, {});
            for (const auto& next : waiting)
                next(read);
        });
    }

private:
    std::optional<SourceSettings> m_settings;
    QList<Continuation> m_waiting;
    bool m_reading = false;
};

} // namespace

SourceSettingsStore& SourceSettingsStore::shared()
{
    static CloudSourceSettingsStore store;
    return store;
}

} // namespace orvane
