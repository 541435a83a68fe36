#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "settings/TimeZoneCardModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvane {

class AnchoredPopup;
class NotificationBus;
class OVButton;
class OVSettingRow;
class SettingsCard;
class SettingsInlineStatus;
class SettingsStatusLine;
class SettingsSwitch;
class TimeZonePickerList;

// The Behavior page's "Time zone" card: which zone dates, summaries and facts follow, the switch that makes
// them follow this computer and, while a zone is pinned, the button that opens the zone picker. Loads each
// time it appears, starts over when the signed-in account changes and redraws when the app's zone changes.
class SettingsTimeZoneCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDimmedOpacity = 0.5;

    // The live card: the model's live functions with `client`.
    SettingsTimeZoneCard(TimeZoneSettingsClient client, std::optional<UserTimezoneSettings> initial,
                         QWidget* parent = nullptr);
    // Listens on `bus` (the default bus when none).
    SettingsTimeZoneCard(TimeZoneCardModel::Deps deps, std::optional<UserTimezoneSettings> initial,
                         NotificationBus* bus = nullptr, QWidget* parent = nullptr);
    ~SettingsTimeZoneCard() override;

    TimeZoneCardModel& model() const { return *m_model; }
    SettingsCard* card() const { return m_card; }
    OVSettingRow* followRow() const { return m_followRow; }
    SettingsSwitch* followSwitch() const { return m_followSwitch; }
    // The divider and the zone row; shown only for a loaded pinned setting.
    QWidget* zoneSection() const { return m_zoneSection; }
    OVButton* zoneButton() const { return m_zoneButton; }
    // None while there is no outcome line.
    SettingsInlineStatus* statusLine() const;
    // The open popover and its picker; none while closed.
    AnchoredPopup* pickerPopover() const;
    TimeZonePickerList* picker() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The sentence under the switch, for the settings shown, this computer's zone and the time now.
    QString summary() const;
    void refresh();
    void openPicker();
    void closePicker();

    std::function<QString()> m_macZone;
    TimeZoneCardModel* m_model;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};
    SettingsCard* m_card = nullptr;
    OVSettingRow* m_followRow = nullptr;
    SettingsSwitch* m_followSwitch = nullptr;
    QWidget* m_zoneSection = nullptr;
    OVButton* m_zoneButton = nullptr;
    SettingsStatusLine* m_statusLine = nullptr;
    QPointer<AnchoredPopup> m_popover;
    QPointer<TimeZonePickerList> m_picker;
};

} // namespace orvane
