#pragma once

#include "checkout/EarlierOrder.h"
#include "checkout/ShownPurchase.h"
#include "commerce/CommerceCards.h"
#include "platform/Analytics.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Clock;
class CommercePurchaseSheetModel;
class EngineClient;

// The reorder window's model: one due restock card and the checkout model that buys it again. Every change of the
// checkout model is reported as this model's own; once the checkout is prepared the model either starts the Link
// checkout in place or hands the purchase to the commerce purchase sheet. GUI thread only.
class MomentPurchaseSheetModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::function<std::unique_ptr<CommercePurchaseSheetModel>(const Suggestion&)> makeSheet;
        EngineClient* client = nullptr;
        std::shared_ptr<Clock> clock;
        // Hides the card from the drawer, the menu summary and notifications until `until`.
        std::function<void(const RestockCard& card, const QDateTime& until, const QDateTime& now)> snooze;
        // The order Nembry placed, or is placing, for the card; none asks nothing.
        std::function<std::optional<EarlierOrder>(const QString& suggestionID)> earlierOrder;

        // The shared engine client, the live clock, the restock snoozes and the approved purchases of the signed-in
        // account.
        static Dependencies live();
    };

    static constexpr int kSnoozeSeconds = 7 * 24 * 60 * 60;

    explicit MomentPurchaseSheetModel(RestockCard card, Dependencies dependencies = Dependencies::live(),
                                      QObject* parent = nullptr);
    ~MomentPurchaseSheetModel() override;

    const RestockCard& card() const { return m_card; }
    CommercePurchaseSheetModel& sheet() const { return *m_sheet; }
    const std::function<void()>& onClose() const { return m_onClose; }
    void setOnClose(std::function<void()> value) { m_onClose = std::move(value); }
    const std::function<void()>& onHandOff() const { return m_onHandOff; }
    void setOnHandOff(std::function<void()> value) { m_onHandOff = std::move(value); }
    bool handedOff() const { return m_handedOff; }
    void setHandedOff(bool value) { m_handedOff = value; }
    bool didKickRun() const { return m_didKickRun; }
    const Dependencies& dependencies() const { return m_dependencies; }

    // --- Derived values ---
    bool isLoading() const;
    bool isWaitingForUser() const;
    // The Link checkout can be asked for, and what the window draws is what the run's terms buy.
    bool canApproveInLink() const;
    // What the window draws of the purchase its press buys: the prepared purchase as the sheet shows it
    // (ShownPurchase::onSheet); none before one is prepared. The run the window starts by itself holds nothing
    // against it: the press does, with what was drawn then.
    std::optional<ShownPurchase> shownPurchase() const;
    QString productName() const;
    std::optional<double> currentPrice() const;
    std::optional<double> lastPrice() const;
    // The currency of the price shown: the card's until the reply prices it, then the one the purchase sheet shows
    // its purchase in (a last price naming its own keeps it).
    QString currentPriceCurrency() const;
    QString lastPriceCurrency() const;
    // The reply's last order, else one estimated from the card's cycle.
    std::optional<QDateTime> lastOrderDate(const QDateTime& now) const;
    std::optional<QUrl> storeURL() const;
    // The reply's merchant domain once prepared, else the card's.
    QString merchantDomain() const;

    // Starts the Link checkout once the prepare reply allows it, or hands the purchase off when it needs the user.
    void kickRunIfReady();

    void snoozeForAWeek();
    // Stops suggesting the product; nothing is sent without a product key. Closes either way.
    void neverSuggest();
    AnalyticsProperties closeEventProperties() const;
    void close() const;
    void handOff() const;

signals:
    void changed();

private:
    QString replyCurrency() const;

    RestockCard m_card;
    Dependencies m_dependencies;
    std::unique_ptr<CommercePurchaseSheetModel> m_sheet;
    std::function<void()> m_onClose;
    std::function<void()> m_onHandOff;
    bool m_handedOff = false;
    bool m_didKickRun = false;
};

// "$9.50" for USD or no currency, else the code as given, a blank and "9.50".
QString reorderPriceText(const QString& currency, double amount);
// The text without outer blanks and without a leading "[RESTOCK]" and then "[RACK]" tag.
QString stripCardTag(const QString& text);
// "day", "3 days", "week", "3 weeks"; none unless the days are above 0 and finite.
std::optional<QString> reorderIntervalText(double days);
// "You reorder about every 2 weeks · last order Mar 4", else the card's untagged text, else none. The date is
// written in `locale` in the app's effective zone.
std::optional<QString> reorderLine(const RestockCard& card, const std::optional<QDateTime>& lastOrder,
                                   const QLocale& locale = QLocale());
// The store's name in its domain, lower case: "www.Shop.example.com" gives "shop".
QString storeLabel(const QString& domain);

} // namespace orvane
