#pragma once

// Records every post of the named notifications on a bus, in order, with its user info.

#include "foundation/notify/NotificationBus.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace orvane::testing {

class NotificationSpy {
public:
    NotificationSpy(NotificationBus& bus, const QStringList& names)
    {
        for (const QString& name : names)
            bus.observe(name, &m_context, [this, name](const QVariantMap& info) { m_posts.append({name, info}); });
    }

    const QList<std::pair<QString, QVariantMap>>& posts() const { return m_posts; }
    int count(const QString& name) const
    {
        int n = 0;
        for (const auto& post : m_posts)
            n += post.first == name ? 1 : 0;
        return n;
    }
    void clear() { m_posts.clear(); }

private:
    QObject m_context;
    QList<std::pair<QString, QVariantMap>> m_posts;
};

} // namespace orvane::testing
