#pragma once

#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareResponse.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvane {

// A purchase block whose prepare, selection, option, checkout, agent start and set-up operations only record their
// calls; tests set its state through the block's own setters.
class FakePurchaseBlock : public PurchaseBlockModel {
public:
    struct Checkout {
        bool openInBrowser = false;
        bool openKnownLinks = false;
        QString completionIntent;
        bool executorAvailable = false;
        bool wantGoLink = false;
        std::optional<QString> expectedCandidateID;

        bool operator==(const Checkout&) const = default;
    };

    using PurchaseBlockModel::holdForSignIn;
    using PurchaseBlockModel::PurchaseBlockModel;

    void prepare() override { ++prepares; }
    void refreshSelection() override { ++refreshes; }
    void updateCheckoutOptions(const CommercePrepareResponse& reply) override { updates.append(reply); }
    void startCheckout(bool openInBrowser, bool openKnownLinks, const QString& completionIntent, bool executorAvailable,
                       bool wantGoLink, const std::optional<QString>& expectedCandidateID,
                       std::function<void()> onPreparedForAnotherPick) override
    {
        checkouts.append(
            {openInBrowser, openKnownLinks, completionIntent, executorAvailable, wantGoLink, expectedCandidateID});
        preparedForAnotherPick = std::move(onPreparedForAnotherPick);
    }
    void startExecutor() override { ++executorStarts; }
    void savePurchaseSetupAddress() override { setupActions.append(QStringLiteral("savePurchaseSetupAddress")); }
    void checkChromeAgain() override { setupActions.append(QStringLiteral("checkChromeAgain")); }
    void connectPurchaseSetupLink() override { setupActions.append(QStringLiteral("connectPurchaseSetupLink")); }
    void checkPurchaseSetupAgain() override { setupActions.append(QStringLiteral("checkPurchaseSetupAgain")); }
    void signInAgain() override { ++signIns; }

    int prepares = 0;
    int refreshes = 0;
    QList<CommercePrepareResponse> updates;
    QList<Checkout> checkouts;
    int executorStarts = 0;
    int signIns = 0;
    // The set-up actions called, by name, in order.
    QStringList setupActions;
    // The last checkout's refusal callback: call it as the server's "prepared_for_another_pick" would.
    std::function<void()> preparedForAnotherPick;
};

} // namespace orvane
