#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "settings/YourCardSectionModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace orvane {

class EngineClient;
class MobileVerificationSheet;
class OVButton;
class OVSettingRow;
class SettingsCard;
class SettingsInlineStatus;
class SettingsSwitch;
class SymbolButton;

// The People page's "Your card": the mobile number, the e-mail addresses and the discoverability switch,
// as the server holds them. Loads the card each time it appears; asks before removing the number and
// presents the verification sheet for "Add mobile number".
class YourCardSection : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kRemovePhoneTitle = "Remove your mobile number?";
    static constexpr const char* kRemovePhoneMessage =
        "Texts from this number will stop reaching your Nembry account. You can verify another number afterward.";

    explicit YourCardSection(EngineClient& engine, QWidget* parent = nullptr);
    explicit YourCardSection(YourCardSectionModel::Deps deps, QWidget* parent = nullptr);

    YourCardSectionModel& model() const { return *m_model; }
    SettingsCard* card() const { return m_card; }
    // The sheet on screen, none while closed.
    MobileVerificationSheet* sheet() const;

    // What is on screen after the last refresh; absent pieces are null or empty.
    struct Shown {
        QWidget* loading = nullptr;
        QWidget* loadError = nullptr;
        OVButton* retry = nullptr;
        OVSettingRow* mobileRow = nullptr;
        OVButton* mobileButton = nullptr;
        QList<OVSettingRow*> emailRows;
        // One per e-mail row, null for the primary address.
        QList<SymbolButton*> emailButtons;
        SettingsInlineStatus* removeEmailError = nullptr;
        SettingsInlineStatus* phoneError = nullptr;
        OVSettingRow* discoverableRow = nullptr;
        SettingsSwitch* discoverableSwitch = nullptr;
        // "Checking whether that saved…" or the error line.
        QWidget* discoverableStatus = nullptr;
    };
    const Shown& shown() const { return m_shown; }
    // Redraws now rather than in the next turn.
    void refreshNow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void addCardRows(const ContactCard& card);
    void addDiscoverableRows();
    void presentPhoneRemovalAlert();
    void syncSheet();

    YourCardSectionModel* m_model;
    SettingsCard* m_card = nullptr;
    QVBoxLayout* m_body = nullptr;
    Shown m_shown;
    OncePerTurn m_refresh;
    QPointer<MobileVerificationSheet> m_sheet;
    bool m_alertOpen = false;
};

} // namespace orvane
