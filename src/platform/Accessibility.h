#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <memory>

namespace orvane {

// The desktop's accessibility settings that the app follows. One instance for the whole app (current()), made
// and used on the GUI thread.
class Accessibility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the user asked for less motion: animations jump to their end.
    virtual bool reduceMotion() const = 0;

    // The desktop's own settings (PortalAccessibility on the session bus).
    static std::shared_ptr<Accessibility> live();
    // The process-wide settings: the live ones unless replaced.
    static std::shared_ptr<Accessibility> current();
    // Replaces them (tests install a fake); returns the previous ones. Null restores the live ones.
    static std::shared_ptr<Accessibility> setCurrent(std::shared_ptr<Accessibility> accessibility);

signals:
    void reduceMotionChanged(bool reduceMotion);
};

// Reads the settings portal ("org.freedesktop.portal.Settings") once and follows its changes: motion is
// reduced when "org.freedesktop.appearance" "reduced-motion" is 1 or GNOME's "enable-animations" is off.
// Without a portal, or without either key, motion is not reduced.
class PortalAccessibility final : public Accessibility {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";

    explicit PortalAccessibility(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 const QString& service = QLatin1String(kService), QObject* parent = nullptr);

    bool reduceMotion() const override { return m_reducedMotion || m_animationsOff; }

private slots:
    // A slot by name: QDBusConnection::connect of Qt 6.4 takes no member pointer.
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    bool m_reducedMotion = false;
    bool m_animationsOff = false;
};

} // namespace orvane
