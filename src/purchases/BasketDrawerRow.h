#pragma once

#include "commerce/CommerceCards.h"
#include "sheets/BasketPurchaseSheetController.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QMenu;

namespace orvane {

class EngineClient;
class OVButton;
class OVHoverRow;

// What a basket row shows and does, built from a group of two or more cards at one moment.
struct BasketRowModel {
    QString title;                 // also the basket sheet's title
    QString items;                 // the items' names in prose
    QString excerpt;               // from the message the cards came from; empty for none
    QString meta;                  // where and when
    std::optional<QString> avatar; // the avatar's name; absent for the cart tile
    QList<BasketItem> basket;      // one per card, in the group's order

    // "2 things on your list"; the items are each card's query, else its text.
    static BasketRowModel racks(const QList<RackCard>& cards, EngineClient& engine, const QDateTime& now);
    // Named after the person who asked; the first card gives the excerpt, meta and avatar.
    static BasketRowModel asks(const QList<AskCard>& cards, EngineClient& engine, const QDateTime& now);

    // Opens the basket sheet for these items under the title.
    void buy() const;
    // Removes every card, in the basket's order.
    void dismissAll() const;
};

// Two or more cards that belong together as one drawer row. A click opens the basket sheet; "Buy…" and "Dismiss"
// show under the pointer.
class BasketDrawerRow : public QWidget {
    Q_OBJECT
public:
    explicit BasketDrawerRow(BasketRowModel model, QWidget* parent = nullptr);

    const BasketRowModel& model() const { return m_model; }
    OVHoverRow* hoverRow() const { return m_row; }
    OVButton* buyButton() const { return m_buy; }
    OVButton* dismissButton() const { return m_dismiss; }
    // The context menu as the row shows it, owned by the caller.
    QMenu* makeContextMenu();

    void buy();
    void dismissAll();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    BasketRowModel m_model;
    OVHoverRow* m_row = nullptr;
    OVButton* m_buy = nullptr;
    OVButton* m_dismiss = nullptr;
};

} // namespace orvane
