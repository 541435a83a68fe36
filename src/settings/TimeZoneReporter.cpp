/*
 * Tells the server which time zone this computer is in and applies the settings that come back.
 * `start` applies the stored pin, begins watching the system zone and sends a first report; later
 * ones come from a zone change or from callers of `reportNow` and `reportIfNeeded`. They go
 * through one reporter shared by the process, made on first need from functions that `install` can
 * replace. The reporter has one send out at a time and records which zone is settled for which
 * account, so that a check can skip it.
 */
#include "settings/TimeZoneReporter.h"

#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "engine/TimeZoneServerReply.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/Clock.h"
#include "foundation/time/UserTimezoneSettings.h"
#include "platform/SystemTimeZoneWatcher.h"
#include "session/JwtClaims.h"

#include <QPointer>

#include <ctime>

namespace orvane {

namespace {

// Lives until the process ends: deliberately never destroyed, so no reply or signal meets a dead reporter at exit.
struct ProcessState {
    std::optional<TimeZoneReporter::Process> process;
    std::unique_ptr<TimeZoneReporter> reporter;
    std::unique_ptr<SystemTimeZoneWatcher> watcher;
};

ProcessState& processState()
{
    static ProcessState* state = new ProcessState;
    return *state;
}

// The live functions are taken on first use unless others were installed before.
TimeZoneReporter::Process& process()
{
    ProcessState& state = processState();
    if (!state.process)
        state.process = TimeZoneReporter::Process::live();
    return *state.process;
}

TimeZoneReporter& sharedReporter()
{
    ProcessState& state = processState();
    if (!state.reporter)
        state.reporter = std::make_unique<TimeZoneReporter>(process().functions);
    return *state.reporter;
}

// The cached zone data is renewed even when nobody is signed in; only the report at the end
// depends on that.
void systemZoneChanged()
{
    // The C library keeps the zone it read first; the formatters keep theirs.
    tzset();
    clearDateFormatterCache();
    bumpTimeZoneRevision();
    TimeZoneReporter::reportNow();
}

} // namespace

TimeZoneReporter::Functions TimeZoneReporter::Functions::live()
{
    Functions f;
    f.send = [](const QString& zone, SendCompletion completion) {
        EngineClient::shared().reportDeviceTimezone(zone, std::move(completion));
    };
    f.zone = [] { return SystemTimeZoneWatcher::currentZoneID(); };
    f.account = [] { return currentSessionAccount(); };
    f.now = [clock = Clock::live()] { return clock->uptime(); };
    // Holds its own copy of the account function, since the local `f` does not outlive this call.
    // The account is asked for when settings are applied.
    f.apply = [account = f.account](const UserTimezoneSettings& settings) {
        applyTimeZoneSetting(settings.automatic, settings.effective, account(), *Defaults::standard());
    };
    f.settingsWrites = [] { return timeZoneSettingsWriteCount(); };
    f.load = [](LoadCompletion completion) { EngineClient::shared().fetchTimezoneSettings(std::move(completion)); };
    return f;
}

TimeZoneReporter::Process TimeZoneReporter::Process::live()
{
    Process p;
    p.functions = Functions::live();
    p.isAuthenticated = [] { return EngineClient::shared().isAuthenticated(); };
    p.isQASidecar = [] { return orvane::isQASidecar(); };
    p.applyStoredPin = [](const std::optional<QString>& account) {
        applyPinnedTimeZone(account, *Defaults::standard());
    };
    p.makeWatcher = [] { return SystemTimeZoneWatcher::live(); };
    return p;
}

TimeZoneReporter::TimeZoneReporter(Functions functions, QObject* parent)
    : QObject(parent)
    , m_functions(std::move(functions))
{
}

TimeZoneReporter::~TimeZoneReporter() = default;

void TimeZoneReporter::start()
{
    Process& p = process();
    if (p.isQASidecar()) {
        systemLog(QStringLiteral("[QA sidecar] skipped start()"));
        return;
    }
    // The stored pin is applied ahead of the first report and whether or not the user is signed
    // in; only the report checks that.
    p.applyStoredPin(p.functions.account());
    ProcessState& state = processState();
    // A second start keeps the existing watcher, so a zone change is not handled twice. The
    // watcher is also the connection's context, which ends the connection with it.
    if (!state.watcher) {
        state.watcher = p.makeWatcher();
        connect(state.watcher.get(), &SystemTimeZoneWatcher::changed, state.watcher.get(), &systemZoneChanged);
    }
    reportNow();
}

void TimeZoneReporter::reportNow()
{
    withSharedReporter([](TimeZoneReporter& reporter) { reporter.report(); });
}

void TimeZoneReporter::reportIfNeeded()
{
    withSharedReporter([](TimeZoneReporter& reporter) { reporter.checkAndReport(); });
}

void TimeZoneReporter::withSharedReporter(const std::function<void(TimeZoneReporter&)>& operation)
{
    Process& p = process();
    // Tested on each call and before the shared reporter is made, so a sign-in or sign-out counts
    // from the next call on.
    if (!p.isAuthenticated() || p.isQASidecar())
        return;
    operation(sharedReporter());
}

// Destroying the reporter also cuts off replies still on their way, whose QPointer is then null.
// The next operation makes a new reporter from the new functions, but watching resumes only with
// another `start`.
void TimeZoneReporter::install(Process process)
{
    ProcessState& state = processState();
    state.watcher.reset();
    state.reporter.reset();
    state.process = std::move(process);
}

bool TimeZoneReporter::isWatchingSystemZone()
{
    return processState().watcher != nullptr;
}

void TimeZoneReporter::report()
{
    // Calls made during a send merge: three of them lead to one more send after the reply, with
    // zone and account read afresh.
    if (m_inFlight) {
        m_sendAgain = true;
        return;
    }
    // Set before `send`, so that a reply arriving within that call can clear it and not have it
    // set again afterwards.
    m_inFlight = true;
    m_sendAgain = false;
    m_lastAttempt = m_functions.now();
    const QString zone = m_functions.zone();
    const std::optional<QString> account = m_functions.account();
    const int writes = m_functions.settingsWrites();
    m_functions.send(zone, [self = QPointer(this), zone, account, writes](const TimeZoneServerReply& reply) {
        if (self)
            self->handleReply(reply, zone, account, writes);
    });
}

void TimeZoneReporter::handleReply(const TimeZoneServerReply& reply, const QString& zone,
                                   const std::optional<QString>& account, int writes)
{
    // Cleared first, or the `report` at the end would only note another resend and send nothing.
    m_inFlight = false;
    // A reply for another account is not recorded or applied, but a resend noted meanwhile still
    // goes out for the present one.
    if (sameAccount(m_functions.account(), account)) {
        switch (reply.kind()) {
        case TimeZoneServerReply::Kind::answered:
            // Recorded even when the settings are not applied, because the server has answered for
            // this zone either way.
            m_delivered = Delivered{account, zone};
            // A user change meanwhile wins over this answer.
            if (m_functions.settingsWrites() == writes)
                m_functions.apply(*reply.settings());
            break;
        case TimeZoneServerReply::Kind::rejected:
            // Not sent again for this zone; the account's own settings are applied instead.
            m_delivered = Delivered{account, zone};
            // `writes` is still the count from before the report, so a user change during either
            // request wins over the loaded settings.
            m_functions.load([self = QPointer(this), account, writes](std::optional<UserTimezoneSettings> settings) {
                if (!settings || !self)
                    return;
                if (sameAccount(self->m_functions.account(), account) && self->m_functions.settingsWrites() == writes)
                    self->m_functions.apply(*settings);
            });
            break;
        // `m_delivered` stays as it was, so a later check can try an undelivered zone again.
        case TimeZoneServerReply::Kind::unreachable:
            break;
        }
    }
    if (m_sendAgain)
        report();
}

// Unlike `report`, this sends nothing for a zone already recorded for the account, nor within
// `kRetryInterval` of the last attempt, even if the zone or account has changed since. No timer is
// set: a skipped check is not made up for, and the next call decides anew.
void TimeZoneReporter::checkAndReport()
{
    if (m_inFlight)
        return;
    if (m_delivered && sameAccount(m_delivered->account, m_functions.account())
        && m_delivered->zone == m_functions.zone())
        return;
    if (m_lastAttempt && m_functions.now() - *m_lastAttempt < kRetryInterval)
        return;
    report();
}

} // namespace orvane
