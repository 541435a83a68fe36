#pragma once

// A connected, signed-in client whose requests wait on a fake network, with the purchase windows replaced by
// recording fakes: what the drawer's card rows act on.

#include "engine/EngineClient.h"
#include "session/HookedClientFixture.h"

#include "FakePipeline.h"
#include "FakePurchaseWindows.h"

#include <QDateTime>
#include <QMenu>
#include <QStringList>
#include <QTimeZone>

#include <memory>

namespace orvane::testing {

inline const QDateTime kRowNow(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
inline constexpr qint64 kMinuteMs = 60'000;

// A menu's entries as they read, "—" for a divider.
inline QStringList menuTitles(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    return titles;
}

// Triggers the entry titled `title`; false when the menu has none.
inline bool triggerEntry(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            action->trigger();
            return true;
        }
    }
    return false;
}

class DrawerRowFixture : public HookedClientFixture {
protected:
    std::unique_ptr<FakePipeline> net;
    FakePurchaseWindows::Installed windows;

    void SetUp() override
    {
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);
        client->checkHealth();
        ASSERT_TRUE(net->answer("GET", "/health", 200, QJsonObject{{"status", "ok"}}));
        FakePipeline::settle();
        ASSERT_TRUE(client->isConnected());
        ASSERT_TRUE(client->isAuthenticated());
    }

    // "METHOD target" of every card, interaction and commerce request so far (the health check's are left out).
    QStringList sent() const
    {
        QStringList out;
        for (const FakePipeline::Call& call : net->calls()) {
            const QString& t = call.target;
            if (t.startsWith(QLatin1String("/api/v1/dismiss/")) || t == QLatin1String("/interaction")
                || t.startsWith(QLatin1String("/api/v1/commerce/")))
                out.append(QString::fromLatin1(call.method) + u' ' + t);
        }
        return out;
    }
};

} // namespace orvane::testing
