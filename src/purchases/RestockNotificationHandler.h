#pragma once

#include "commerce/CommerceCards.h"
#include "platform/UserNotificationCenter.h"

#include <functional>
#include <memory>

namespace orvane {

class EngineClient;

// The application's one notification delegate: every response to its notifications arrives here and is routed by
// its user info, first match wins.
class RestockNotificationHandler final : public UserNotificationCenterDelegate,
                                         public std::enable_shared_from_this<RestockNotificationHandler> {
public:
    // Where the routes lead. An empty slot does nothing.
    struct Hooks {
        // The client whose cards the restock responses act on.
        std::function<EngineClient*()> client;
        // The purchases drawer.
        std::function<void()> showPurchases;
        // The reorder window of one restock card.
        std::function<void(const RestockCard&)> showReorderWindow;
        // A response to an executor log-in notification.
        std::function<void(const UserNotificationResponse&)> executorLogin;
        // A response to a purchase-link notification other than "Not now"; live: handlePurchaseLinkAction.
        std::function<void(const UserNotificationResponse&)> purchaseLink;

        static Hooks live();
    };

    static constexpr const char* kRestockNotNow = "RESTOCK_NOT_NOW";
    static constexpr const char* kRestockMute = "RESTOCK_MUTE";
    static constexpr const char* kPurchaseLinkNotNow = "PURCHASE_LINK_NOT_NOW";

    explicit RestockNotificationHandler(Hooks hooks);

    // Made on first use with the live hooks; lives as long as the application.
    static std::shared_ptr<RestockNotificationHandler> shared();

    // Handled on the GUI thread; from another thread it is handed over there (a handler held by a shared pointer, as
    // the centre holds its delegate).
    void didReceive(const UserNotificationResponse& response) override;

    // "Not now" does nothing; any other action steps the run with an empty body and opens the reply's link.
    static void handlePurchaseLinkAction(const QString& action, const QString& runID, EngineClient& client);
    // Removes every card with that suggestion id, keeping the order of the rest.
    static void removeRestockCard(const QString& id, QList<RestockCard>& cards);
    // "Not now" on a restock card: every card with that id leaves the client's list in one change, then the server
    // is told; its answer is ignored.
    static void putRestockCardAside(const QString& id, EngineClient& client);

private:
    void route(const UserNotificationResponse& response);
    void handleRestock(const UserNotificationResponse& response);
    void openRestockCard(const QString& suggestionID);

    Hooks m_hooks;
};

} // namespace orvane
