#pragma once

#include "settings/TimeZoneCardModel.h"
#include "uikit/AppAppearance.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace orvane {

class AppActions;
class Defaults;
class NotificationBus;
class OVSettingRow;
class SegmentedPill;
class SettingsCard;
class SettingsPageScaffold;
class SettingsSwitch;
class SettingsTimeZoneCard;

// The Behavior page: appearance, the canvas's ambient motion and launch at login in one card, the time-zone
// card below it. Each control reads and writes its preference directly in the standard defaults; the launch
// switch always shows the delegate's state and only asks it to toggle.
class SettingsBehaviorPage : public QWidget {
    Q_OBJECT
public:
    SettingsBehaviorPage(AppActions* appDelegate, TimeZoneSettingsClient timeZoneClient,
                         std::optional<UserTimezoneSettings> timeZoneInitial, QWidget* parent = nullptr);
    // The time-zone card over `timeZone` (its functions), listening on `bus` (the default bus when none).
    SettingsBehaviorPage(AppActions* appDelegate, TimeZoneCardModel::Deps timeZone,
                         std::optional<UserTimezoneSettings> timeZoneInitial, NotificationBus* bus,
                         QWidget* parent = nullptr);

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    // The card of the three preferences.
    SettingsCard* preferencesCard() const { return m_preferences; }
    SegmentedPill* appearancePill() const { return m_appearance; }
    OVSettingRow* appearanceRow() const { return m_appearanceRow; }
    SettingsSwitch* ambientSwitch() const { return m_ambient; }
    SettingsSwitch* launchSwitch() const { return m_launch; }
    SettingsTimeZoneCard* timeZoneCard() const { return m_timeZone; }
    AppActions* appDelegate() const { return m_appDelegate; }

    // The appearance row's caption: what the stored choice does.
    static QString appearanceDetail(AppAppearance appearance);

private:
    SettingsBehaviorPage(AppActions* appDelegate, SettingsTimeZoneCard* timeZone, QWidget* parent);
    void storedValueChanged(const QString& key);
    void showLaunchAtLogin();

    QPointer<AppActions> m_appDelegate;
    std::shared_ptr<Defaults> m_defaults;
    // The appearance last read from the defaults; a change of it is applied to the app.
    AppAppearance m_appearanceShown = AppAppearance::system;
    SettingsPageScaffold* m_scaffold = nullptr;
    SettingsCard* m_preferences = nullptr;
    SegmentedPill* m_appearance = nullptr;
    OVSettingRow* m_appearanceRow = nullptr;
    SettingsSwitch* m_ambient = nullptr;
    SettingsSwitch* m_launch = nullptr;
    SettingsTimeZoneCard* m_timeZone = nullptr;
};

} // namespace orvane
