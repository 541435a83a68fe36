#pragma once

#include "sources/SourceSettings.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace orvane {

// The account's saved choice of sources as last read from the cloud: one read at a time, every caller
// waiting for it answered with its result, replies of an earlier account dropped. Published state
// (`settings`, `readFailed`) emits `changed()`. GUI thread only. Readers that only read and refresh may stand
// in their own `settings` and `refresh`.
class SourceSettingsStore : public QObject {
    Q_OBJECT
public:
    using Continuation = std::function<void(const std::optional<SourceSettings>&)>;
    // Reads the saved choice; the completion runs on the GUI thread with the settings, or none on failure.
    using Fetch = std::function<void(std::function<void(std::optional<SourceSettings>)>)>;

    explicit SourceSettingsStore(Fetch fetch = {}, QObject* parent = nullptr);

    // The application's one store, reading through the shared engine client; made on first use on the GUI thread.
    static SourceSettingsStore& shared();

    // --- Published. ---
    virtual std::optional<SourceSettings> settings() const { return m_settings; }
    bool readFailed() const { return m_readFailed; }

    // --- Bookkeeping. ---
    const Fetch& fetch() const { return m_fetch; }
    qint64 session() const { return m_session; }
    qint64 saves() const { return m_saves; }
    bool fetching() const { return m_fetching; }
    // A caller that starts its own read through `fetch` marks it here, so refreshes wait for it.
    void setFetching(bool fetching) { m_fetching = fetching; }

    // Queues `continuation` (when given) and starts a read unless one runs.
    virtual void refresh(Continuation continuation = {});
    // A read's reply for the account generation and save count noted when it started.
    void fetched(const std::optional<SourceSettings>& reply, qint64 session, qint64 saves);
    // An account change: a new generation, nothing loaded, waiting callers answered with none.
    void reset();

signals:
    void changed();

private:
    Fetch m_fetch;
    std::optional<SourceSettings> m_settings;
    bool m_readFailed = false;
    qint64 m_session = 0;
    qint64 m_saves = 0;
    bool m_fetching = false;
    QList<Continuation> m_waiting;
};

} // namespace orvane
