/*
 * Swaps the controller's shared environment before each test and puts the previous one back
 * afterwards, so tests reach the static snooze functions without touching real settings. The
 * environment's functions read the fixture's members at each call, which lets a test change
 * `account` halfway through.
 */
#pragma once

// The snooze store over in-memory defaults, a session whose token names `account` (signed out when absent or empty)
// and a private bus that counts "orvane.restockSnoozeChanged".

#include "purchases/RestockPanelController.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"

#include "JwtBuilder.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace orvane::testing {

class RestockSnoozeFixture : public ::testing::Test {
protected:
    static inline const QString kUser = QStringLiteral("user-1");
    // Snoozes are kept per account: the key ends in the id that the token carries as its subject.
    static inline const QString kStoreKey = QStringLiteral("restockSnoozedUntil.user-1");

    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    NotificationBus bus;
    QObject observer;
    std::optional<QString> account = kUser;
    int posts = 0;
    RestockPanelController::Environment saved;

    void SetUp() override
    {
        RestockPanelController::Environment env;
        env.defaults = [this] { return defaults; };
        env.loadSession = [this]() -> std::optional<AuthSessionSnapshot> {
            if (!account)
                return std::nullopt;
            // The expiry lies in the year 2096, so the session doesn't run out during a test.
            const QString token = JwtBuilder().sub(*account).exp(4000000000).token();
            return AuthSessionSnapshot{token, QStringLiteral("refresh"), QStringLiteral("local"), QStringLiteral("1")};
        };
        env.notifications = [this]() -> NotificationBus& { return bus; };
        saved = RestockPanelController::exchangeEnvironment(env);
        bus.observe(QStringLiteral("orvane.restockSnoozeChanged"), &observer, [this](const QVariantMap& info) {
            // The notification carries no details; a listener has to load the snoozes again.
            EXPECT_TRUE(info.isEmpty());
            ++posts;
        });
    }

    // The installed functions capture this fixture, so they must be gone before it is.
    void TearDown() override { RestockPanelController::exchangeEnvironment(saved); }

    // A missing key reads as an empty object; use contains() to tell the two apart.
    QJsonObject stored() const { return defaults->dictionaryValue(kStoreKey).value_or(QJsonObject()); }
};

} // namespace orvane::testing
