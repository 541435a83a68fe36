/*
 * Gathers the page's starting values from the stored settings and the session's account, then
 * seeds a new state with them.
 */
#include "sources/SourcesTabState.h"

#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "session/JwtClaims.h"

namespace orvane {

SourcesTabState::Initial SourcesTabState::Initial::live(const EngineClient& engine)
{
    Initial initial;
    // A setting that was never stored counts as off.
    initial.restockNotificationsEnabled =
        engine.defaults()->boolValue(EngineClient::kRestockNotificationsEnabled).value_or(false);
    initial.askNotificationsEnabled = engine.askNotificationsEnabled();
    // Read once, so the account kept in the texting settings is the one both lookups below used.
    const std::optional<QString> account = currentSessionAccount();
    initial.texting = {account, PurchaseLinkDelivery::isEnabled(account), PurchaseLinkDelivery::handle(account)};
    return initial;
}

SourcesTabState::SourcesTabState(EngineClient& engine, AuthManager& auth, SourceSettingsStore& switches,
                                 const Initial& initial, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_auth(auth)
    , m_switches(switches)
{
    // Written directly, not through `set`: nothing can be connected to `changed()` during
    // construction.
    m_fields.restockNotificationsEnabled = initial.restockNotificationsEnabled;
    m_fields.askNotificationsEnabled = initial.askNotificationsEnabled;
    m_fields.texting = initial.texting;
}

} // namespace orvane
