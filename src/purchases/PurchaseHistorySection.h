#pragma once

#include "commerce/PurchaseHistory.h"
#include "foundation/time/Clock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orvane {

class EngineClient;
class OVButton;
class OVLabel;

// One past purchase of the history section.
class PurchaseHistoryRow : public QWidget {
    Q_OBJECT
public:
    explicit PurchaseHistoryRow(const PurchaseHistoryItem& item, QWidget* parent = nullptr);

    const PurchaseHistoryItem& item() const { return m_item; }
    QString detailText() const;

    // The product name trimmed, else "Untitled item".
    static QString displayTitle(const PurchaseHistoryItem& item);
    // A sender address shows its domain, without ".com"; anything without an at sign stays as it is.
    static QString merchantName(const PurchaseHistoryItem& item);
    // "$5.00", "GBP 5.00" or "5.00"; absent without a price.
    static std::optional<QString> priceText(const PurchaseHistoryItem& item);
    // "shop · $5.00 · ×2 · Mar 4, 2025": each part only when known, the date in the app's zone.
    static QString detailLine(const PurchaseHistoryItem& item);

private:
    PurchaseHistoryItem m_item;
    OVLabel* m_detail = nullptr;
};

// What the section shows for one load.
struct PurchaseHistoryViewModel {
    enum class Body { loading, failed, list, nothing };

    Body body = Body::nothing;
    QString subtitle;                   // where the loaded purchases come from
    QList<PurchaseHistoryItem> rows;    // the visible rows
    std::optional<qint64> showAllCount; // the "Show all N" button, while collapsed over more than ten
    std::optional<QString> footer;

    bool operator==(const PurchaseHistoryViewModel&) const = default;
};

// The drawer's first block: what the user bought before, as the service rebuilt it from e-mail receipts, and the orders
// Nembry placed, at what they charged. It never
// fetches while on screen; the drawer asks `refreshIfStale` when it appears and when the history goes back to idle.
class PurchaseHistorySection : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kCollapsedRows = 10;
    static constexpr qint64 kStaleAfterMs = 60'000;

    explicit PurchaseHistorySection(const PurchaseHistoryLoad& load, QWidget* parent = nullptr);

    // Shows another value of the history; the expansion stays.
    void setLoad(const PurchaseHistoryLoad& load);
    bool isExpanded() const { return m_expanded; }
    OVButton* showAllButton() const { return m_showAll; }
    QList<PurchaseHistoryRow*> rows() const;
    // The texts on screen, top to bottom (the header upper-cased as drawn).
    QStringList texts() const;

    static PurchaseHistoryViewModel viewModel(const PurchaseHistoryLoad& load, bool expanded);
    // "Newest 100 of 243".
    static QString footerText(qint64 shown, qint64 total);

    // Starts a history request when nothing was requested yet, the history is idle or failed, or the last request
    // started more than a minute ago. The moment is kept for the whole process.
    static void refreshIfStale(EngineClient& engine, const Clock& clock = *Clock::live());
    static std::optional<QDateTime> lastRefresh();
    static void resetLastRefresh();

private:
    void rebuild();

    PurchaseHistoryLoad m_load;
    bool m_expanded = false;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    OVButton* m_showAll = nullptr;
};

} // namespace orvane
