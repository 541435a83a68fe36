/*
 * Builds the page's preference controls and keeps them in step with the stored defaults and the
 * app delegate. The appearance pill and ambient switch only write to Defaults; its change signal
 * leads to storedValueChanged(), which reads the value back, updates the control and, for a new
 * appearance, applies it to the app. A change made elsewhere through the same Defaults object
 * therefore takes the same path. Launch at login is not stored here: the delegate is asked to
 * toggle, and showLaunchAtLogin() copies its state to the switch.
 */
#include "settings/SettingsBehaviorPage.h"

#include "actions/AppActions.h"
#include "canvas/field/FieldMotion.h"
#include "foundation/defaults/Defaults.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsPageScaffold.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsTimeZoneCard.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"
#include "uikit/SegmentedPill.h"

#include <QVBoxLayout>

namespace orvane {

namespace {

// Kept as QString because the keys are used both for writing and for comparing with the key that
// Defaults::changed carries.
const QString kAppearanceKey = QString::fromLatin1(kAppearanceDefaultsKey);
const QString kAmbientKey = QString::fromLatin1(kAmbientMotionDefaultsKey);

// The titles are matched to appearances by position, so their order must be that of
// allAppAppearances().
QStringList appearanceTitles()
{
    return {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")};
}

int appearanceIndex(AppAppearance appearance)
{
    // indexOf gives -1 for an appearance that is not in the list.
    return int(allAppAppearances().indexOf(appearance));
}

} // namespace

QString SettingsBehaviorPage::appearanceDetail(AppAppearance appearance)
{
    // Without a default branch, compilers can warn when a new enumerator is not handled. The
    // system case leaves the switch for the shared return below.
    switch (appearance) {
    case AppAppearance::light:
        return QStringLiteral("Always light, whatever your desktop uses.");
    case AppAppearance::dark:
        return QStringLiteral("Always dark, whatever your desktop uses.");
    case AppAppearance::system:
        break;
    }
    return QStringLiteral("System follows your desktop.");
}

SettingsBehaviorPage::SettingsBehaviorPage(AppActions* appDelegate, TimeZoneSettingsClient timeZoneClient,
                                           std::optional<UserTimezoneSettings> timeZoneInitial, QWidget* parent)
    : SettingsBehaviorPage(appDelegate, new SettingsTimeZoneCard(std::move(timeZoneClient), std::move(timeZoneInitial)),
                           parent)
{
}

SettingsBehaviorPage::SettingsBehaviorPage(AppActions* appDelegate, TimeZoneCardModel::Deps timeZone,
                                           std::optional<UserTimezoneSettings> timeZoneInitial, NotificationBus* bus,
                                           QWidget* parent)
    : SettingsBehaviorPage(appDelegate, new SettingsTimeZoneCard(std::move(timeZone), std::move(timeZoneInitial), bus),
                           parent)
{
}

// Both public constructors end here with a ready time-zone card. m_defaults is declared before
// m_appearanceShown and so is set first, which the read of the stored appearance relies on.
SettingsBehaviorPage::SettingsBehaviorPage(AppActions* appDelegate, SettingsTimeZoneCard* timeZone, QWidget* parent)
    : QWidget(parent)
    , m_appDelegate(appDelegate)
    , m_defaults(Defaults::standard())
    , m_appearanceShown(storedAppAppearance(*m_defaults))
    , m_timeZone(timeZone)
{
    setObjectName(QStringLiteral("orvane.settings.behavior"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new SettingsPageScaffold(QStringLiteral("Behavior"), this);
    layout->addWidget(m_scaffold);

    m_preferences = new SettingsCard(std::nullopt);
    m_preferences->setObjectName(QStringLiteral("behaviorPreferences"));

    m_appearance = new SegmentedPill(appearanceTitles(), appearanceIndex(m_appearanceShown));
    m_appearance->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The pill's index is mapped back through the same list that gave its initial selection; an
    // index outside it stores nothing. Caption and app appearance are left to
    // storedValueChanged().
    connect(m_appearance, &SegmentedPill::selectionChanged, this, [this](int index) {
        const QList<AppAppearance>& cases = allAppAppearances();
        if (index >= 0 && index < cases.size())
            m_defaults->setString(kAppearanceKey, rawValue(cases.at(index)));
    });
    m_appearanceRow = new OVSettingRow(QStringLiteral("Appearance"), appearanceDetail(m_appearanceShown), m_appearance);
    m_preferences->addContent(m_appearanceRow);
    m_preferences->addContent(new HairlineDivider(OVPalette::rule()));

    m_ambient = new SettingsSwitch(ambientMotionSetting(*m_defaults));
    // clicked comes from user action and not from setChecked(), so the update in
    // storedValueChanged() does not write the value back.
    connect(m_ambient, &QAbstractButton::clicked, this, [this](bool on) { m_defaults->setBool(kAmbientKey, on); });
    m_preferences->addContent(new OVSettingRow(
        QStringLiteral("Ambient graph motion"),
        QStringLiteral("The canvas floats gently. Reduced motion in the desktop's settings also stills it."),
        m_ambient));
    m_preferences->addContent(new HairlineDivider(OVPalette::rule()));

    m_launch = new SettingsSwitch(false);
    // The switch offers a position; the delegate toggles the login item and publishes the outcome.
    connect(m_launch, &QAbstractButton::clicked, this, [this] {
        if (m_appDelegate)
            m_appDelegate->toggleLaunchAtLogin();
        // The click may already have moved the switch, so its position is read again from the
        // delegate. If the toggle had no effect, the switch returns to the true state.
        showLaunchAtLogin();
    });
    if (m_appDelegate)
        connect(m_appDelegate, &AppActions::launchAtLoginChanged, this, &SettingsBehaviorPage::showLaunchAtLogin);
    m_preferences->addContent(
        new OVSettingRow(QStringLiteral("Launch at Login"), QStringLiteral("Start Nembry when you log in."), m_launch));
    // The switch was created off; this gives it the delegate's present state before the page is
    // first shown.
    showLaunchAtLogin();
    m_scaffold->addContent(m_preferences);

    m_scaffold->addContent(m_timeZone);

    connect(m_defaults.get(), &Defaults::changed, this, &SettingsBehaviorPage::storedValueChanged);
}

void SettingsBehaviorPage::storedValueChanged(const QString& key)
{
    if (key == kAmbientKey) {
        m_ambient->setChecked(ambientMotionSetting(*m_defaults));
        return;
    }
    if (key != kAppearanceKey)
        return;
    const AppAppearance stored = storedAppAppearance(*m_defaults);
    // The pill and caption follow the stored value even when it is unchanged, which also corrects
    // a control that has drifted from it.
    m_appearance->setSelection(appearanceIndex(stored));
    m_appearanceRow->setTexts(QStringLiteral("Appearance"), appearanceDetail(stored));
    // Applying happens only on a real change. Going from light to dark applies once; a second
    // notification with dark still stored stops here.
    if (stored == m_appearanceShown)
        return;
    m_appearanceShown = stored;
    applyAppAppearance(*m_defaults);
}

void SettingsBehaviorPage::showLaunchAtLogin()
{
    // m_appDelegate is a QPointer, so a delegate destroyed in the meantime reads as null and
    // leaves the switch off and disabled.
    m_launch->setChecked(m_appDelegate && m_appDelegate->launchAtLogin());
    // Without a delegate there is no login item to toggle.
    m_launch->setEnabled(m_appDelegate != nullptr);
}

} // namespace orvane
