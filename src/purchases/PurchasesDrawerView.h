#pragma once

#include "checkout/EarlierOrder.h"
#include "commerce/PurchaseHistory.h"
#include "foundation/queue/OncePerTurn.h"
#include "purchases/DrawerSections.h"
#include "purchases/OutreachDrafts.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAbstractButton;

namespace orvane {

class Clock;
class Defaults;
class EngineClient;
class KeyedRowList;
class OVLabel;
class OVParagraph;

// One block of the drawer's list, in the order the list shows them. Rows carry the card or cards they show; a row is
// identified by `id`, so a redraw keeps the widget of every id that stays.
struct DrawerBlock {
    enum class Kind { history, divider, emptyText, label, error, restock, outreach, rack, ask, rackBasket, askBasket };

    Kind kind = Kind::history;
    QString id;
    QString text; // a label's or an error line's text
    QList<RestockCard> restocks;
    QList<RackCard> racks; // one for a rack row, two or more for a basket
    QList<AskCard> asks;
    std::optional<OutreachRecord> outreach;
    // What became of the outreach's draft on this computer, when it was tried.
    std::optional<OutreachDraftOutcome> draft;
    // The order Nembry placed, or is placing, for an ask row's card.
    std::optional<EarlierOrder> earlier;

    bool operator==(const DrawerBlock&) const = default;
};

struct PurchasesDrawerDeps {
    std::shared_ptr<Clock> clock;
    // Where "restockNotificationsEnabled" is read; the standard defaults when empty.
    std::function<std::shared_ptr<Defaults>()> defaults;
    // The account's approved purchases and who is signed in; the shared ledger and the session when empty.
    ExecutorOrderLedger* orders = nullptr;
    std::function<std::optional<QString>()> signedInUserID = {};
};

// The purchases drawer: the purchase history, then the cards the shopping agent has lined up, section by section,
// between a header with the counts and a footer with the restock-alerts setting. It holds no cards of its own and
// follows the engine client's published lists. Its sections and summary texts are pure and shared with the menu-bar
// panel; they are defined in DrawerSections.cpp.
class PurchasesDrawerView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kSnoozeSeconds = 604'800;
    static constexpr qint64 kCardRefreshAfterMs = 60'000;
    static const QString kViewedEvent; // "commerce_drawer_viewed"

    PurchasesDrawerView(EngineClient& engine, std::function<void()> onClose, PurchasesDrawerDeps deps = {},
                        QWidget* parent = nullptr);

    // The four lists as the drawer shows them: snoozed restock cards left out (the snoozes read once), restock cards
    // split into due and soon, each list in its order with equal keys by id.
    static DrawerSections sections(const QList<RestockCard>& restocks, const QList<RackCard>& racks,
                                   const QList<AskCard>& asks, const QList<OutreachRecord>& outreach,
                                   const QDateTime& now);
    // "2 due · 1 soon · 3 to buy", or "Nothing to reorder".
    static QString countsLine(const DrawerSections& sections);
    // The menu-bar panel's headline and detail ("3 reorders due · 2 to buy" over "Dish soap · $4.99 · 2d past due");
    // absent when there is nothing to restock or buy.
    static std::optional<std::pair<QString, QString>> summaryLine(const QList<RestockCard>& restocks,
                                                                  const QList<RackCard>& racks, const QDateTime& now);
    // "2d past due", "in 4d" or "due now".
    static QString dueText(const RestockCard& card);

    // What the list shows: the history first; while it is idle nothing else; then the divider (not after a loaded
    // empty history) and either the empty text or the sections in their fixed order.
    static QList<DrawerBlock> blocks(const PurchaseHistoryLoad& history, const DrawerSections& sections,
                                     const std::optional<QString>& outreachActionError,
                                     const std::optional<QString>& askActionError);
    // "Restock alerts on", or "off" when the setting is false or was never stored.
    static QString restockAlertsText(const Defaults& defaults);

    // Polls the cards unless the last refresh of any drawer was at most a minute ago; an empty drawer always polls.
    static void refreshCardsIfStale(EngineClient& engine, const Clock& clock);
    static std::optional<QDateTime> lastRefresh();
    static void resetLastRefresh();
    // "commerce_drawer_viewed" with the four counts of the sections at now.
    static void logDrawerViewed(EngineClient& engine, const Clock& clock);

    // Snoozes `card` for a week, redraws without it at once and polls the cards.
    void snooze(const RestockCard& card);
    int snoozeTick() const { return m_snoozeTick; }

    // The list's block ids, top to bottom.
    QStringList blockIds() const;
    // The widget a block shows (the history section, a card row); null when the block is not shown.
    QWidget* blockContent(const QString& id) const;
    OVParagraph* countsLabel() const { return m_counts; }
    OVLabel* restockAlertsLabel() const { return m_alerts; }
    QAbstractButton* closeButton() const { return m_close; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void appear();
    void engineChanged();
    void rebuild();
    QWidget* makeBlock(const DrawerBlock& block);

    EngineClient& m_engine;
    std::function<void()> m_onClose;
    PurchasesDrawerDeps m_deps;
    int m_snoozeTick = 0;
    bool m_shown = false;
    PurchaseHistoryLoad m_seenHistory;
    OVParagraph* m_counts = nullptr;
    OVLabel* m_alerts = nullptr;
    QAbstractButton* m_close = nullptr;
    KeyedRowList* m_list = nullptr;
    OncePerTurn m_redraw;
};

} // namespace orvane
