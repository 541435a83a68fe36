#pragma once

#include "checkout/EarlierOrder.h"
#include "commerce/CommerceCards.h"

#include <QDateTime>
#include <QWidget>

class QMenu;

namespace orvane {

class EngineClient;
class OVButton;
class OVHoverRow;

// One purchase request from the user's messages, under "From your messages". A click opens the buyer window; "Buy…"
// and "Dismiss" show under the pointer; the context menu adds "Done". A card Nembry ordered already says when and for
// how much, and offers "Buy again…" instead, whose window asks before a second purchase.
class AskDrawerRow : public QWidget {
    Q_OBJECT
public:
    AskDrawerRow(const AskCard& card, EngineClient& engine, const QDateTime& now,
                 const std::optional<EarlierOrder>& earlier = std::nullopt, QWidget* parent = nullptr);

    const AskCard& card() const { return m_card; }
    OVHoverRow* hoverRow() const { return m_row; }
    OVButton* buyButton() const { return m_buy; }
    OVButton* dismissButton() const { return m_dismiss; }
    // "Ordered Mar 4 · $43.19", or null when the card was never ordered.
    QWidget* orderedLine() const { return m_ordered; }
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
    QWidget* m_ordered = nullptr;
    QString m_buyTitle;
};

} // namespace orvane
