/*
 * Lays out the About page once, then repaints it from its model. A show event calls the model's
 * appeared(), which gathers fresh values and emits changed(); that signal runs refresh(), which
 * rereads the model and writes label texts and button states in place. The updates row is the
 * exception: it is thrown away and built again when the waiting version differs from the one it
 * was built for. Clicks go straight to model slots, so the page holds no state of its own beyond
 * that remembered version.
 */
#include "settings/AboutTab.h"

#include "settings/SettingsCard.h"
#include "settings/SettingsPageScaffold.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

AboutTab::AboutTab(EngineClient& engine, AppActions* appDelegate, QWidget* parent)
    : AboutTab(AboutTabModel::Deps::live(engine, appDelegate), parent)
{
}

// The model is created in the initializer list because makeVersionsCard() already asks it for the
// OS row's title. Both it and the widgets belong to this page through Qt parenting.
AboutTab::AboutTab(AboutTabModel::Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_model(new AboutTabModel(std::move(deps), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new SettingsPageScaffold(QStringLiteral("About"), this);
    layout->addWidget(scaffold);

    scaffold->addContent(makeVersionsCard());

    auto* updates = new SettingsCard(std::nullopt);
    // The holder keeps a fixed place in the card, so a rebuild can swap the row inside it without
    // touching the card itself.
    auto* holder = new QWidget;
    m_updatesHolder = new QVBoxLayout(holder);
    m_updatesHolder->setContentsMargins(0, 0, 0, 0);
    updates->addContent(holder);
    scaffold->addContent(updates);

    auto* diagnostics = new SettingsCard(QStringLiteral("Diagnostics"));
    m_copyButton = new OVButton(QStringLiteral("Copy diagnostics"), OVOutlineButtonStyle(true));
    connect(m_copyButton, &QAbstractButton::clicked, m_model, &AboutTabModel::copyDiagnostics);
    diagnostics->addContent(new OVSettingRow(QStringLiteral("Copy diagnostics"),
                                             QString::fromLatin1(kCopyDetail).arg(kReportedLogLines), m_copyButton));
    scaffold->addContent(diagnostics);

    connect(m_model, &AboutTabModel::changed, this, &AboutTab::refresh);
    // Fills the labels before the first show: the server row then reads "checking…" and the agent
    // row "not running" until appeared() has run.
    refresh();
}

QWidget* AboutTab::makeVersionsCard()
{
    auto* card = new SettingsCard(QStringLiteral("Versions"));
    // The order is a contract with refresh(), which addresses the value labels by index 0 to 3. A
    // title added or moved here needs the same change there.
    const QStringList titles{QStringLiteral("App"), QStringLiteral("Agent"), QStringLiteral("Server"),
                             m_model->systemName()};
    for (int i = 0; i < titles.size(); ++i) {
        // Dividers go between rows only, so four titles give three dividers.
        if (i > 0)
            card->addContent(new HairlineDivider(OVPalette::rule()));
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        auto* title = new OVLabel(titles.at(i), OVFonts::sans(13), OVPalette::ink(), row);
        auto* value = new OVLabel(QString(), OVFonts::mono(11, FontWeight::medium), OVPalette::inkSecondary(), row);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(title);
        line->addStretch(1);
        line->addWidget(value);
        m_versionTitles.append(title);
        m_versionValues.append(value);
        card->addContent(row);
    }
    return card;
}

OVButton* AboutTab::updatesButton() const
{
    // The cast relies on rebuildUpdatesRow() being the one place that fills the row, with either
    // an OVButton or null. Callers must expect null when the row has no button.
    return m_updatesRow ? static_cast<OVButton*>(m_updatesRow->control()) : nullptr;
}

AboutTab::UpdatesRowText AboutTab::updatesRowText(const std::optional<QString>& waitingVersion, bool hasUpdateSource)
{
    // A waiting version wins over the source flag: with "2.1" waiting, the row offers the restart
    // even if hasUpdateSource is false.
    if (waitingVersion)
        return {QStringLiteral("Nembry ") + *waitingVersion
                    + QStringLiteral(" is downloaded. Restarting installs it and closes open windows."),
                QStringLiteral("Restart to Update")};
    if (hasUpdateSource)
        return {QStringLiteral("Nembry checks for new versions automatically."), QStringLiteral("Check for Updates…")};
    return {QStringLiteral("This copy of Nembry doesn’t update itself. Install new versions the way you installed "
                           "this one."),
            std::nullopt};
}

void AboutTab::refresh()
{
    m_versionValues.at(0)->setText(m_model->appVersionText());
    m_versionValues.at(1)->setText(m_model->agentVersionText());
    m_versionValues.at(2)->setText(m_model->serverVersionText());
    m_versionValues.at(3)->setText(m_model->systemVersion());

    // The null test is needed for the first call: with nothing waiting, both versions are empty
    // and compare equal, so the comparison alone would never build the row.
    if (!m_updatesRow || m_rowWaitingVersion != m_model->waitingVersion())
        rebuildUpdatesRow();
    // Runs after the possible rebuild so that it reaches the new button. The restart button is
    // left alone, since the can-check flag concerns only looking for updates.
    if (OVButton* button = updatesButton(); button && !m_model->waitingVersion())
        button->setEnabled(m_model->canCheckForUpdates());

    // While copied() holds, the title confirms the copy and the button is off; the model's later
    // changed() brings both back.
    m_copyButton->setText(m_model->copied() ? QStringLiteral("Copied") : QStringLiteral("Copy diagnostics"));
    m_copyButton->setEnabled(!m_model->copied());
}

void AboutTab::rebuildUpdatesRow()
{
    const std::optional<QString> waiting = m_model->waitingVersion();
    // Remembered so that later refreshes leave the row in place until the waiting version changes
    // again.
    m_rowWaitingVersion = waiting;
    if (m_updatesRow) {
        m_updatesHolder->removeWidget(m_updatesRow);
        // Deletion waits for the event loop, so a rebuild reached from a click on this row's own
        // button does not destroy the button while it is still emitting.
        m_updatesRow->deleteLater();
    }
    const UpdatesRowText text = updatesRowText(waiting, m_model->hasUpdateSource());
    OVButton* button = nullptr;
    if (text.button) {
        button = new OVButton(*text.button, OVOutlineButtonStyle(true));
        // Follows the same condition as the title chosen in updatesRowText(), which keeps the
        // wording and the action in step.
        if (waiting)
            connect(button, &QAbstractButton::clicked, m_model, &AboutTabModel::installUpdate);
        else
            connect(button, &QAbstractButton::clicked, m_model, &AboutTabModel::checkForUpdates);
    }
    m_updatesRow = new OVSettingRow(QStringLiteral("App updates"), text.detail, button);
    m_updatesHolder->addWidget(m_updatesRow);
}

void AboutTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Skipping them limits the version probe to shows made by the application.
    if (!event->spontaneous())
        m_model->appeared();
}

} // namespace orvane
