/*
 * Holds the account's saved choice of sources and keeps it in step with the server. Reads go from
 * refresh() through the fetch function to fetched(), which answers the waiting callers. Flips go
 * from flip() through flush() to flushed(), and whole choices from save() to saved(); both adopt a
 * successful reply through adoptSaved(). Counters captured when a request starts tell its reply
 * whether the account, a newer read or a save has overtaken it. The callbacks hold a guarded
 * pointer, so a reply may arrive after the store is gone.
 */
#include "sources/SourceSettingsStore.h"

#include "actions/AppActions.h"
#include "agent/AgentProcessManager.h"
#include "engine/EngineClient.h"
#include "engine/SourceSettings.h"
#include "session/AuthSessionStore.h"
#include "sources/SourceDescriptor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <utility>

namespace orvane {

SourceSettingsStore::SourceSettingsStore(Fetch fetch, Put put, std::function<void()> afterSave, QObject* parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
    , m_put(std::move(put))
    , m_afterSave(std::move(afterSave))
{
}

SourceSettingsStore& SourceSettingsStore::shared()
{
    // The application object is the parent and destroys the store, so the returned reference must
    // not be used after that.
    static SourceSettingsStore* const store = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        // The client logs a failed call and hands on none, always on the GUI thread.
        auto* store = new SourceSettingsStore(
            [](Completion completion) { EngineClient::shared().fetchSourceSettings(std::move(completion)); },
            [](const Switches& sources, Completion completion) {
                EngineClient::shared().updateSourceSettings(sources, std::move(completion));
            },
            [] { restartAgent(); }, QCoreApplication::instance());
        store->setSessionOf([]() -> std::optional<QString> {
            const std::optional<AuthSessionSnapshot> session = loadSessionSnapshot();
            return session ? std::optional(session->localSessionID) : std::nullopt;
        });
        return store;
    }();
    return *store;
}

void SourceSettingsStore::restartAgent(const std::function<void()>& checkFeatureMigrations)
{
    if (AppActions* delegate = AppActions::shared()) {
        if (const std::shared_ptr<AgentProcessManager> manager = delegate->agentManager())
            manager->restart();
    }
    checkFeatureMigrations();
}

// MARK: - Reads

void SourceSettingsStore::refresh(Continuation continuation)
{
    // Queued before the check for a running read, so a caller who joins that read is answered too.
    if (continuation)
        m_waiting.append(std::move(continuation));
    const std::optional<QString> sessionNow = m_sessionOf ? m_sessionOf() : std::nullopt;
    if (m_fetching && sessionNow == m_fetchingIn)
        return;
    m_fetching = true;
    m_fetchingIn = sessionNow;
    const qint64 session = m_session;
    const qint64 saves = m_saves;
    // A read begun in another session is superseded, not cancelled: its number no longer matches
    // m_reads, so fetched() drops its reply and the waiting callers stay queued for this one.
    const qint64 read = ++m_reads;
    QPointer<SourceSettingsStore> self(this);
    m_fetch([self, session, saves, read](std::optional<SourceSettings> reply) {
        if (self)
            self->fetched(reply, session, saves, read);
    });
}

void SourceSettingsStore::fetched(const std::optional<SourceSettings>& reply, qint64 session, qint64 saves)
{
    fetched(reply, session, saves, m_reads);
}

void SourceSettingsStore::fetched(const std::optional<SourceSettings>& reply, qint64 session, qint64 saves, qint64 read)
{
    // A reset already answered everyone waiting for this read; a later read answers them instead of this one.
    if (session != m_session || read != m_reads)
        return;
    // Cleared only by the current read's reply; a dropped one must not end the wait for a newer
    // read.
    m_fetching = false;
    // A save that landed meanwhile is newer than what this read saw.
    const std::optional<SourceSettings> result = saves == m_saves ? reply : m_settings;
    // A failed read leaves the settings already held in place, although the waiting callers get
    // none.
    if (result)
        setSettings(result);
    setReadFailed(!result.has_value());
    // The queue is emptied before the calls, so a continuation that calls refresh() joins a new
    // queue instead of changing the one being walked.
    for (const Continuation& next : std::exchange(m_waiting, {}))
        next(result);
}

void SourceSettingsStore::reset()
{
    // Makes the replies of all running requests stale. As those replies return before clearing
    // their flags, m_fetching and m_flushing have to be cleared here, or later reads and flips
    // could wait forever.
    ++m_session;
    setSettings(std::nullopt);
    setReadFailed(false);
    m_fetching = false;
    setUnsaved(std::nullopt);
    setFlipError(std::nullopt);
    m_flushing = false;
    for (const Continuation& next : std::exchange(m_waiting, {}))
        next(std::nullopt);
}

// MARK: - Flips

bool SourceSettingsStore::isOn(const QString& key) const
{
    // flip() fills the pending map with every switch key, so it answers alone, without a look at
    // the saved choice.
    if (m_unsaved)
        return m_unsaved->value(key, false);
    return m_settings && m_settings->sources.value(key, false);
}

void SourceSettingsStore::flip(const QString& key, bool on)
{
    if (!m_settings || !m_settings->recorded || !SourceDescriptor::switchKeys().contains(key))
        return;
    Switches base;
    if (m_unsaved) {
        base = *m_unsaved;
    } else {
        // Each PUT carries the whole choice, so the untouched switches are copied in at their
        // saved values.
        for (const QString& switchKey : SourceDescriptor::switchKeys())
            base.insert(switchKey, m_settings->sources.value(switchKey, false));
    }
    if (base.value(key, false) == on)
        return;
    base.insert(key, on);
    setUnsaved(std::move(base));
    setFlipError(std::nullopt);
    flush();
}

void SourceSettingsStore::flush()
{
    if (m_flushing || !m_unsaved)
        return;
    m_flushing = true;
    const qint64 session = m_session;
    // Kept to compare with m_unsaved when the reply comes, which shows whether the user flipped
    // again during the PUT.
    const Switches sent = *m_unsaved;
    QPointer<SourceSettingsStore> self(this);
    m_put(sent, [self, session, sent](std::optional<SourceSettings> reply) {
        if (self)
            self->flushed(reply, session, sent);
    });
}

void SourceSettingsStore::flushed(const std::optional<SourceSettings>& reply, qint64 session, const Switches& sent)
{
    // Leaves m_flushing alone: reset() has cleared it, and it may by now belong to a PUT of the
    // new generation.
    if (session != m_session)
        return;
    m_flushing = false;
    if (!reply) {
        // Every pending flip goes; the switches show the saved choice again.
        setUnsaved(std::nullopt);
        setFlipError(QString::fromUtf8(kFlipFailedMessage));
        return;
    }
    // The settings are replaced while the pending flips still cover them, so isOn() does not fall
    // back to an older value in between.
    adoptSaved(*reply);
    // If "tabs" was sent and "browser" flipped meanwhile, the maps differ and the next PUT carries
    // both. A switch flipped away and back during the PUT leaves them equal, and nothing more is
    // sent.
    if (m_unsaved == sent)
        setUnsaved(std::nullopt);
    else
        flush(); // the user flipped again meanwhile
}

// MARK: - Whole-choice saves

void SourceSettingsStore::save(const Switches& sources, std::function<void(bool)> then)
{
    const qint64 session = m_session;
    QPointer<SourceSettingsStore> self(this);
    m_put(sources, [self, session, then = std::move(then)](std::optional<SourceSettings> reply) {
        if (self) {
            self->saved(reply, session, then);
        } else if (then) {
            // With the store gone nothing can be adopted, but the caller still gets its one
            // answer.
            then(false);
        }
    });
}

void SourceSettingsStore::saved(const std::optional<SourceSettings>& reply, qint64 session,
                                const std::function<void(bool)>& then)
{
    // A save that succeeded for an earlier account generation is reported as false and changes
    // nothing here.
    const bool ok = reply && session == m_session;
    if (ok)
        adoptSaved(*reply);
    if (then)
        then(ok);
}

void SourceSettingsStore::adoptSaved(const SourceSettings& reply)
{
    setSettings(reply);
    setReadFailed(false);
    // Tells a read still running that its reply is older than this save; fetched() then keeps
    // m_settings.
    ++m_saves;
    if (m_afterSave)
        m_afterSave();
}

} // namespace orvane
