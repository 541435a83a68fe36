#pragma once

#include "foundation/queue/OncePerTurn.h"

#include <QWidget>

class QLineEdit;

namespace orvane {

class HairlineDivider;
class KeyedRowList;
class MarketplaceChatRow;
class OVSettingRow;
class OutreachSectionModel;
class SettingsInlineStatus;

// The end of the shopping agent card while the server offers second-hand outreach: the Craigslist area, saved on
// Return, and the Marketplace chats the agent is reading, each with "Stop".
class OutreachSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAreaFieldWidth = 200;

    explicit OutreachSection(OutreachSectionModel& model, QWidget* parent = nullptr);

    OutreachSectionModel& model() const { return m_model; }
    OVSettingRow* areaRow() const { return m_areaRow; }
    QLineEdit* areaField() const { return m_areaField; }
    // Hidden while there is no error.
    SettingsInlineStatus* areaErrorLine() const { return m_areaError; }
    // The divider, the "Reading Marketplace chats" row, the chats and the outreach error line.
    QWidget* chatsBlock() const { return m_chatsBlock; }
    OVSettingRow* chatsRow() const { return m_chatsRow; }
    // The chat of an outreach id, while it is listed.
    MarketplaceChatRow* chatRow(const QString& outreachID) const;
    // The listed chats' ids, in order.
    QStringList chatIDs() const;
    SettingsInlineStatus* outreachErrorLine() const { return m_outreachError; }

private:
    void refresh();

    OutreachSectionModel& m_model;
    OVSettingRow* m_areaRow = nullptr;
    QLineEdit* m_areaField = nullptr;
    SettingsInlineStatus* m_areaError = nullptr;
    QWidget* m_chatsBlock = nullptr;
    OVSettingRow* m_chatsRow = nullptr;
    KeyedRowList* m_chats = nullptr;
    SettingsInlineStatus* m_outreachError = nullptr;
    OncePerTurn m_redraw;
};

} // namespace orvane
