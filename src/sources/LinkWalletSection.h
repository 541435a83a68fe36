#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "sources/LinkWalletSectionModel.h"

#include <QWidget>

class QVBoxLayout;

namespace orvane {

class OVButton;
class OVLabel;
class OVSettingRow;
class SettingsInlineStatus;

// The Stripe Link rows at the head of the "Commerce memory" card: the row with its one control, the error line and
// the interrupted-authorization warning. Follows the page's state, one redraw per event-loop turn.
class LinkWalletSection : public QWidget {
    Q_OBJECT
public:
    LinkWalletSection(SourcesTabState& state, LinkWalletSectionModel::Deps deps, QWidget* parent = nullptr);

    LinkWalletSectionModel& model() const { return *m_model; }
    // The setting row with its divider; hidden with the row.
    QWidget* linkRow() const { return m_row; }
    OVSettingRow* settingRow() const { return m_settingRow; }
    OVButton* disconnectButton() const { return m_disconnect; }
    OVButton* showLinkCodeButton() const { return m_showCode; }
    OVButton* connectButton() const { return m_connect; }
    OVLabel* otherComputerNote() const { return m_otherComputer; }
    // Present while the page holds a Link error.
    SettingsInlineStatus* errorLine() const { return m_error; }
    QWidget* warning() const { return m_warning; }
    SettingsInlineStatus* warningLine() const { return m_warningLine; }
    OVButton* removedItButton() const { return m_removedIt; }

    // Redraws now; changes are otherwise coalesced to one redraw per event-loop turn.
    void refresh();

private:
    LinkWalletSectionModel* m_model = nullptr;
    OncePerTurn m_redraw;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_row = nullptr;
    OVSettingRow* m_settingRow = nullptr;
    OVButton* m_disconnect = nullptr;
    OVButton* m_showCode = nullptr;
    OVButton* m_connect = nullptr;
    OVLabel* m_otherComputer = nullptr;
    SettingsInlineStatus* m_error = nullptr;
    QWidget* m_warning = nullptr;
    SettingsInlineStatus* m_warningLine = nullptr;
    OVButton* m_removedIt = nullptr;
};

} // namespace orvane
