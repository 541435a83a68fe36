#pragma once

#include "engine/SourceSettings.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace orvane {

// The account's saved choice of sources: one read at a time with every caller waiting for it answered
// in call order, single-switch flips shown at once and saved one PUT at a time (later flips ride on the
// next PUT), and whole-choice saves for the setup wizard. Replies of an earlier account generation are
// dropped. Each published field has its own change signal, and `changed()` follows any of them. GUI thread
// only. Readers that only read and refresh may stand in their own `settings` and `refresh`.
class SourceSettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<orvane::SourceSettings> settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(bool readFailed READ readFailed NOTIFY readFailedChanged)
    Q_PROPERTY(std::optional<QMap<QString, bool>> unsaved READ unsaved NOTIFY unsavedChanged)
    Q_PROPERTY(std::optional<QString> flipError READ flipError NOTIFY flipErrorChanged)
public:
    using Switches = QMap<QString, bool>;
    using Continuation = std::function<void(const std::optional<SourceSettings>&)>;
    // Both run their completion once on the GUI thread with the server's record, or none on any failure.
    using Completion = std::function<void(std::optional<SourceSettings>)>;
    using Fetch = std::function<void(Completion)>;
    using Put = std::function<void(const Switches& sources, Completion)>;

    static constexpr const char* kFlipFailedMessage = "Couldn't save that change. Check your connection and try again.";

    explicit SourceSettingsStore(Fetch fetch = {}, Put put = {}, std::function<void()> afterSave = {},
                                 QObject* parent = nullptr);

    // The application's one store, reading and saving through the shared engine client and restarting the
    // agent after each save; made on first use on the GUI thread.
    static SourceSettingsStore& shared();

    // The live after-save step: the agent restarts (when the delegate and its agent manager exist) so it
    // reads the new choice, then the feature-migration check runs.
    static void restartAgent();
    // The same with the migration check given.
    static void restartAgent(const std::function<void()>& checkFeatureMigrations);

    // --- Published. ---
    virtual std::optional<SourceSettings> settings() const { return m_settings; }
    bool readFailed() const { return m_readFailed; }
    const std::optional<Switches>& unsaved() const { return m_unsaved; }
    const std::optional<QString>& flipError() const { return m_flipError; }

    // --- Bookkeeping. ---
    const Fetch& fetch() const { return m_fetch; }
    qint64 session() const { return m_session; }
    qint64 saves() const { return m_saves; }
    bool fetching() const { return m_fetching; }
    bool flushing() const { return m_flushing; }
    // A caller that starts its own read through `fetch` marks it here, so refreshes wait for it.
    void setFetching(bool fetching)
    {
        m_fetching = fetching;
        m_fetchingIn = m_sessionOf ? m_sessionOf() : std::nullopt;
    }
    // The session reads are made in (none while signed out). A refresh never waits on a read begun in another one:
    // after a sign-in, a read sent while signed out would answer for the new account. Unset, every read is in one.
    void setSessionOf(std::function<std::optional<QString>()> sessionOf) { m_sessionOf = std::move(sessionOf); }

    // Queues `continuation` (when given) and starts a read unless one runs.
    virtual void refresh(Continuation continuation = {});
    // A read's reply for the account generation and save count noted when it started.
    void fetched(const std::optional<SourceSettings>& reply, qint64 session, qint64 saves);
    // The same for the read numbered `read`; an older read's reply is dropped.
    void fetched(const std::optional<SourceSettings>& reply, qint64 session, qint64 saves, qint64 read);
    // An account change: a new generation, nothing loaded or pending, waiting callers answered with none.
    void reset();

    // The switch as shown: the pending flips first, then the saved choice; off when neither says.
    bool isOn(const QString& key) const;
    // The user's flip of one switch of a recorded choice; shown at once and saved.
    void flip(const QString& key, bool on);
    // Saves a whole choice (the wizard's); `then` gets whether it was saved for this account generation.
    void save(const Switches& sources, std::function<void(bool)> then);

signals:
    void settingsChanged();
    void readFailedChanged();
    void unsavedChanged();
    void flipErrorChanged();
    // After any of the four above.
    void changed();

private:
    void flush();
    void flushed(const std::optional<SourceSettings>& reply, qint64 session, const Switches& sent);
    void saved(const std::optional<SourceSettings>& reply, qint64 session, const std::function<void(bool)>& then);
    // The reply of a successful save becomes the settings.
    void adoptSaved(const SourceSettings& reply);

    // Writes a published field; its signal and `changed()` follow a real change only.
    template <class T>
    void publish(T& field, T value, void (SourceSettingsStore::*signal)())
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*signal)();
        emit changed();
    }
    void setSettings(std::optional<SourceSettings> settings)
    {
        publish(m_settings, std::move(settings), &SourceSettingsStore::settingsChanged);
    }
    void setReadFailed(bool failed) { publish(m_readFailed, failed, &SourceSettingsStore::readFailedChanged); }
    void setUnsaved(std::optional<Switches> unsaved)
    {
        publish(m_unsaved, std::move(unsaved), &SourceSettingsStore::unsavedChanged);
    }
    void setFlipError(std::optional<QString> message)
    {
        publish(m_flipError, std::move(message), &SourceSettingsStore::flipErrorChanged);
    }

    std::optional<SourceSettings> m_settings;
    bool m_readFailed = false;
    Fetch m_fetch;
    Put m_put;
    std::function<void()> m_afterSave;
    qint64 m_session = 0;
    qint64 m_saves = 0;
    bool m_fetching = false;
    std::function<std::optional<QString>()> m_sessionOf;
    // The session the running read was sent in, and the number of the latest read.
    std::optional<QString> m_fetchingIn;
    qint64 m_reads = 0;
    QList<Continuation> m_waiting;
    std::optional<Switches> m_unsaved;
    std::optional<QString> m_flipError;
    bool m_flushing = false;
};

} // namespace orvane
