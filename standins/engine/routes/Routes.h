#pragma once

#include <QJsonObject>
#include <QString>

namespace orvane::engine {

class EngineService;

// The feature under which the app connects the account's Link wallet on one computer, and its pending-list entry as
// a connection attempt announces it.
inline const QString kLinkWalletConnectFeature = QStringLiteral("commerce_link_wallet_connect_v1");
QJsonObject linkConnectFeatureRecord();

// The engine's route table: each group adds its routes to the service.
void registerRoutes(EngineService& service);

void registerSystemRoutes(EngineService& service);
void registerSignInRoutes(EngineService& service);
void registerSourceRoutes(EngineService& service);
void registerNetworkScoreRoutes(EngineService& service);
void registerOutreachRoutes(EngineService& service);
void registerCardRoutes(EngineService& service);
void registerSettingsRoutes(EngineService& service);
// Also adds the intent routes the runs start from (registerCommerceIntentRoutes).
void registerCommerceRunRoutes(EngineService& service);
void registerCommerceIntentRoutes(EngineService& service);
void registerUntoldRunRoutes(EngineService& service);
void registerLinkWalletRoutes(EngineService& service);
void registerAccountRoutes(EngineService& service);
void registerGmailRoutes(EngineService& service);
void registerRelationshipRoutes(EngineService& service);
void registerPeopleRoutes(EngineService& service);
void registerFeatureRoutes(EngineService& service);
void registerFeedbackRoutes(EngineService& service);
void registerGraphSetupRoutes(EngineService& service);
void registerConsentRoutes(EngineService& service);
void registerPersonContextRoutes(EngineService& service);
void registerLinkSpendRoutes(EngineService& service);
void registerBeliefRoutes(EngineService& service);
void registerExpertiseRoutes(EngineService& service);
// Link's own web pages, on the engine's second listener.
void registerLinkPageRoutes(EngineService& service);

} // namespace orvane::engine
