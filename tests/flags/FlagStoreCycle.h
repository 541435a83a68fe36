#pragma once

#include "flags/FlagStore.h"
#include "foundation/notify/NotificationBus.h"
#include "session/AuthSessionStore.h"

#include "FakeFlagSender.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {

// A flag store on a fake sender and its own notification bus, signed in as "user-1".
template <class Store>
class FlagStoreCycle : public ::testing::Test {
protected:
    NotificationBus bus;
    FakeFlagSender sender;
    std::unique_ptr<Store> store;
    std::unique_ptr<QSignalSpy> changes;

    void SetUp() override
    {
        sender.setAccount(QString("user-1"));
        store = std::make_unique<Store>(sender.send(), sender.accountReader(), bus);
        changes = std::make_unique<QSignalSpy>(store.get(), &FlagStore::changed);
    }

    // Runs the work queued for a later turn of the GUI thread.
    static void runLaterTurns() { QCoreApplication::sendPostedEvents(); }

    // Answers send `index` and lets the answer arrive.
    void answer(qsizetype index, FlagOutcome outcome)
    {
        sender.complete(index, outcome);
        runLaterTurns();
    }

    // Posts the auth-state notification; the stores act on it in a later turn.
    void signInAs(const std::optional<QString>& account)
    {
        sender.setAccount(account);
        bus.post(QString::fromLatin1(kAuthStateChangedNotification), {{"authenticated", account.has_value()}});
    }
};

} // namespace orvane
