#pragma once

#include "commerce/CommerceSharingSettings.h"
#include "engine/AccountGuard.h"
#include "foundation/time/Scheduler.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class EngineClient;
class SettingsStatus;

// The purchase-sharing settings as the Privacy page shows them: loaded each time the card appears,
// changed optimistically on each click, saved at once and put back when a save fails. GUI thread only.
class PurchaseSharingCardModel : public QObject {
    Q_OBJECT
public:
    using SettingsReply = std::function<void(std::optional<CommerceSharingSettings>)>;
    struct Deps {
        // The server's settings, or none for any failure; may answer on any thread.
        std::function<void(SettingsReply)> fetch;
        std::function<void(bool optedIn, const QStringList& excludedSectors, SettingsReply)> save;
        std::shared_ptr<Scheduler> scheduler;
        // The signed-in account; the stored session's when empty.
        AccountGuard::Reader signedInAccount;

        static Deps live(EngineClient& engine);
    };

    static constexpr const char* kSavedOn = "Purchase sharing on.";
    static constexpr const char* kSavedOff = "Purchase sharing off.";
    static constexpr const char* kSaveFailed = "Couldn't update sharing — try again.";

    explicit PurchaseSharingCardModel(Deps deps, QObject* parent = nullptr);

    // None while not loaded and after a failed load.
    const std::optional<CommerceSharingSettings>& sharingSettings() const { return m_settings; }
    bool sharingBusy() const { return m_busy; }
    SettingsStatus& status() const { return *m_status; }

    void load();
    void setOptedIn(bool optedIn);
    // `excluded`: never share the sector.
    void setExcluded(bool excluded, const QString& sectorKey);
    void showStatus(const QString& text, bool isError);

signals:
    void changed();

private:
    void saveChange(const CommerceSharingSettings& previous, std::function<void(bool saved)> outcome);

    Deps m_deps;
    SettingsStatus* m_status;
    std::optional<CommerceSharingSettings> m_settings;
    bool m_busy = false;
    // A load's reply applies only while it is the latest load and no save started after it.
    quint64 m_loads = 0;
    quint64 m_saves = 0;
};

} // namespace orvane
