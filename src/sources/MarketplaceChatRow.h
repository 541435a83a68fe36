#pragma once

#include "commerce/OutreachRecord.h"
#include "foundation/queue/OncePerTurn.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace orvane {

class EngineClient;
class OVButton;
class OVLabel;
class OVParagraph;

// One Marketplace chat the shopping agent is reading: what it is about, until when it is read, and "Stop". The date
// follows the application's time zone; the row keeps no state beyond its record.
class MarketplaceChatRow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kStop = "Stop";
    static constexpr const char* kStopAccessiblePrefix = "Stop reading the chat about ";
    static constexpr const char* kCheckingPrefix = "Checking ";

    MarketplaceChatRow(const OutreachRecord& record, EngineClient& engine, QWidget* parent = nullptr);

    const OutreachRecord& record() const { return m_record; }
    void setRecord(const OutreachRecord& record);

    OVParagraph* titleLabel() const { return m_title; }
    // Hidden while the record has no end to its watch.
    OVLabel* checkingLabel() const { return m_checking; }
    OVButton* stopButton() const { return m_stop; }

    // "Checking until Mar 14" in the application's zone; none without an end.
    static std::optional<QString> checkingText(const OutreachRecord& record);

private:
    void refresh();

    OutreachRecord m_record;
    EngineClient& m_engine;
    OVParagraph* m_title = nullptr;
    OVLabel* m_checking = nullptr;
    OVButton* m_stop = nullptr;
    OncePerTurn m_redraw;
};

} // namespace orvane
