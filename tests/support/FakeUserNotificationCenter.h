#pragma once

#include "platform/UserNotificationCenter.h"

#include <QList>

#include <memory>
#include <mutex>

namespace orvane {

// Records every notification request. Install it with FakeUserNotificationCenter::Installed.
class FakeUserNotificationCenter final : public UserNotificationCenter {
public:
    void add(const UserNotificationRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
    }

    QList<UserNotificationRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    struct Installed {
        std::shared_ptr<FakeUserNotificationCenter> fake = std::make_shared<FakeUserNotificationCenter>();
        std::shared_ptr<UserNotificationCenter> previous = UserNotificationCenter::setCurrent(fake);
        ~Installed() { UserNotificationCenter::setCurrent(previous); }
    };

private:
    mutable std::mutex m_mutex;
    QList<UserNotificationRequest> m_requests;
};

} // namespace orvane
