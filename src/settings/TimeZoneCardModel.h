#pragma once

#include "engine/TimeZoneServerReply.h"
#include "foundation/time/Scheduler.h"
#include "foundation/time/UserTimezoneSettings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class SettingsStatus;

// The server operations of the time-zone card.
struct TimeZoneSettingsClient {
    using FetchCompletion = std::function<void(std::optional<UserTimezoneSettings>)>;
    using UpdateCompletion = std::function<void(TimeZoneServerReply)>;

    std::function<void(FetchCompletion)> fetch;
    std::function<void(const std::optional<QString>& timezone, bool automatic, UpdateCompletion)> update;
    // Asks the reporter to send this computer's zone.
    std::function<void()> reportMac;

    static TimeZoneSettingsClient live();
};

// How a settings write's reply is taken, first rule that applies.
struct TimeZoneWriteOutcome {
    enum class Kind { applied, retryWith, unknownZone, failed, staleAccount, staleWrites };

    Kind kind = Kind::failed;
    std::optional<UserTimezoneSettings> settings; // applied
    bool reportMac = false;                       // applied: ask for a report of this computer's zone
    QString zone;                                 // retryWith: the fallback; unknownZone: the zone sent

    bool operator==(const TimeZoneWriteOutcome&) const = default;

    static TimeZoneWriteOutcome classify(bool sameSession, bool sameAccount, int keptWrites, int currentWrites,
                                         const TimeZoneServerReply& reply, const std::optional<QString>& fallback,
                                         const QString& zone, bool automatic);
};

// The state behind the time-zone card: the account's settings from the server, following this computer's zone or
// pinning one, written back at once and kept right across account changes, refused zones and overlapping replies.
// GUI thread only.
class TimeZoneCardModel : public QObject {
    Q_OBJECT
public:
    struct Deps {
        TimeZoneSettingsClient client;
        // The signed-in account now.
        std::function<std::optional<QString>()> account;
        // Runs `work` in a later turn of the GUI thread while `context` lives.
        std::function<void(QObject* context, std::function<void()> work)> deliver;
        // Makes settings the app's effective zone.
        std::function<void(const UserTimezoneSettings&, const std::optional<QString>& account)> accept;
        std::function<void()> writeBoundary;
        std::function<int()> writeCount;
        // This computer's zone.
        std::function<QString()> macZone;
        std::shared_ptr<Scheduler> scheduler;

        static Deps live();
    };

    static constexpr const char* kFollowingText = "Following this computer's time zone.";
    static constexpr const char* kPinnedText = "Time zone pinned.";
    static constexpr const char* kFailedText = "Couldn't update the time zone — try again.";

    explicit TimeZoneCardModel(Deps deps, std::optional<UserTimezoneSettings> initial = std::nullopt,
                               QObject* parent = nullptr);

    const std::optional<UserTimezoneSettings>& settings() const { return m_settings; }
    bool busy() const { return m_busy; }
    bool pickerShown() const { return m_pickerShown; }
    void setPickerShown(bool shown);
    // The status line and whether it is an error.
    SettingsStatus& status() const { return *m_status; }
    int session() const { return m_session; }
    const std::optional<QString>& showing() const { return m_showing; }
    const std::optional<QString>& requested() const { return m_requested; }

    void load();
    void accountChanged();
    void setUseMac(bool on);
    void pick(const QString& zone);

    // "Pinned to " and the zone with spaces for underscores.
    static QString pinnedText(const QString& zone);
    static QString unknownZoneText(const QString& zone);

signals:
    void changed();

private:
    void fetchForAccount();
    void applyFetched(const std::optional<UserTimezoneSettings>& result, int session,
                      const std::optional<QString>& account, int writes);
    void write(const QString& zone, bool automatic, const QString& successText, const std::optional<QString>& fallback);
    void handleWriteReply(const TimeZoneServerReply& reply, const QString& zone, bool automatic,
                          const std::optional<QString>& fallback, const std::optional<UserTimezoneSettings>& previous,
                          const QString& successText, int session, const std::optional<QString>& account, int writes);
    void setStatus(const QString& message, bool isError);

    Deps m_deps;
    SettingsStatus* m_status;
    std::optional<UserTimezoneSettings> m_settings;
    bool m_busy = false;
    bool m_pickerShown = false;
    int m_session = 0;
    std::optional<QString> m_showing;
    std::optional<QString> m_requested;
};

} // namespace orvane
