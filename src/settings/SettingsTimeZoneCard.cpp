/*
 * Presents the time zone setting as a view of its model. Clicks and picks go to the model, and
 * refresh derives the switch, the zone row and the popover from the model's state, so nothing here
 * decides which zone applies. Model and app zone changes ask for that refresh through
 * m_refreshTurn, while a flip of the switch refreshes at once. The popover has to agree with the
 * model's pickerShown flag, so a dismissal by the user is reported back to it.
 */
#include "settings/SettingsTimeZoneCard.h"

#include "foundation/notify/NotificationBus.h"
#include "foundation/time/AppTimeZone.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsStatusLine.h"
#include "settings/SettingsSwitch.h"
#include "settings/TimeZonePickerList.h"
#include "settings/TimeZoneText.h"
#include "uikit/AnchoredPopup.h"
#include "uikit/BareLayout.h"
#include "uikit/ControlStates.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"

#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

namespace orvane {

namespace {

// The popover the picker sits in, drawn as a rounded panel on the window background.
class TimeZonePickerPopover final : public AnchoredPopup {
public:
    TimeZonePickerPopover(QWidget* anchor, TimeZonePickerList* picker)
        : AnchoredPopup(anchor)
    {
        setObjectName(QStringLiteral("orvane.settings.timeZonePopover"));
        auto* layout = bareLayout(new QVBoxLayout(this), 0);
        layout->addWidget(picker);
        setFixedSize(TimeZonePickerList::kSize, TimeZonePickerList::kSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintShape(p, QRectF(rect()), 10, OVPalette::paper().color(), OVPalette::ruleStrong().color());
    }
};

// Takes the live functions and replaces only the client.
TimeZoneCardModel::Deps liveDeps(TimeZoneSettingsClient client)
{
    TimeZoneCardModel::Deps deps = TimeZoneCardModel::Deps::live();
    deps.client = std::move(client);
    return deps;
}

} // namespace

SettingsTimeZoneCard::SettingsTimeZoneCard(TimeZoneSettingsClient client, std::optional<UserTimezoneSettings> initial,
                                           QWidget* parent)
    : SettingsTimeZoneCard(liveDeps(std::move(client)), std::move(initial), nullptr, parent)
{
}

SettingsTimeZoneCard::SettingsTimeZoneCard(TimeZoneCardModel::Deps deps, std::optional<UserTimezoneSettings> initial,
                                           NotificationBus* bus, QWidget* parent)
    : QWidget(parent)
    , m_macZone(deps.macZone)
    , m_model(new TimeZoneCardModel(std::move(deps), std::move(initial), this))
{
    setObjectName(QStringLiteral("orvane.settings.timeZoneCard"));
    auto* layout = bareLayout(new QVBoxLayout(this), 0);
    m_card = new SettingsCard(QStringLiteral("Time zone"), this);
    layout->addWidget(m_card);

    m_followSwitch = new SettingsSwitch(true);
    // The model decides; its state is put back on the switch after every flip.
    connect(m_followSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        m_model->setUseMac(on);
        refresh();
    });
    m_followRow = new OVSettingRow(QStringLiteral("Use this computer's time zone"), summary(), m_followSwitch);
    m_card->addContent(m_followRow);

    m_zoneSection = new QWidget;
    auto* zone = bareLayout(new QVBoxLayout(m_zoneSection), 0);
    zone->addWidget(new HairlineDivider(OVPalette::rule()));
    m_zoneButton = new OVButton(QString(), OVTextButtonStyle(OVPalette::ink()).withFont(OVFonts::sansSpec(12)));
    connect(m_zoneButton, &QAbstractButton::clicked, this, [this] { m_model->setPickerShown(true); });
    zone->addWidget(new OVSettingRow(QStringLiteral("Time zone"), QStringLiteral("Pick the zone to use everywhere."),
                                     m_zoneButton));
    m_card->addContent(m_zoneSection);

    m_statusLine = new SettingsStatusLine(m_model->status());
    m_card->addContent(m_statusLine);

    connect(m_model, &TimeZoneCardModel::changed, this, [this] { m_refreshTurn.request(); });
    connect(&AppTimeZoneRevision::shared(), &AppTimeZoneRevision::changed, this, [this] { m_refreshTurn.request(); });
    NotificationBus& notifications = bus ? *bus : NotificationBus::defaultBus();
    notifications.observe(QString::fromLatin1(kAuthStateChangedNotification), this,
                          [this](const QVariantMap&) { m_model->accountChanged(); });
    // Gives the rows their first state from the initial settings, before any load.
    refresh();
}

SettingsTimeZoneCard::~SettingsTimeZoneCard()
{
    // The popover is a window of its own; it goes with the card.
    delete m_popover.data();
}

SettingsInlineStatus* SettingsTimeZoneCard::statusLine() const
{
    return m_statusLine->inlineStatus();
}

AnchoredPopup* SettingsTimeZoneCard::pickerPopover() const
{
    return m_popover;
}

TimeZonePickerList* SettingsTimeZoneCard::picker() const
{
    return m_picker;
}

void SettingsTimeZoneCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; only shows made by the application load the settings.
    if (!event->spontaneous())
        m_model->load();
}

QString SettingsTimeZoneCard::summary() const
{
    // Without a macZone function the identifier is empty, which makes the QTimeZone passed on an
    // invalid one.
    const QString mac = m_macZone ? m_macZone() : QString();
    return effectiveTimeZoneSummary(m_model->settings(), QTimeZone(mac.toUtf8()), QDateTime::currentDateTimeUtc(),
                                    QLocale());
}

void SettingsTimeZoneCard::refresh()
{
    const std::optional<UserTimezoneSettings>& settings = m_model->settings();
    const bool busy = m_model->busy();
    m_followRow->detailLabel()->setText(summary());
    // Until settings exist the switch reads as on but is disabled and dimmed. While the model is
    // busy with settings present, it is disabled at full opacity.
    m_followSwitch->setChecked(!settings || settings->automatic);
    m_followSwitch->setEnabled(settings && !busy);
    setDisabledOpacity(m_followSwitch, settings ? 1.0 : kDimmedOpacity);

    const bool pinned = settings && !settings->automatic;
    m_zoneSection->setVisible(pinned);
    if (pinned)
        m_zoneButton->setText(spacedTimeZoneIdentifier(settings->effective));
    m_zoneButton->setEnabled(!busy);

    // Losing the pin closes the picker even if pickerShown is still true. Refresh may run many
    // times in the same state: openPicker returns when a popover exists, and closePicker does
    // nothing without one.
    if (pinned && m_model->pickerShown())
        openPicker();
    else
        closePicker();
}

void SettingsTimeZoneCard::openPicker()
{
    if (m_popover)
        return;
    const QString selected = m_model->settings() ? m_model->settings()->effective : QString();
    // The callback holds the model through a QPointer, so a pick that arrives after the model is
    // gone is ignored.
    m_picker = new TimeZonePickerList(selected, [model = QPointer(m_model)](const QString& zone) {
        if (model)
            model->pick(zone);
    });
    m_popover = new TimeZonePickerPopover(m_zoneButton, m_picker);
    connect(m_popover, &AnchoredPopup::dismissed, this, [this] {
        closePicker();
        // If pickerShown stayed true, the next refresh with a pinned zone would open the popover
        // again.
        m_model->setPickerShown(false);
    });
    m_popover->popUp();
}

void SettingsTimeZoneCard::closePicker()
{
    // Emptying m_popover first turns a nested call into a no-op and lets openPicker build a new
    // popover before the old one is deleted. Disconnecting before hide keeps a dismissal raised by
    // hiding from reaching this card. Deletion is deferred because this can run inside the
    // popover's own dismissed signal.
    if (QPointer<AnchoredPopup> popover = std::exchange(m_popover, nullptr)) {
        m_picker = nullptr;
        popover->disconnect(this);
        popover->hide();
        popover->deleteLater();
    }
}

} // namespace orvane
