/*
 * Decides which of four appearances the app shows and applies it. The user's stored choice arrives
 * through applyAppAppearance(), the desktop's dark and contrast settings through the portal's
 * signal; both end in AppearanceController::update(), which resolves them together. Only when the
 * result differs, or on the first pass, does it set the palettes, repaint the widgets and emit
 * `changed()`. The application object should exist before the first shared() call, since the
 * portal is contacted only in its constructor.
 */
#include "uikit/AppAppearance.h"

#include "foundation/defaults/Defaults.h"
#include "uikit/OVFonts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QToolTip>
#include <QWidget>

namespace orvane {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");

// The portal wraps the value in one more variant than it declares.
uint portalUint(QVariant v)
{
    // Unwraps however many layers there are, so a value wrapped once or twice reads the same. A
    // value that isn't a number becomes 0, which means no preference.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v.toUInt();
}

} // namespace

QString rawValue(AppAppearance appearance)
{
    switch (appearance) {
    case AppAppearance::light:
        return QStringLiteral("light");
    case AppAppearance::dark:
        return QStringLiteral("dark");
    case AppAppearance::system:
        break;
    }
    return QStringLiteral("system");
}

// The match is exact and case-sensitive: "dark" is found, "Dark" gives none.
std::optional<AppAppearance> appAppearanceFromRawValue(const QString& text)
{
    for (AppAppearance a : allAppAppearances()) {
        if (rawValue(a) == text)
            return a;
    }
    return std::nullopt;
}

const QList<AppAppearance>& allAppAppearances()
{
    static const QList<AppAppearance> all{AppAppearance::system, AppAppearance::light, AppAppearance::dark};
    return all;
}

// A missing entry and an unknown text both mean following the desktop; the stored text is left as
// it is.
AppAppearance storedAppAppearance(const Defaults& defaults)
{
    const auto text = defaults.stringValue(QString::fromLatin1(kAppearanceDefaultsKey));
    if (!text)
        return AppAppearance::system;
    return appAppearanceFromRawValue(*text).value_or(AppAppearance::system);
}

void applyAppAppearance(const Defaults& defaults)
{
    AppearanceController::shared().setChoice(storedAppAppearance(defaults));
}

// The choice overrides only the desktop's darkness, never its contrast: light chosen on a dark,
// high-contrast desktop gives highContrastLight.
Appearance resolveAppearance(AppAppearance choice, bool systemDark, bool systemHighContrast)
{
    bool dark = systemDark;
    if (choice == AppAppearance::light)
        dark = false;
    else if (choice == AppAppearance::dark)
        dark = true;
    if (systemHighContrast)
        return dark ? Appearance::highContrastDark : Appearance::highContrastLight;
    return dark ? Appearance::dark : Appearance::light;
}

QPalette qtPalette(Appearance a)
{
    QPalette p;
    // Sets the role for all colour groups at once, so the disabled colours must come after these
    // calls or they would be overwritten.
    const auto set = [&](QPalette::ColorRole role, const OVColor& c) { p.setColor(QPalette::All, role, c.resolve(a)); };
    set(QPalette::Window, OVPalette::paper());
    set(QPalette::WindowText, OVPalette::ink());
    set(QPalette::Base, OVPalette::field());
    set(QPalette::AlternateBase, OVPalette::panel());
    set(QPalette::Text, OVPalette::ink());
    set(QPalette::Button, OVPalette::panel());
    set(QPalette::ButtonText, OVPalette::ink());
    set(QPalette::BrightText, OVPalette::white());
    set(QPalette::ToolTipBase, OVPalette::tile());
    set(QPalette::ToolTipText, OVPalette::ink());
    set(QPalette::PlaceholderText, OVPalette::inkFaint());
    set(QPalette::Highlight, OVPalette::accent());
    set(QPalette::HighlightedText, OVPalette::white());
    set(QPalette::Link, OVPalette::accent());
    set(QPalette::LinkVisited, OVPalette::accent());
    set(QPalette::Light, OVPalette::field());
    set(QPalette::Midlight, OVPalette::tile());
    set(QPalette::Mid, OVPalette::rule());
    set(QPalette::Dark, OVPalette::ruleStrong());
    set(QPalette::Shadow, OVPalette::canvasShadow());
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, OVPalette::inkFaint().resolve(a));
    return p;
}

AppearanceController& AppearanceController::shared()
{
    // Never deleted, so it is not torn down among the static objects at exit, when the application
    // object may already be gone.
    static AppearanceController* controller = new AppearanceController();
    return *controller;
}

AppearanceController::AppearanceController()
{
    // Connecting after construction loses nothing: the portal's answers arrive through the event
    // loop, not inside its constructor.
    auto* portal = new DesktopAppearancePortal(this);
    connect(portal, &DesktopAppearancePortal::changed, this, &AppearanceController::setSystemState);
}

void AppearanceController::setChoice(AppAppearance choice)
{
    m_choice = choice;
    update();
}

void AppearanceController::setSystemState(bool dark, bool highContrast)
{
    // Compared before the members are overwritten. `systemStateChanged()` can fire without
    // `changed()`: with light chosen, a desktop turning dark alters the system state but not the
    // effective appearance.
    const bool differs = dark != m_systemDark || highContrast != m_systemHighContrast;
    m_systemDark = dark;
    m_systemHighContrast = highContrast;
    update();
    if (differs)
        emit systemStateChanged();
}

void AppearanceController::update()
{
    const Appearance next = resolveAppearance(m_choice, m_systemDark, m_systemHighContrast);
    // Without `m_applied`, a first result equal to the initial `m_effective` would be taken for no
    // change and the palettes would never be set.
    const bool changedNow = next != m_effective || !m_applied;
    m_effective = next;
    m_applied = true;
    // Set before the palettes and the signal, so code that reacts to either already reads the new
    // appearance.
    setCurrentAppearance(next);
    if (!changedNow)
        return;
    // A program without a QApplication has no widgets or palette to update, but still gets the
    // signal.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setPalette(qtPalette(next));
        // Tool tips keep a palette and font of their own, the desktop's unless set.
        QToolTip::setPalette(qtPalette(next));
        QToolTip::setFont(OVFonts::sans(12));
        // Custom-painted views read the palette on every paint: a repaint is all they need.
        const auto widgets = QApplication::allWidgets();
        for (QWidget* w : widgets)
            w->update();
    }
    emit changed();
}

// Without an application object an unconnected bus is passed on, and the other constructor returns
// early on it.
DesktopAppearancePortal::DesktopAppearancePortal(QObject* parent)
    : DesktopAppearancePortal(QCoreApplication::instance() ? QDBusConnection::sessionBus() : QDBusConnection(QString()),
                              parent)
{
}

DesktopAppearancePortal::DesktopAppearancePortal(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    if (!QCoreApplication::instance() || !bus.isConnected())
        return;
    // The slot's parameter types are looked up by name: QDBusVariant must be registered first.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the first read, so a change made between the two is not missed.
    bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    for (const QString& key : {QStringLiteral("color-scheme"), QStringLiteral("contrast")}) {
        QDBusMessage msg = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                          QStringLiteral("Read"));
        msg << kAppearanceNamespace << key;
        // Asynchronous, so a slow or absent portal doesn't hold up the caller; after 2000 ms the
        // call ends as an error.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *w;
            if (reply.isError())
                return; // no portal: nothing to follow
            // The first values take the same path as later changes. The two replies arrive
            // separately, so `changed` may be emitted once for each.
            onSettingChanged(kAppearanceNamespace, key, reply.value());
        });
    }
}

void DesktopAppearancePortal::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    // The portal reports changes of every settings namespace through this one signal.
    if (ns != kAppearanceNamespace)
        return;
    const uint v = portalUint(value.variant());
    if (key == u"color-scheme")
        m_dark = v == 1; // 1: prefer dark, 2: prefer light, 0: no preference
    else if (key == u"contrast")
        m_highContrast = v == 1;
    else
        return;
    // Emitted even when the value is the same as before; setSystemState() does the comparing.
    emit changed(m_dark, m_highContrast);
}

} // namespace orvane
