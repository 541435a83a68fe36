#pragma once

#include "agent/LinkVerificationPrompt.h"
#include "commerce/CommerceShippingProfile.h"
#include "engine/LinkWalletStatus.h"
#include "graph/SourceHealth.h"
#include "purchases/PurchaseLinkDelivery.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

class AuthManager;
class EngineClient;
class SourceSettingsStore;

// The Sources page's own values, every section's group in one record. Fields without an initial value here are given by
// the page's creator.
struct SourcesTabFields {
    // The page's status.
    bool fullDiskAccess = true; // granted until probed, so the first frame asks for nothing
    QMap<QString, SourceHealth> healthBySource;
    std::optional<QDateTime> lastHealthLoadedAt;
    bool healthUnreachable = false;
    QStringList oldRecords;
    std::optional<QString> tabsHeartbeatStatus;
    // Notifications and texting.
    bool restockNotificationsEnabled = false;
    bool askNotificationsEnabled = true;
    PurchaseLinkDelivery::SettingsState texting;
    QStringList meCardHandles;
    // Checkout details.
    CommerceShippingProfile shippingProfile = [] {
        CommerceShippingProfile profile;
        profile.country = QStringLiteral("US");
        return profile;
    }();
    bool shippingSaved = false;
    bool shippingBusy = false;
    bool shippingLoading = false;
    bool shippingLoadFailed = false;
    QString shippingMessage;
    std::optional<QString> shippingAccount;
    qint64 shippingGeneration = 0;
    // Link wallet.
    std::optional<LinkWalletStatus> linkWalletStatus;
    bool hasLocalLinkGrant = true;
    bool hasLocalLinkDeviceID = false;
    bool linkAuthorizationUncertain = false;
    std::optional<QString> linkWalletError;
    bool linkWalletRequesting = false;
    std::optional<LinkVerificationPrompt> linkWalletPrompt;
    // Shopping agent.
    bool shoppingAgentAvailable = false;
    bool shoppingAgentOn = false;
    bool shoppingAgentBusy = false;
    std::optional<QString> shoppingAgentError;
    bool otpRelayOn = true;
    // Second-hand outreach.
    QString craigslistRegion;
    QString craigslistInferredRegion;
    std::optional<QString> craigslistRegionError;

    bool operator==(const SourcesTabFields&) const = default;
};

// The page's state: the shared engine, account manager and switch store it observes, and its fields. Every write goes
// through `set`, which publishes `changed()` on a real change only. GUI thread only.
class SourcesTabState : public QObject {
    Q_OBJECT
public:
    // The three values the creator reads for the signed-in account.
    struct Initial {
        bool restockNotificationsEnabled = false;
        bool askNotificationsEnabled = true;
        PurchaseLinkDelivery::SettingsState texting;

        // From the stored settings and the session's account.
        static Initial live(const EngineClient& engine);
    };

    SourcesTabState(EngineClient& engine, AuthManager& auth, SourceSettingsStore& switches, const Initial& initial,
                    QObject* parent = nullptr);

    EngineClient& engine() const { return m_engine; }
    AuthManager& auth() const { return m_auth; }
    SourceSettingsStore& switches() const { return m_switches; }
    const SourcesTabFields& fields() const { return m_fields; }

    template <class T, class V>
    void set(T SourcesTabFields::*field, V&& value)
    {
        T& slot = m_fields.*field;
        if (slot == value)
            return;
        slot = std::forward<V>(value);
        emit changed();
    }

signals:
    void changed();

private:
    EngineClient& m_engine;
    AuthManager& m_auth;
    SourceSettingsStore& m_switches;
    SourcesTabFields m_fields;
};

} // namespace orvane
