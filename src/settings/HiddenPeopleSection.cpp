/*
 * Draws the hidden-people card from its model and sends clicks back to it. Showing the widget
 * starts a load, and each change the model signals requests a redraw through m_refresh. A redraw
 * throws the card's body away and builds it again from the model's current state, recording the
 * new widgets in m_shown, so no widget pointer taken from there outlives the next redraw.
 */
#include "settings/HiddenPeopleSection.h"

#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsQuietRow.h"
#include "settings/SettingsRowSpinner.h"
#include "sheets/SheetBlocks.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"
#include "uikit/OVSpinner.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

HiddenPeopleSection::HiddenPeopleSection(EngineClient& engine, QWidget* parent)
    : HiddenPeopleSection(HiddenPeopleSectionModel::Deps::live(engine), parent)
{
}

HiddenPeopleSection::HiddenPeopleSection(HiddenPeopleSectionModel::Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_model(new HiddenPeopleSectionModel(std::move(deps), this))
    , m_refresh(this, [this] { rebuild(); })
{
    setObjectName(QStringLiteral("orvane.settings.hiddenPeople"));
    bareLayout(new QVBoxLayout(this), 0);
    m_card = new SettingsCard(QStringLiteral("Hidden from graph"), this);
    layout()->addWidget(m_card);
    auto* body = new QWidget;
    m_body = bareLayout(new QVBoxLayout(body), 0);
    m_card->addContent(body);
    connect(m_model, &HiddenPeopleSectionModel::changed, this, [this] { m_refresh.request(); });
    rebuild();
}

void HiddenPeopleSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored, and do not reload the list.
    if (!event->spontaneous())
        m_model->load();
}

void HiddenPeopleSection::refreshNow()
{
    rebuild();
}

void HiddenPeopleSection::rebuild()
{
    clearLayout(m_body);
    // The old pointers refer to widgets that were just cleared out of the layout, so they are
    // dropped together.
    m_shown = {};
    const HiddenPeopleSectionModel& model = *m_model;
    if (model.loading()) {
        m_shown.line = new SettingsQuietRow(QStringLiteral("Loading…"), true);
    } else if (model.failed()) {
        m_shown.line = new SettingsInlineStatus(QString::fromUtf8(HiddenPeopleSectionModel::kLoadFailed), true);
    } else if (model.people().isEmpty()) {
        m_shown.line = new SettingsQuietRow(QString::fromUtf8(kEmptyText), false);
    }
    if (m_shown.line)
        m_body->addWidget(m_shown.line);

    if (!m_shown.line) {
        for (const HiddenPerson& person : model.people()) {
            // The row list is still empty only for the first person, so dividers fall between rows
            // and not above them.
            if (!m_shown.rows.isEmpty())
                m_body->addWidget(new HairlineDivider(OVPalette::rule()));
            QWidget* control = nullptr;
            OVButton* button = nullptr;
            if (model.unhiding() == person.id) {
                auto* holder = new SettingsRowSpinner;
                m_shown.spinner = holder->spinner();
                control = holder;
            } else {
                button = new OVButton(QStringLiteral("Unhide"), OVOutlineButtonStyle(true));
                // While one person is being brought back the other rows' buttons are disabled,
                // matching the model, which ignores a second request.
                button->setEnabled(!model.unhiding());
                // The person is captured by value because the loop's reference ends with this
                // function. The redraw that follows the click is deferred, so the button is not
                // removed while its own signal is still running.
                connect(button, &QAbstractButton::clicked, m_model, [this, person] { m_model->unhide(person); });
                control = button;
            }
            auto* row = new OVSettingRow(person.name, std::nullopt, control);
            m_shown.rows.append(row);
            // Appended even when null, so that index i means the same person in rows and
            // unhideButtons.
            m_shown.unhideButtons.append(button);
            m_body->addWidget(row);
        }
    }
    if (model.unhideError()) {
        m_shown.unhideError = new SettingsInlineStatus(*model.unhideError(), true);
        m_body->addWidget(m_shown.unhideError);
    }
}

} // namespace orvane
