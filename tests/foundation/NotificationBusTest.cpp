/*
 * Checks a bus that calls observers by notification name, synchronously inside post and in the
 * order they were added. An observation ends by its id, by its context on request, or when the
 * context object is destroyed, and all of this may happen in the middle of a post.
 */
#include "foundation/notify/NotificationBus.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace orvane;

namespace {

TEST(NotificationBusTest, ObserverReceivesUserInfoOfItsNameOnly)
{
    NotificationBus bus;
    QObject context;
    QVariantMap received;
    int calls = 0;
    const quint64 id = bus.observe(QStringLiteral("SessionChanged"), &context, [&](const QVariantMap& info) {
        received = info;
        ++calls;
    });
    bus.post(QStringLiteral("Other"), {{QStringLiteral("x"), 1}});
    bus.post(QStringLiteral("SessionChanged"), {{QStringLiteral("userId"), QStringLiteral("u-1")}});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received.value(QStringLiteral("userId")).toString(), QStringLiteral("u-1"));

    bus.removeObserver(id);
    // Posted without any user info, which is allowed. The count staying at 1 shows the removal by
    // id worked.
    bus.post(QStringLiteral("SessionChanged"));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationBusTest, ObserverGoesWithItsContext)
{
    NotificationBus bus;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    bus.observe(QStringLiteral("Ping"), context.get(), [&](const QVariantMap&) { ++calls; });
    QObject other;
    bus.observe(QStringLiteral("Ping"), &other, [&](const QVariantMap&) { ++calls; });
    // The two observers leave in different ways: this one on request while its context lives on,
    // the other because its context is destroyed.
    bus.removeObservers(&other);
    context.reset();
    bus.post(QStringLiteral("Ping"));
    EXPECT_EQ(calls, 0);
}

TEST(NotificationBusTest, ObserversMayRemoveThemselvesAndOthersDuringAPost)
{
    NotificationBus bus;
    QStringList calls;
    QObject selfContext;
    auto victimContext = std::make_unique<QObject>();
    // Declared before observe is called, because the callback captures it by reference and the id
    // is known only once observe returns.
    quint64 selfId = 0;
    selfId = bus.observe(QStringLiteral("Ping"), &selfContext, [&](const QVariantMap&) {
        calls.append(QStringLiteral("self"));
        bus.removeObserver(selfId);
        // The victim is next in line in the running post, and must not be called once its context
        // is gone.
        victimContext.reset();
        bus.observe(QStringLiteral("Ping"), &selfContext,
                    [&](const QVariantMap&) { calls.append(QStringLiteral("added")); });
    });
    bus.observe(QStringLiteral("Ping"), victimContext.get(),
                [&](const QVariantMap&) { calls.append(QStringLiteral("victim")); });
    QObject bystander;
    bus.observe(QStringLiteral("Ping"), &bystander,
                [&](const QVariantMap&) { calls.append(QStringLiteral("bystander")); });

    bus.post(QStringLiteral("Ping"));
    // The observer added during the post is not called in that same post; it has to wait for the
    // next one.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("self"), QStringLiteral("bystander")}));
    bus.post(QStringLiteral("Ping"));
    // In the second post the new observer comes after the bystander, since it was added later.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("self"), QStringLiteral("bystander"), QStringLiteral("bystander"),
                                  QStringLiteral("added")}));
}

} // namespace
