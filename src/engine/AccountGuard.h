#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace orvane {

// Who is signed in: the session's user id and its local session id, both absent when signed out.
struct SessionAccount {
    std::optional<QString> userID;
    std::optional<QString> sessionID;

    bool operator==(const SessionAccount&) const = default;

    // The stored session's account.
    static SessionAccount current();
    // `userID` as a model's own account source names it, in the stored session.
    static SessionAccount withUser(const std::optional<QString>& userID);
};

// Taken as a per-account load is sent, asked as its reply is applied: the reply may change what is on screen only
// while the account it was asked for is still the signed-in one. A reply for another account changes nothing.
class AccountGuard {
public:
    using Reader = std::function<SessionAccount()>;

    // The account `read` gives now (the stored session's when `read` is empty).
    explicit AccountGuard(Reader read = {});
    // Over a model's own account source: `userID` names the user, in the stored session.
    static AccountGuard ofUser(std::function<std::optional<QString>()> userID);

    bool holds() const;
    // `holds()`, and the account it was taken for is `shown`, the one a model's rows are for.
    bool holdsFor(const std::optional<QString>& shown) const;
    const SessionAccount& account() const { return m_atSend; }

private:
    Reader m_read;
    SessionAccount m_atSend;
};

} // namespace orvane
