#pragma once

#include <QString>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane {

// Why a text did not go out.
struct TextingFailure {
    enum class Kind {
        notAvailable, // no texting service, or no phone it can text through
        noAnswer,     // the service did not answer in time: the text may still go out
        refused,      // the service took the call and failed it
    };
    Kind kind = Kind::refused;
    QString detail; // for the log

    bool operator==(const TextingFailure&) const = default;
};

// Texting from the user's own phone. Safe from any thread; asking and sending block on the service (a daemon that
// hangs holds them up to their time-outs), so both belong off the GUI thread.
class MessagesAutomation {
public:
    virtual ~MessagesAutomation() = default;

    // Whether a text can go out now.
    virtual bool available() const = 0;
    // Sends `text` to the phone number `handle`.
    virtual std::expected<void, TextingFailure> sendText(const QString& handle, const QString& text) const = 0;

    // KDE Connect's daemon on the session bus.
    static std::shared_ptr<MessagesAutomation> live();
    // The process-wide layer: the live one unless replaced.
    static std::shared_ptr<MessagesAutomation> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<MessagesAutomation> setCurrent(std::shared_ptr<MessagesAutomation> automation);
};

// KDE Connect's daemon, as kdeconnect 22.12 serves it: the devices from `org.kde.kdeconnect.daemon` on
// /modules/kdeconnect, a text through `org.kde.kdeconnect.device.sms` on the device's /sms object. Available
// exactly when the daemon is on the bus (it is never started from here) and a paired phone with the SMS plugin is
// reachable.
class KdeConnectTexting final : public MessagesAutomation {
public:
    static constexpr const char* kService = "org.kde.kdeconnect";
    static constexpr const char* kDaemonPath = "/modules/kdeconnect";
    static constexpr const char* kDaemonInterface = "org.kde.kdeconnect.daemon";
    static constexpr const char* kDeviceInterface = "org.kde.kdeconnect.device";
    static constexpr const char* kSmsInterface = "org.kde.kdeconnect.device.sms";
    static constexpr const char* kSmsPlugin = "kdeconnect_sms";

    // `service` names the daemon on the session bus; `fresh` is how long an answer of `available()` is reused.
    explicit KdeConnectTexting(QString service = QString::fromLatin1(kService),
                               std::chrono::milliseconds fresh = std::chrono::seconds(2));

    bool available() const override;
    std::expected<void, TextingFailure> sendText(const QString& handle, const QString& text) const override;

    // The device a text goes through: the first reachable paired one with the SMS plugin; none without.
    std::optional<QString> textingDevice() const;
    static QString devicePath(const QString& deviceID);

private:
    QString m_service;
    std::chrono::milliseconds m_fresh;
    mutable std::mutex m_mutex;
    mutable std::optional<std::chrono::steady_clock::time_point> m_checkedAt;
    mutable bool m_available = false;
};

} // namespace orvane
