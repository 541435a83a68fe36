#pragma once

#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace orvane {

// The application's start at login: status, registration and removal. Errors carry a description
// for the log.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    // Registered and allowed to run.
    virtual bool isEnabled() = 0;
    virtual std::expected<void, QString> registerItem() = 0;
    virtual std::expected<void, QString> unregisterItem() = 0;

    // The autostart entry of this bundle's executable.
    static std::shared_ptr<LoginItemService> live();
    // The process-wide service: the live one unless replaced.
    static std::shared_ptr<LoginItemService> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<LoginItemService> setCurrent(std::shared_ptr<LoginItemService> service);
};

// An XDG autostart entry, "<config>/autostart/com.orvane.app.desktop", that starts `executablePath`
// with "--login-item" and names the app's icon. The desktop ignores an entry marked `Hidden=true`, so such an
// entry counts as not enabled.
class AutostartLoginItemService final : public LoginItemService {
public:
    static constexpr const char* kEntryFileName = "com.orvane.app.desktop";

    // `configHome`: the XDG config folder; none reads $XDG_CONFIG_HOME (default ~/.config) at each call.
    // `iconPath`: the image file the desktop shows for the entry; none leaves the key out.
    explicit AutostartLoginItemService(QString executablePath, std::optional<QString> configHome = std::nullopt,
                                       std::optional<QString> iconPath = std::nullopt);

    bool isEnabled() override;
    std::expected<void, QString> registerItem() override;
    std::expected<void, QString> unregisterItem() override;

    QString entryPath() const;
    // The Exec value that runs `executablePath` with the login-item argument, quoted and escaped for
    // a desktop entry.
    static QString execValue(const QString& executablePath);

private:
    QString m_executablePath;
    std::optional<QString> m_configHome;
    std::optional<QString> m_iconPath;
};

} // namespace orvane
