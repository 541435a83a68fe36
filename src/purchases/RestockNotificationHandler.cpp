/*
 * Routes each notification response by the keys in its user info, then by its action for restock
 * reminders. didReceive first brings the response to the application's thread, and route picks one
 * destination: executor log-in, purchase link, purchases drawer or handleRestock. Destinations are
 * reached through the hooks, so the routing does not depend on the live windows and client. The
 * static helpers work without a handler, and the restock row uses one of them too.
 */
#include "purchases/RestockNotificationHandler.h"

#include "actions/AppActions.h"
#include "checkout/ExecutorNotifications.h"
#include "commerce/CommerceRunStepResponse.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "foundation/queue/HandOff.h"
#include "foundation/strict/TextOrder.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "sheets/MomentPurchaseSheetController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace orvane {

namespace {

// Tells a missing or non-text value (nullopt) from an empty string, which counts as present. route
// relies on that: an empty run id still selects its route.
std::optional<QString> textValue(const QVariantMap& info, const QString& key)
{
    const QVariant value = info.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Only a real boolean counts; the number 1 or the text "true" does not.
bool isTrue(const QVariantMap& info, const QString& key)
{
    const QVariant value = info.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// Returns a copy, so the card stays valid when the client's list changes afterwards.
std::optional<RestockCard> findCard(const EngineClient* client, const QString& suggestionID)
{
    if (!client)
        return std::nullopt;
    const QList<RestockCard>& cards = client->pendingRestockCards();
    const auto it = std::find_if(cards.cbegin(), cards.cend(), [&suggestionID](const RestockCard& card) {
        return strict::textEqual(card.suggestionId, suggestionID);
    });
    if (it == cards.cend())
        return std::nullopt;
    return *it;
}

} // namespace

// The hooks look up the shared objects when they are called, not when they are made, so building
// the handler does not create the client.
RestockNotificationHandler::Hooks RestockNotificationHandler::Hooks::live()
{
    Hooks hooks;
    hooks.client = [] { return &EngineClient::shared(); };
    hooks.showPurchases = [] {
        if (AppActions* delegate = AppActions::shared())
            delegate->showPurchases();
    };
    // Routes run on the GUI thread, where the workspace is asked.
    hooks.executorLogin = [](const UserNotificationResponse& response) {
        openChromeForExecutorLogin(response.actionIdentifier);
    };
    hooks.purchaseLink = [](const UserNotificationResponse& response) {
        handlePurchaseLinkAction(
            response.actionIdentifier,
            textValue(response.userInfo, QLatin1String(PurchaseLinkDelivery::kRunIDKey)).value_or(QString()),
            EngineClient::shared());
    };
    hooks.showReorderWindow = [](const RestockCard& card) { MomentPurchaseSheetController::shared()->show(card); };
    return hooks;
}

RestockNotificationHandler::RestockNotificationHandler(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

std::shared_ptr<RestockNotificationHandler> RestockNotificationHandler::shared()
{
    // Has to be owned by a shared pointer: didReceive uses weak_from_this, which yields an empty
    // pointer for a handler made any other way, and a response from another thread would then be
    // dropped.
    static const std::shared_ptr<RestockNotificationHandler> handler = std::make_shared<RestockNotificationHandler>(
        Hooks::live());
    return handler;
}

void RestockNotificationHandler::handlePurchaseLinkAction(const QString& action, const QString& runID,
                                                          EngineClient& client)
{
    if (action == QLatin1String(kPurchaseLinkNotNow))
        return;
    client.stepCommerceRun(runID, QJsonObject(), [](const std::optional<CommerceRunStepResponse>& reply) {
        PurchaseLinkDelivery::openStepURL(reply);
    });
}

void RestockNotificationHandler::removeRestockCard(const QString& id, QList<RestockCard>& cards)
{
    cards.removeIf([&id](const RestockCard& card) { return strict::textEqual(card.suggestionId, id); });
}

void RestockNotificationHandler::putRestockCardAside(const QString& id, EngineClient& client)
{
    // Filters a copy and sets it back, so the list changes once even if several cards share the
    // id. The id is read again after that change, so callers must not pass a reference into the
    // list or a row that may vanish with it.
    QList<RestockCard> remaining = client.pendingRestockCards();
    removeRestockCard(id, remaining);
    client.setPendingRestockCards(std::move(remaining));
    client.sendRestockDismiss(id);
}

void RestockNotificationHandler::didReceive(const UserNotificationResponse& response)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no thread to hand over to, so the response is routed
    // right here.
    if (!app || QThread::currentThread() == app->thread()) {
        route(response);
        return;
    }
    // The queued call owns a copy of the response but holds the handler only weakly: if the
    // handler is gone by the time it runs, nothing happens.
    QMetaObject::invokeMethod(app, handedOff([weak = weak_from_this(), response] {
                                  if (const auto self = weak.lock())
                                      self->route(response);
                              }),
                              Qt::QueuedConnection);
}

void RestockNotificationHandler::route(const UserNotificationResponse& response)
{
    // The order of the tests matters. A response with both a purchase link run id and ask_card
    // goes to the purchase link alone, and a matched route ends here even when its hook is empty
    // or the action is "Not now".
    const QVariantMap& info = response.userInfo;
    if (textValue(info, QStringLiteral("executor_login_run_id"))) {
        if (m_hooks.executorLogin)
            m_hooks.executorLogin(response);
        return;
    }
    if (textValue(info, QStringLiteral("purchase_link_run_id"))) {
        if (response.actionIdentifier != QLatin1String(kPurchaseLinkNotNow) && m_hooks.purchaseLink)
            m_hooks.purchaseLink(response);
        return;
    }
    if (isTrue(info, QStringLiteral("ask_card"))) {
        if (m_hooks.showPurchases)
            m_hooks.showPurchases();
        return;
    }
    handleRestock(response);
}

void RestockNotificationHandler::handleRestock(const UserNotificationResponse& response)
{
    const QVariantMap& info = response.userInfo;
    const std::optional<QString> suggestionID = textValue(info, QStringLiteral("restock_suggestion_id"));
    EngineClient* client = m_hooks.client ? m_hooks.client() : nullptr;

    // The two button actions are tested before the digest flag, so "Not now" on a digest opens
    // nothing. It needs both an id and a client, while muting needs only the client and passes
    // empty text for a missing key or name.
    if (response.actionIdentifier == QLatin1String(kRestockNotNow)) {
        if (!suggestionID || !client)
            return;
        putRestockCardAside(*suggestionID, *client);
        return;
    }
    if (response.actionIdentifier == QLatin1String(kRestockMute)) {
        if (client)
            client->muteRestock(textValue(info, QStringLiteral("restock_product_key")).value_or(QString()),
                                textValue(info, QStringLiteral("restock_product_name")).value_or(QString()));
        return;
    }
    // A tap or any other action opens what the notification announced.
    if (isTrue(info, QStringLiteral("restock_digest"))) {
        if (m_hooks.showPurchases)
            m_hooks.showPurchases();
        return;
    }
    if (suggestionID)
        openRestockCard(*suggestionID);
}

void RestockNotificationHandler::openRestockCard(const QString& suggestionID)
{
    EngineClient* client = m_hooks.client ? m_hooks.client() : nullptr;
    // A card already in the list opens at once, without a poll.
    if (const auto card = findCard(client, suggestionID)) {
        if (m_hooks.showReorderWindow)
            m_hooks.showReorderWindow(*card);
        return;
    }
    if (!client)
        return;
    // The card may be newer than the list: one full poll, then one more look, and the drawer when it is still
    // missing.
    // A poll answered for another account opens nothing of this one's reminder.
    client->pollCards([hooks = m_hooks, owner = QPointer<EngineClient>(client), suggestionID, guard = AccountGuard()] {
        // The callback uses its own copies of the hooks and the id and a guarded client pointer,
        // so it does not need the handler to be alive. The guard was made when the poll started
        // and is checked before anything opens.
        if (!guard.holds())
            return;
        if (const auto card = findCard(owner.data(), suggestionID)) {
            if (hooks.showReorderWindow)
                hooks.showReorderWindow(*card);
        } else if (hooks.showPurchases) {
            hooks.showPurchases();
        }
    });
}

} // namespace orvane
