#pragma once

#include "uikit/OVPalette.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

namespace orvane {

class Defaults;

// The user's appearance choice, stored as its text value under "appearance".
enum class AppAppearance { system, light, dark };

inline constexpr const char* kAppearanceDefaultsKey = "appearance";

QString rawValue(AppAppearance appearance);
// Exact case names only; anything else makes no case.
std::optional<AppAppearance> appAppearanceFromRawValue(const QString& text);
const QList<AppAppearance>& allAppAppearances();
// A missing key, another JSON type or an unknown text is `system`.
AppAppearance storedAppAppearance(const Defaults& defaults);

// Applies the stored choice to the whole application (start-up, and after every change of the setting).
void applyAppAppearance(const Defaults& defaults);

// The appearance that results from a forced choice (light or dark) or, for `system`, from the desktop's
// colour scheme; the desktop's contrast setting picks the high-contrast variants.
Appearance resolveAppearance(AppAppearance choice, bool systemDark, bool systemHighContrast);

// The Qt palette of plain widgets in an appearance, so they match the kit's colours.
QPalette qtPalette(Appearance appearance);

// The desktop's colour scheme and contrast from the settings portal ("org.freedesktop.appearance"),
// read once and then followed. Without a portal nothing is reported.
class DesktopAppearancePortal : public QObject {
    Q_OBJECT
public:
    // On the session bus.
    explicit DesktopAppearancePortal(QObject* parent = nullptr);
    DesktopAppearancePortal(QDBusConnection bus, QObject* parent = nullptr);

    bool prefersDark() const { return m_dark; }
    bool highContrast() const { return m_highContrast; }

signals:
    void changed(bool prefersDark, bool highContrast);

private slots:
    // A slot by name: QDBusConnection::connect of Qt 6.4 takes no member pointer.
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    bool m_dark = false;
    bool m_highContrast = false;
};

// Holds the application's appearance: the forced choice and the desktop's state, which it follows
// while the application runs.
class AppearanceController : public QObject {
    Q_OBJECT
public:
    static AppearanceController& shared();

    AppAppearance choice() const { return m_choice; }
    Appearance effective() const { return m_effective; }
    // The desktop's own scheme, whatever the app's choice: what the desktop's panels are drawn in.
    bool systemPrefersDark() const { return m_systemDark; }

    void setChoice(AppAppearance choice);
    // What the desktop reports; the portal watcher calls this, tests call it directly.
    void setSystemState(bool dark, bool highContrast);

signals:
    void changed();
    // The desktop's scheme or contrast changed (the effective appearance may not have).
    void systemStateChanged();

private:
    AppearanceController();
    void update();

    AppAppearance m_choice = AppAppearance::system;
    bool m_systemDark = false;
    bool m_systemHighContrast = false;
    Appearance m_effective = Appearance::light;
    bool m_applied = false;
};

} // namespace orvane
