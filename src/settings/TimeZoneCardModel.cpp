/*
 * Keeps a local copy of an account's time-zone settings in step with the server. A fetch or a
 * write notes the session number, the account and the write count as it leaves, and its reply is
 * checked against them on arrival, so an overtaken answer is not taken for the current settings. A
 * write shows its result at once, then confirms it, puts the previous settings back or retries
 * with a fallback zone. `load` and `accountChanged` lead to the same fetch, and listeners hear of
 * new state through `changed`.
 */
#include "settings/TimeZoneCardModel.h"

#include "engine/EngineClient.h"
#include "engine/TimeZoneServerReply.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/queue/HandOff.h"
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/UserTimezoneSettings.h"
#include "platform/SystemTimeZoneWatcher.h"
#include "session/JwtClaims.h"
#include "settings/SettingsStatus.h"
#include "settings/TimeZoneReporter.h"
#include "settings/TimeZoneText.h"

#include <QPointer>

namespace orvane {

TimeZoneSettingsClient TimeZoneSettingsClient::live()
{
    TimeZoneSettingsClient client;
    client.fetch = [](FetchCompletion completion) {
        EngineClient::shared().fetchTimezoneSettings(std::move(completion));
    };
    client.update = [](const std::optional<QString>& timezone, bool automatic, UpdateCompletion completion) {
        EngineClient::shared().updateTimezoneSettings(timezone, automatic, std::move(completion));
    };
    client.reportMac = [] { TimeZoneReporter::reportNow(); };
    return client;
}

// Settles whose reply it is before looking at what it says. A reply for another session or account
// tells nothing about the settings shown, and one overtaken by another write may be out of date
// even if the server answered. The counts only need to differ: 5 kept against 6 now gives
// staleWrites.
TimeZoneWriteOutcome TimeZoneWriteOutcome::classify(bool sameSession, bool sameAccount, int keptWrites,
                                                    int currentWrites, const TimeZoneServerReply& reply,
                                                    const std::optional<QString>& fallback, const QString& zone,
                                                    bool automatic)
{
    if (!sameSession || !sameAccount)
        return {Kind::staleAccount, std::nullopt, false, QString()};
    if (currentWrites != keptWrites)
        return {Kind::staleWrites, std::nullopt, false, QString()};
    switch (reply.kind()) {
    case TimeZoneServerReply::Kind::rejected:
        // A fallback turns the refusal into a second try; without one the refused zone is handed
        // back for the message that names it.
        if (fallback)
            return {Kind::retryWith, std::nullopt, false, *fallback};
        return {Kind::unknownZone, std::nullopt, false, zone};
    case TimeZoneServerReply::Kind::unreachable:
        return {Kind::failed, std::nullopt, false, QString()};
    case TimeZoneServerReply::Kind::answered:
        break;
    }
    // `automatic` becomes `reportMac`: an accepted switch to following asks for a report, an
    // accepted pin does not.
    return {Kind::applied, reply.settings(), automatic, QString()};
}

TimeZoneCardModel::Deps TimeZoneCardModel::Deps::live()
{
    Deps deps;
    deps.client = TimeZoneSettingsClient::live();
    deps.account = [] { return currentSessionAccount(); };
    // A queued call runs in a later turn of the event loop, and Qt drops it if `context` is
    // destroyed first.
    deps.deliver = [](QObject* context, std::function<void()> work) {
        QMetaObject::invokeMethod(context, handedOff(std::move(work)), Qt::QueuedConnection);
    };
    deps.accept = [](const UserTimezoneSettings& settings, const std::optional<QString>& account) {
        applyTimeZoneSetting(settings.automatic, settings.effective, account, *Defaults::standard());
    };
    deps.writeBoundary = [] { markTimeZoneSettingsWrite(); };
    deps.writeCount = [] { return timeZoneSettingsWriteCount(); };
    deps.macZone = [] { return SystemTimeZoneWatcher::currentZoneID(); };
    deps.scheduler = Scheduler::live();
    return deps;
}

// `m_deps` is declared before `m_status` and so is initialised first, which matters because the
// status takes its scheduler from there.
TimeZoneCardModel::TimeZoneCardModel(Deps deps, std::optional<UserTimezoneSettings> initial, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_status(new SettingsStatus(m_deps.scheduler, this))
    , m_settings(std::move(initial))
{
    connect(m_status, &SettingsStatus::changed, this, &TimeZoneCardModel::changed);
}

QString TimeZoneCardModel::pinnedText(const QString& zone)
{
    return QStringLiteral("Pinned to ") + spacedTimeZoneIdentifier(zone) + u'.';
}

QString TimeZoneCardModel::unknownZoneText(const QString& zone)
{
    return QStringLiteral("The server doesn't know ") + spacedTimeZoneIdentifier(zone) + QStringLiteral(" yet.")
           + QStringLiteral(" Pick a city in the same zone.");
}

void TimeZoneCardModel::setPickerShown(bool shown)
{
    if (m_pickerShown == shown)
        return;
    m_pickerShown = shown;
    emit changed();
}

void TimeZoneCardModel::load()
{
    fetchForAccount();
}

void TimeZoneCardModel::fetchForAccount()
{
    // Read before the request goes out: taken later, these values would hide a change that
    // happened while it was on its way.
    const int writes = m_deps.writeCount();
    const std::optional<QString> account = m_deps.account();
    m_requested = account;
    const int session = m_session;
    m_deps.client.fetch([self = QPointer(this), session, account, writes](std::optional<UserTimezoneSettings> result) {
        // The model can go before the client answers, and again before the delivered work runs,
        // hence a check in both places.
        if (!self)
            return;
        self->m_deps.deliver(self, [self, result = std::move(result), session, account, writes] {
            if (self)
                self->applyFetched(result, session, account, writes);
        });
    });
}

void TimeZoneCardModel::accountChanged()
{
    const std::optional<QString> account = m_deps.account();
    // While the first fetch is out nothing is showing yet, so the account asked for stands in. A
    // repeated notice for that account then neither drops the fetch nor starts another.
    const std::optional<QString>& current = m_showing ? m_showing : m_requested;
    if (sameAccount(account, current))
        return;
    // The new number turns away replies still on their way for the old account, so `m_busy` can be
    // cleared below although a write may be unanswered.
    ++m_session;
    m_settings.reset();
    m_showing.reset();
    m_requested.reset();
    m_busy = false;
    m_pickerShown = false;
    m_status->clear();
    emit changed();
    if (!account)
        return;
    fetchForAccount();
}

void TimeZoneCardModel::applyFetched(const std::optional<UserTimezoneSettings>& result, int session,
                                     const std::optional<QString>& account, int writes)
{
    // Both tests are needed: the account can change before `accountChanged` has raised the
    // session, and the session differs when the user left and came back to the same account.
    if (session != m_session || !sameAccount(m_deps.account(), account))
        return;
    m_requested.reset();
    // A write started or ended while the fetch was out: what came back may already be old.
    if (m_deps.writeCount() != writes) {
        fetchForAccount();
        return;
    }
    // A failed fetch keeps whatever settings were there and shows no error.
    if (!result)
        return;
    m_settings = result;
    m_showing = account;
    m_deps.accept(*result, account);
    emit changed();
}

void TimeZoneCardModel::setUseMac(bool on)
{
    if (!m_settings)
        return;
    const QString mac = m_deps.macZone();
    // Turning following off pins this computer's zone, with the zone in effect until now as second
    // choice. With Asia/Tokyo here and Europe/Paris in effect, Tokyo is sent first, and Paris if
    // the server refuses it. When both are the same there is no fallback, as it would only repeat
    // the refused zone. `kPinnedText` names no zone, so it suits either result.
    std::optional<QString> fallback;
    if (!on && m_settings->effective != mac)
        fallback = m_settings->effective;
    write(mac, on, QString::fromUtf8(on ? kFollowingText : kPinnedText), fallback);
}

void TimeZoneCardModel::pick(const QString& zone)
{
    // The picker closes even when `write` then turns the pick down because another write is
    // running.
    setPickerShown(false);
    write(zone, false, pinnedText(zone), std::nullopt);
}

void TimeZoneCardModel::write(const QString& zone, bool automatic, const QString& successText,
                              const std::optional<QString>& fallback)
{
    if (!m_settings || m_busy)
        return;
    m_busy = true;
    // The mark comes before the count is read, so the write's own start is not taken for another
    // write when the reply is judged.
    m_deps.writeBoundary();
    const int writes = m_deps.writeCount();
    // Kept before the new zone is shown in its place: this is what a refusal or a failure puts
    // back.
    const std::optional<UserTimezoneSettings> previous = m_settings;
    m_settings = UserTimezoneSettings{zone, automatic, zone};
    const std::optional<QString> account = m_deps.account();
    const int session = m_session;
    emit changed();
    // The zone goes along also when following this computer: the server learns it at once.
    m_deps.client.update(zone, automatic,
                         [self = QPointer(this), writes, session, account, zone, automatic, fallback, previous,
                          successText](TimeZoneServerReply reply) {
                             if (!self)
                                 return;
                             self->m_deps.deliver(self, [=] {
                                 if (self)
                                     self->handleWriteReply(reply, zone, automatic, fallback, previous, successText,
                                                            session, account, writes);
                             });
                         });
}

void TimeZoneCardModel::handleWriteReply(const TimeZoneServerReply& reply, const QString& zone, bool automatic,
                                         const std::optional<QString>& fallback,
                                         const std::optional<UserTimezoneSettings>& previous,
                                         const QString& successText, int session, const std::optional<QString>& account,
                                         int writes)
{
    // Read before this write's own end is marked, or the reply would make itself stale. The mark
    // then makes a fetch that began during the write ask again.
    const int now = m_deps.writeCount();
    m_deps.writeBoundary();
    const bool sameSession = session == m_session;
    const bool sameAcct = sameSession && sameAccount(m_deps.account(), account);
    // A reply from an earlier session must not free the card while a write of the present one may
    // be running.
    if (sameSession)
        m_busy = false;
    const TimeZoneWriteOutcome outcome = TimeZoneWriteOutcome::classify(sameSession, sameAcct, writes, now, reply,
                                                                        fallback, zone, automatic);
    using Kind = TimeZoneWriteOutcome::Kind;
    switch (outcome.kind) {
    case Kind::applied:
        m_settings = outcome.settings;
        m_deps.accept(*outcome.settings, account);
        setStatus(successText, false);
        if (outcome.reportMac)
            m_deps.client.reportMac();
        break;
    case Kind::retryWith:
        // The earlier settings go back first, so the retry keeps them, and not the refused zone,
        // as its own `previous`. `m_busy` is already off, without which `write` would return at
        // once. No fallback is passed on, which limits this to one retry: a second refusal ends in
        // unknownZone.
        m_settings = previous;
        emit changed();
        write(outcome.zone, automatic, successText, std::nullopt);
        break;
    case Kind::unknownZone:
        m_settings = previous;
        setStatus(unknownZoneText(outcome.zone), true);
        break;
    case Kind::failed:
        m_settings = previous;
        setStatus(QString::fromUtf8(kFailedText), true);
        break;
    // Another session with the same account means the user left and came back, say from A to B to
    // A. The write may have reached the server after A's settings were loaded again, so they are
    // fetched once more.
    case Kind::staleAccount:
        // In the same session the coming auth-state notification resets the card.
        if (!sameSession && sameAccount(m_deps.account(), account) && account)
            fetchForAccount();
        break;
    case Kind::staleWrites:
        // After an overlapping write neither the zone shown early nor this reply settles what the
        // server holds, so it is asked.
        m_settings = previous;
        fetchForAccount();
        break;
    }
    emit changed();
}

void TimeZoneCardModel::setStatus(const QString& message, bool isError)
{
    m_status->show(message, isError);
}

} // namespace orvane
