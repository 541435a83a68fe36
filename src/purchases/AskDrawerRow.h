#pragma once

#include "commerce/CommerceCards.h"

#include <QDateTime>
#include <QWidget>

class QMenu;

namespace orvane {

class EngineClient;
class OVButton;
class OVHoverRow;

// One purchase request from the user's messages, under "From your messages". A click opens the buyer window; "Buy…"
// and "Dismiss" show under the pointer; the context menu adds "Done".
class AskDrawerRow : public QWidget {
    Q_OBJECT
public:
    AskDrawerRow(const AskCard& card, EngineClient& engine, const QDateTime& now, QWidget* parent = nullptr);

    const AskCard& card() const { return m_card; }
    OVHoverRow* hoverRow() const { return m_row; }
    OVButton* buyButton() const { return m_buy; }
    OVButton* dismissButton() const { return m_dismiss; }
    // The context menu as the row shows it, owned by the caller.
    QMenu* makeContextMenu();

    void openBuyer();
    void markDone();
    void dismiss();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    AskCard m_card;
    EngineClient& m_engine;
    OVHoverRow* m_row = nullptr;
    OVButton* m_buy = nullptr;
    OVButton* m_dismiss = nullptr;
};

} // namespace orvane
