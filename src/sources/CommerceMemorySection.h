#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "sources/CommerceMemorySectionModel.h"

#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace orvane {

class OVButton;
class OVSettingRow;
class SettingsInlineStatus;
class SettingsSwitch;

// The "Commerce memory" card below the Stripe Link rows: the receipts block, the purchase-notification switches,
// texting purchase links with the address row while it is on, and "Buy from Spotlight". Follows the page's state,
// the account manager's Gmail accounts and the shortcut's install, one redraw per event-loop turn.
class CommerceMemorySection : public QWidget {
    Q_OBJECT
public:
    CommerceMemorySection(SourcesTabState& state, CommerceMemorySectionModel::Deps deps, QWidget* parent = nullptr);

    CommerceMemorySectionModel& model() const { return *m_model; }
    // What the receipts block shows now, and the widget drawing it.
    const ReceiptsBlock& receipts() const { return m_receipts; }
    QWidget* receiptsView() const { return m_receiptsView; }
    SettingsSwitch* askSwitch() const { return m_ask; }
    SettingsSwitch* restockSwitch() const { return m_restock; }
    SettingsSwitch* textingSwitch() const { return m_texting; }
    // Shown while texting is on.
    OVSettingRow* handleRow() const { return m_handleRow; }
    OVSettingRow* textingRow() const { return m_textingRow; }
    QLineEdit* handleField() const { return m_handleField; }
    OVButton* spotlightButton() const { return m_spotlight; }
    SettingsInlineStatus* shortcutStatus() const { return m_shortcutStatus; }

    // Redraws now; changes are otherwise coalesced to one redraw per event-loop turn.
    void refresh();

private:
    void showReceipts(const ReceiptsBlock& block);

    CommerceMemorySectionModel* m_model = nullptr;
    OncePerTurn m_redraw;
    ReceiptsBlock m_receipts;
    bool m_receiptsShown = false;
    QWidget* m_receiptsView = nullptr;
    QVBoxLayout* m_receiptsLayout = nullptr;
    SettingsSwitch* m_ask = nullptr;
    SettingsSwitch* m_restock = nullptr;
    SettingsSwitch* m_texting = nullptr;
    OVSettingRow* m_handleRow = nullptr;
    OVSettingRow* m_textingRow = nullptr;
    QLineEdit* m_handleField = nullptr;
    OVButton* m_spotlight = nullptr;
    SettingsInlineStatus* m_shortcutStatus = nullptr;
};

} // namespace orvane
