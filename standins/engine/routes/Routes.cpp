/*
 * Calls the register function of each route family in turn on the one service passed in, so that
 * their handlers end up reachable through it.
 */
#include "routes/Routes.h"

namespace orvane::engine {

void registerRoutes(EngineService& service)
{
    // A new family needs its call in this list; defining its register function alone adds no
    // routes.
    registerSystemRoutes(service);
    registerSignInRoutes(service);
    registerSourceRoutes(service);
    registerNetworkScoreRoutes(service);
    registerOutreachRoutes(service);
    registerCardRoutes(service);
    registerSettingsRoutes(service);
    registerCommerceRunRoutes(service);
    registerUntoldRunRoutes(service);
    registerLinkWalletRoutes(service);
    registerAccountRoutes(service);
    registerGmailRoutes(service);
    registerRelationshipRoutes(service);
    registerPeopleRoutes(service);
    registerFeatureRoutes(service);
    registerFeedbackRoutes(service);
    registerGraphSetupRoutes(service);
    registerConsentRoutes(service);
    registerPersonContextRoutes(service);
    registerLinkSpendRoutes(service);
    registerBeliefRoutes(service);
    registerExpertiseRoutes(service);
    registerLinkPageRoutes(service);
}

} // namespace orvane::engine
