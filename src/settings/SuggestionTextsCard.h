#pragma once

#include "engine/TextConsentStatus.h"
#include "foundation/queue/OncePerTurn.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orvane {

class NotificationBus;
class OVButton;
class OVLabel;
class OVSettingRow;
class OVSpinner;
class SettingsCard;
class SettingsInlineStatus;
class SettingsSwitch;
class SuggestionTexts;

// The one line under the switch that says what the user still has to do, or that texts are on.
struct SuggestionTextsStateLine {
    enum class Kind { none, status, textUsOnce };
    Kind kind = Kind::none;
    // The status line, or the detail of the "Text us once to start" row.
    QString text;
    bool isError = false;

    bool operator==(const SuggestionTextsStateLine&) const = default;
};

// The suggestion-texts switch with its consent sentence, links and state line, over a model the host
// owns. The card shows only while the model's status is offered to the signed-in account; its
// reloads (on appearing, on account and mobile-number changes, on the app becoming active) run
// even while it is hidden.
class SuggestionTextsCard : public QWidget {
    Q_OBJECT
public:
    // Listens on `bus` (the default bus when none).
    explicit SuggestionTextsCard(SuggestionTexts* texts, NotificationBus* bus = nullptr, QWidget* parent = nullptr);

    // What the switch agrees to; "your verified mobile number" when there is no phone.
    static QString consentText(const std::optional<QString>& phone);
    static SuggestionTextsStateLine stateLine(const TextConsentStatus& status, bool canOpenMessages);

    SuggestionTexts* texts() const { return m_texts; }
    // The parts on screen; each absent when not shown (all while the card is hidden).
    SettingsCard* card() const { return m_card; }
    OVSettingRow* switchRow() const { return m_switchRow; }
    SettingsSwitch* switchControl() const { return m_switch; }
    OVSpinner* spinner() const { return m_spinner; }
    OVLabel* linksLabel() const { return m_links; }
    SettingsInlineStatus* stateStatus() const { return m_stateStatus; }
    OVSettingRow* textUsOnceRow() const { return m_textUsOnceRow; }
    OVButton* openMessagesButton() const { return m_openMessages; }
    SettingsInlineStatus* errorStatus() const { return m_errorStatus; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void buildCard();

    QPointer<SuggestionTexts> m_texts;
    QVBoxLayout* m_stack = nullptr;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};
    SettingsCard* m_card = nullptr;
    OVSettingRow* m_switchRow = nullptr;
    SettingsSwitch* m_switch = nullptr;
    OVSpinner* m_spinner = nullptr;
    OVLabel* m_links = nullptr;
    SettingsInlineStatus* m_stateStatus = nullptr;
    OVSettingRow* m_textUsOnceRow = nullptr;
    OVButton* m_openMessages = nullptr;
    SettingsInlineStatus* m_errorStatus = nullptr;
};

} // namespace orvane
