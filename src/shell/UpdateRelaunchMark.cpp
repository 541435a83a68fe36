/*
 * Answers the updater's callbacks: a relaunch stores the current time in the defaults, while
 * holding or releasing a waiting update is queued onto the event loop of the IdleUpdateInstall
 * object, so the callback returns before that work runs.
 */
#include "shell/UpdateRelaunchMark.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/time/Clock.h"
#include "platform/gui/IdleUpdateInstall.h"
#include "shell/LaunchReason.h"

#include <QMetaObject>
#include <QPointer>

namespace orvane {

UpdateRelaunchMark& UpdateRelaunchMark::shared()
{
    static UpdateRelaunchMark mark(Defaults::standard(), Clock::live(), &IdleUpdateInstall::shared());
    return mark;
}

UpdateRelaunchMark::UpdateRelaunchMark(std::shared_ptr<Defaults> defaults, std::shared_ptr<Clock> clock,
                                       IdleUpdateInstall* idleInstall)
    : m_defaults(std::move(defaults))
    , m_clock(std::move(clock))
    , m_idleInstall(idleInstall)
{
}

void UpdateRelaunchMark::updaterWillRelaunchApplication()
{
    m_defaults->setDouble(QString::fromLatin1(kUpdateRelaunchMarkedAtKey), m_clock->nowSeconds());
}

bool UpdateRelaunchMark::updaterWillInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow)
{
    QPointer<IdleUpdateInstall> target(m_idleInstall);
    // The lambda owns the version string and the callback, since `item` is a reference that need
    // not outlive this call and the queued work runs later.
    QMetaObject::invokeMethod(
        m_idleInstall,
        [target, version = item.displayVersionString, install = std::move(installNow)] {
            if (target)
                target->hold(version, install);
        },
        Qt::QueuedConnection);
    return true;
}

void UpdateRelaunchMark::updaterDidFinishUpdateCycle()
{
    // Reads as null once the install object is destroyed.
    QPointer<IdleUpdateInstall> target(m_idleInstall);
    QMetaObject::invokeMethod(
        m_idleInstall,
        [target] {
            if (target)
                target->release();
        },
        Qt::QueuedConnection);
}

} // namespace orvane
