#pragma once

#include "commerce/CommerceCards.h"
#include "uikit/OVPalette.h"

#include <QWidget>

#include <functional>

class QMenu;

namespace orvane {

class EngineClient;
class OVButton;
class OVHoverRow;

// How far along its purchase cycle a restock card is, as a bar under its lines.
class RestockCycleBar : public QWidget {
    Q_OBJECT
public:
    explicit RestockCycleBar(double fraction, QWidget* parent = nullptr);

    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
};

// One restock card of the drawer's "Due" and "Soon" lists. A click reorders; "Reorder" and "Not now" show under the
// pointer; the context menu adds the snooze and the mute.
class RestockDrawerRow : public QWidget {
    Q_OBJECT
public:
    // `onSnooze` is the drawer's: it snoozes this card for a week.
    RestockDrawerRow(const RestockCard& card, EngineClient& engine, std::function<void()> onSnooze,
                     QWidget* parent = nullptr);

    // (interval + overdue) / interval within 0…1; a full bar without a usual interval.
    static double cycleFraction(const RestockCard& card);
    // The product's name, else the card's text.
    static QString title(const RestockCard& card);
    // Positive from the reorder day on, tertiary before it.
    static const OVColor& cycleTextColor(const RestockCard& card);

    const RestockCard& card() const { return m_card; }
    OVHoverRow* hoverRow() const { return m_row; }
    OVButton* reorderButton() const { return m_reorder; }
    OVButton* notNowButton() const { return m_notNow; }
    // The context menu as the row shows it, owned by the caller.
    QMenu* makeContextMenu();

    void reorder();
    void notNow();
    void neverSuggest();
    void snooze();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    RestockCard m_card;
    EngineClient& m_engine;
    std::function<void()> m_onSnooze;
    OVHoverRow* m_row = nullptr;
    OVButton* m_reorder = nullptr;
    OVButton* m_notNow = nullptr;
};

} // namespace orvane
