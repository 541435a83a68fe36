#pragma once

// The signed-in account as a section reads it, changed by the test: hand `currentAccount()` to a
// model's Deps in place of currentSessionAccount().

#include <QString>

#include <functional>
#include <optional>

namespace orvane::testing {

struct FakeSession {
    std::optional<QString> userID;

    void signIn(const QString& id) { userID = id; }
    void signOut() { userID.reset(); }

    std::function<std::optional<QString>()> currentAccount()
    {
        return [this] { return userID; };
    }
};

} // namespace orvane::testing
