#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "sources/ShoppingAgentSectionModel.h"

#include <QWidget>

namespace orvane {

class HairlineDivider;
class OVSettingRow;
class OutreachSection;
class SettingsCard;
class SettingsInlineStatus;
class SettingsSwitch;
class SourcesTabState;

// The Sources page's "Shopping agent" card: checking out in Chrome with its status line, the login-code switch while
// the agent is on, and the second-hand outreach block while the server offers it. Nothing at all for an account with
// neither.
class ShoppingAgentSection : public QWidget {
    Q_OBJECT
public:
    ShoppingAgentSection(SourcesTabState& state, ShoppingAgentSectionModel::Deps deps, QWidget* parent = nullptr);

    ShoppingAgentSectionModel& model() const { return *m_model; }
    SettingsCard* card() const { return m_card; }
    QWidget* chromeBlock() const { return m_chromeBlock; }
    OVSettingRow* chromeRow() const { return m_chromeRow; }
    SettingsSwitch* agentSwitch() const { return m_agentSwitch; }
    // Hidden while there is no error.
    SettingsInlineStatus* statusLine() const { return m_statusLine; }
    // The divider and the login-code row.
    QWidget* loginCodesBlock() const { return m_loginCodesBlock; }
    OVSettingRow* loginCodesRow() const { return m_loginCodesRow; }
    SettingsSwitch* loginCodesSwitch() const { return m_loginCodesSwitch; }
    HairlineDivider* outreachDivider() const { return m_outreachDivider; }
    OutreachSection* outreachSection() const { return m_outreach; }

    // Whether the page shows the section at all.
    bool isPresent() const { return m_present; }

signals:
    void presenceChanged(bool present);

private:
    void refresh();

    ShoppingAgentSectionModel* m_model = nullptr;
    SettingsCard* m_card = nullptr;
    QWidget* m_chromeBlock = nullptr;
    OVSettingRow* m_chromeRow = nullptr;
    SettingsSwitch* m_agentSwitch = nullptr;
    SettingsInlineStatus* m_statusLine = nullptr;
    QWidget* m_loginCodesBlock = nullptr;
    OVSettingRow* m_loginCodesRow = nullptr;
    SettingsSwitch* m_loginCodesSwitch = nullptr;
    HairlineDivider* m_outreachDivider = nullptr;
    OutreachSection* m_outreach = nullptr;
    bool m_present = false;
    OncePerTurn m_redraw;
};

} // namespace orvane
