#pragma once

#include "platform/core/Keychain.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Defaults;

inline constexpr const char* kDeviceKeyCleanupDoneKey = "device_key_cleanup_v1_done";
inline constexpr const char* kOverlayStateCleanupDoneKey = "overlay_state_cleanup_v1_done";

// What an older release left of its device key: Keychain items and one file.
struct RetiredDeviceKeyPlan {
    QList<KeychainDeleteQuery> queries;
    QString file;

    // The agent's service, account "device_x25519_private_key", with and then without the data-protection
    // flag; "device_pubkey.json" in the configuration folder.
    static RetiredDeviceKeyPlan standard();
};

using KeychainDelete = std::function<KeychainStatus(const KeychainDeleteQuery&)>;

// One sweep of the retired device key: `replacement` in place of the standard plan when given. Sets the
// marker only when every delete counted as done and the file is gone.
void sweepRetiredDeviceKey(Defaults& defaults, const std::optional<RetiredDeviceKeyPlan>& replacement,
                           const KeychainDelete& deleteItem);
// One sweep of the retired overlay's defaults keys and log files in `logsFolder`; always sets its marker.
void sweepOverlayState(Defaults& defaults, const QString& logsFolder);

// Each returns at once: nothing when its marker is set, else its sweep off the GUI thread (the device key's on the
// keychain thread, the overlay's on the global thread pool).
void cleanUpRetiredDeviceKey(std::shared_ptr<Defaults> defaults, std::optional<RetiredDeviceKeyPlan> replacement,
                             KeychainDelete deleteItem);
void cleanUpOverlayState(std::shared_ptr<Defaults> defaults, QString logsFolder);

} // namespace orvane
