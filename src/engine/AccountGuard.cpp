#include "engine/AccountGuard.h"

#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"

namespace orvane {

SessionAccount SessionAccount::current()
{
    const auto session = loadSessionSnapshot();
    if (!session)
        return {};
    return {jwtSubject(session->accessToken), session->localSessionID};
}

SessionAccount SessionAccount::withUser(const std::optional<QString>& userID)
{
    SessionAccount account = current();
    account.userID = userID;
    return account;
}

AccountGuard::AccountGuard(Reader read)
    : m_read(read ? std::move(read) : Reader(&SessionAccount::current))
    , m_atSend(m_read())
{
}

AccountGuard AccountGuard::ofUser(std::function<std::optional<QString>()> userID)
{
    return AccountGuard(
        [userID = std::move(userID)] { return SessionAccount::withUser(userID ? userID() : std::nullopt); });
}

bool AccountGuard::holdsFor(const std::optional<QString>& shown) const
{
    return sameAccount(m_atSend.userID, shown) && holds();
}

bool AccountGuard::holds() const
{
    const SessionAccount now = m_read();
    return sameAccount(m_atSend.userID, now.userID) && m_atSend.sessionID == now.sessionID;
}

} // namespace orvane
