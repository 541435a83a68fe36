/*
 * Draws an export row, a progress row and an outcome area, and leaves the decisions to
 * DataExportCardModel. Clicks go to the model, its changed signal comes back to refresh, and
 * refresh copies the model's state into the widgets. The engine's changed signal leads there too,
 * because signing in or out decides whether the button works. The button and progress row live as
 * long as the card, while the outcome widgets are thrown away and made again.
 */
#include "settings/DataExportCard.h"

#include "engine/EngineClient.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"
#include "uikit/OVSpinner.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

DataExportCard::DataExportCard(EngineClient& engine, QWidget* parent)
    : DataExportCard(engine, DataExportCardModel::Deps::live(engine), parent)
{
}

DataExportCard::DataExportCard(EngineClient& engine, DataExportCardModel::Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_model(new DataExportCardModel(std::move(deps), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new SettingsCard(QStringLiteral("Your data"), this);
    layout->addWidget(m_card);

    m_exportButton = new OVButton(QStringLiteral("Export my data…"), OVOutlineButtonStyle(true));
    connect(m_exportButton, &QAbstractButton::clicked, m_model, &DataExportCardModel::chooseDestination);
    m_card->addContent(new OVSettingRow(
        QStringLiteral("Export my data"),
        QStringLiteral("Saves a ZIP of everything Nembry keeps for your account — messages, people, relationships, "
                       "facts and purchases, decrypted — as JSON files. Once a day."),
        m_exportButton));

    m_progress = new QWidget;
    auto* progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 8, 0, 8);
    progress->setSpacing(8);
    progress->addWidget(new OVSpinner(OVSpinner::kSmallSize), 0, Qt::AlignVCenter);
    auto* waiting = new OVLabel(QStringLiteral("Exporting… a large account takes a few minutes."), OVFonts::sans(12),
                                OVPalette::inkMuted());
    waiting->setWordWrap(true);
    progress->addWidget(waiting, 1, Qt::AlignVCenter);
    m_card->addContent(m_progress);

    // A lasting container holds the outcome's place in the card, so refresh can swap what is
    // inside it.
    auto* outcome = new QWidget;
    m_outcome = new QVBoxLayout(outcome);
    m_outcome->setContentsMargins(0, 0, 0, 0);
    m_outcome->setSpacing(0);
    m_card->addContent(outcome);

    connect(m_model, &DataExportCardModel::changed, this, &DataExportCard::refresh);
    connect(&m_engine, &EngineClient::changed, this, &DataExportCard::refresh);
    // No signal has come yet, so the first call sets the button and hides the progress row.
    refresh();
}

void DataExportCard::refresh()
{
    const bool enabled = m_engine.isAuthenticated() && !m_model->exporting();
    m_exportButton->setEnabled(enabled);
    setDrawnOpacity(m_exportButton, enabled ? 1.0 : kDimmedOpacity);
    m_progress->setVisible(m_model->exporting());

    // The outcome line is rebuilt only when it changes.
    const Shown shown{m_model->status(), m_model->statusIsError(), m_model->saved().has_value()};
    // m_shown starts with no status, which matches a fresh model, so the first refresh builds
    // nothing here. Engine changes that leave the outcome alone also stop at this point.
    if (shown == m_shown)
        return;
    m_shown = shown;
    // A failed "Show in Files" gets here from inside that button's own clicked signal, so the
    // widgets are deleted later; deleting the sender on the spot would crash.
    while (QLayoutItem* item = m_outcome->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // takeAt hands the item over to the caller, and deleting it does not delete its widget.
        delete item;
    }
    // Reset before the early return, so statusLine and revealButton give null instead of widgets
    // about to be deleted.
    m_status = nullptr;
    m_reveal = nullptr;
    if (!m_model->status())
        return;
    m_status = new SettingsInlineStatus(*m_model->status(), m_model->statusIsError());
    m_outcome->addWidget(m_status);
    // The saved path outlives a failed reveal, so the button stays under the error line for
    // another try.
    if (m_model->saved()) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 8);
        m_reveal = new OVButton(QStringLiteral("Show in Files"), OVOutlineButtonStyle(true), holder);
        connect(m_reveal, &QAbstractButton::clicked, m_model, &DataExportCardModel::revealSaved);
        row->addWidget(m_reveal);
        row->addStretch(1);
        m_outcome->addWidget(holder);
    }
}

} // namespace orvane
