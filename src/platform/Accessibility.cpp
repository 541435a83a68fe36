#include "platform/Accessibility.h"

#include "platform/Replaceable.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orvane {

namespace {

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kReducedMotionKey = QStringLiteral("reduced-motion");
const QString kGnomeInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimationsKey = QStringLiteral("enable-animations");

// The portal wraps the value in one more variant than it declares.
QVariant unwrapped(QVariant v)
{
    while (v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

Replaceable<Accessibility>& installedAccessibility()
{
    static Replaceable<Accessibility> accessibility(&Accessibility::live);
    return accessibility;
}

} // namespace

std::shared_ptr<Accessibility> Accessibility::live()
{
    // Never deleted: the bus connection it listens on may be gone by the time statics are destroyed.
    static const std::shared_ptr<Accessibility> desktop(new PortalAccessibility(), [](Accessibility*) {});
    return desktop;
}

std::shared_ptr<Accessibility> Accessibility::current()
{
    return installedAccessibility().get();
}

std::shared_ptr<Accessibility> Accessibility::setCurrent(std::shared_ptr<Accessibility> accessibility)
{
    return installedAccessibility().replace(std::move(accessibility));
}

PortalAccessibility::PortalAccessibility(QDBusConnection bus, const QString& service, QObject* parent)
    : Accessibility(parent)
{
    if (!QCoreApplication::instance() || !bus.isConnected())
        return;
    // The slot's parameter types are looked up by name: QDBusVariant must be registered first.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(service, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    const std::pair<QString, QString> keys[] = {{kAppearanceNamespace, kReducedMotionKey},
                                                {kGnomeInterfaceNamespace, kEnableAnimationsKey}};
    for (const auto& [ns, key] : keys) {
        QDBusMessage msg = QDBusMessage::createMethodCall(service, kPortalPath, kPortalSettings,
                                                          QStringLiteral("Read"));
        msg << ns << key;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, ns, key](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *w;
            if (reply.isError())
                return; // no portal, or a desktop without this key: motion stays as it is
            onSettingChanged(ns, key, reply.value());
        });
    }
}

void PortalAccessibility::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    const bool before = reduceMotion();
    const QVariant v = unwrapped(value.variant());
    if (ns == kAppearanceNamespace && key == kReducedMotionKey)
        m_reducedMotion = v.toUInt() == 1; // 0: no preference; unknown values count as none
    else if (ns == kGnomeInterfaceNamespace && key == kEnableAnimationsKey)
        m_animationsOff = v.userType() == QMetaType::Bool && !v.toBool();
    else
        return;
    if (reduceMotion() != before)
        emit reduceMotionChanged(reduceMotion());
}

} // namespace orvane

// Its meta-object code goes into this file's batch, not the folder's shared one, which the native host links.
#include "moc_Accessibility.cpp"
