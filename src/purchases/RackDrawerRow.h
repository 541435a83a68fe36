#pragma once

#include "checkout/EarlierOrder.h"
#include "commerce/CommerceCards.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class QMenu;

namespace orvane {

class EngineClient;
class OVButton;
class OVHoverRow;
class OVParagraph;

// One item of the user's list under "To buy". A click opens the buyer window; "Buy…" and "Remove" show under the
// pointer, and while the shopping agent may contact sellers, "Find used" asks Craigslist (or Facebook Marketplace).
class RackDrawerRow : public QWidget {
    Q_OBJECT
public:
    enum class FindUsedControl { none, button, menu };
    enum class MenuItem { buy, findUsedOnCraigslist, findUsedOnFacebook, remove };

    static constexpr const char* kCraigslist = "craigslist";
    static constexpr const char* kFacebook = "facebook";

    // `earlier`: the item was ordered already, or is being ordered; the row says so and offers it again.
    RackDrawerRow(const RackCard& card, EngineClient& engine, const QDateTime& now,
                  const std::optional<EarlierOrder>& earlier = std::nullopt, QWidget* parent = nullptr);

    // What the engine's two flags allow: no seller search, Craigslist alone, or a choice of both.
    static FindUsedControl findUsedControl(bool contactSellerAvailable, bool marketplaceAvailable);
    static QList<MenuItem> menuItems(bool contactSellerAvailable, bool marketplaceAvailable);
    // The product query, else the card's text.
    static QString title(const RackCard& card);

    const RackCard& card() const { return m_card; }
    OVHoverRow* hoverRow() const { return m_row; }
    OVButton* buyButton() const { return m_buy; }
    // The line naming the earlier order; none without one.
    OVParagraph* orderedLine() const { return m_ordered; }
    OVButton* removeButton() const { return m_remove; }
    // The find-used control as the flags have it now: the single button, or the button of the menu and its menu.
    OVButton* findUsedButton() const;
    QMenu* findUsedMenu() const;
    // The context menu as the row shows it, owned by the caller.
    QMenu* makeContextMenu();

    void openBuyer();
    void findUsed(const QString& platform);
    void remove();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void syncFindUsed();
    void refreshMeta();

    RackCard m_card;
    EngineClient& m_engine;
    QDateTime m_now;
    QString m_buyTitle;
    OVHoverRow* m_row = nullptr;
    OVParagraph* m_ordered = nullptr;
    OVParagraph* m_meta = nullptr;
    OVButton* m_buy = nullptr;
    OVButton* m_remove = nullptr;
    OVButton* m_findUsedSingle = nullptr;
    OVButton* m_findUsedChoice = nullptr;
    QMenu* m_findUsedMenu = nullptr;
};

} // namespace orvane
