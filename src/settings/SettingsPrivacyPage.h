#pragma once

#include "settings/DataExportCardModel.h"
#include "settings/PurchaseSharingCardModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvane {

class AppActions;
class DataExportCard;
class EngineClient;
class OVButton;
class PurchaseSharingCard;
class SettingsPageScaffold;

// The Privacy page: how the data is handled, then purchase sharing, the data export and the account's
// deletion, in that order.
class SettingsPrivacyPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDimmedOpacity = 0.5;

    SettingsPrivacyPage(EngineClient& engine, AppActions* appDelegate, QWidget* parent = nullptr);
    SettingsPrivacyPage(EngineClient& engine, AppActions* appDelegate, PurchaseSharingCardModel::Deps sharing,
                        DataExportCardModel::Deps exporting, QWidget* parent = nullptr);

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    PurchaseSharingCard* sharingCard() const { return m_sharing; }
    DataExportCard* exportCard() const { return m_export; }
    OVButton* deleteButton() const { return m_deleteButton; }
    AppActions* appDelegate() const;

    // What "Delete account…" presents; nothing until the deletion sheet is set.
    void setDeleteSheetPresenter(std::function<void()> present) { m_presentDeleteSheet = std::move(present); }

private:
    QWidget* makeExplainer();
    void refreshAuthentication();

    EngineClient& m_engine;
    QPointer<AppActions> m_appDelegate;
    SettingsPageScaffold* m_scaffold = nullptr;
    PurchaseSharingCard* m_sharing = nullptr;
    DataExportCard* m_export = nullptr;
    OVButton* m_deleteButton = nullptr;
    std::function<void()> m_presentDeleteSheet;
};

} // namespace orvane
