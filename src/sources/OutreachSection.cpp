/*
 * Builds the second-hand outreach widgets once and afterwards only repaints them from state.
 * Typing goes straight into the page state, Return asks the model to save, and change signals from
 * the page state and the engine client request a redraw through m_redraw, which ends in refresh().
 * refresh() reads the area, the errors and the chats anew each time, so the widgets follow the
 * state and not the other way round. Chat rows are matched by outreach id, so a redraw can hand a
 * listed chat its new record.
 */
#include "sources/OutreachSection.h"

#include "engine/EngineClient.h"
#include "foundation/time/AppTimeZone.h"
#include "settings/SettingsInlineStatus.h"
#include "sources/MarketplaceChatRow.h"
#include "sources/OutreachSectionModel.h"
#include "sources/SourcesTabState.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KeyedRowList.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"
#include "uikit/PlainTextField.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// An error line that is made once and shown only while it has a text.
SettingsInlineStatus* chatsErrorLine(QWidget* parent)
{
    auto* line = new SettingsInlineStatus(QString(), true, parent);
    // Plain text, so that markup characters in a message are shown as they are and not rendered.
    line->messageLabel()->setTextFormat(Qt::PlainText);
    line->hide();
    return line;
}

void showChatsError(SettingsInlineStatus* line, const std::optional<QString>& text)
{
    line->messageLabel()->setText(text.value_or(QString()));
    line->setVisible(text.has_value());
}

} // namespace

OutreachSection::OutreachSection(OutreachSectionModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_redraw(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("orvane.sources.outreach"));
    auto* column = bareLayout(new QVBoxLayout(this), 0);

    using M = OutreachSectionModel;
    m_areaField = new QLineEdit;
    m_areaField->setFont(OVFonts::body());
    m_areaField->setFixedWidth(kAreaFieldWidth);
    keepWholeText(*m_areaField);
    m_areaRow = new OVSettingRow(QString::fromLatin1(M::kAreaTitle), QString::fromUtf8(M::kAreaDetail), m_areaField,
                                 this);
    column->addWidget(m_areaRow);
    m_areaError = chatsErrorLine(this);
    column->addWidget(m_areaError);

    m_chatsBlock = new QWidget(this);
    auto* chats = bareLayout(new QVBoxLayout(m_chatsBlock), 0);
    chats->addWidget(new HairlineDivider(OVPalette::rule(), m_chatsBlock));
    m_chatsRow = new OVSettingRow(QString::fromLatin1(MarketplaceChatsLook::kTitle),
                                  QString::fromUtf8(MarketplaceChatsLook::kDetail), nullptr, m_chatsBlock);
    chats->addWidget(m_chatsRow);
    m_chats = new KeyedRowList(0, m_chatsBlock);
    chats->addWidget(m_chats);
    m_outreachError = chatsErrorLine(m_chatsBlock);
    chats->addWidget(m_outreachError);
    column->addWidget(m_chatsBlock);

    SourcesTabState& state = m_model.state();
    // textEdited fires for the user's typing but not for setText(), so refresh() can fill the
    // field without writing back into the state. The lambda holds the state by reference, so the
    // state must outlive this widget.
    connect(m_areaField, &QLineEdit::textEdited, this,
            [&state](const QString& text) { state.set(&SourcesTabFields::craigslistRegion, text); });
    // Only Return saves; leaving the field keeps the text unsaved.
    connect(m_areaField, &QLineEdit::returnPressed, this, [this] { m_model.saveCraigslistRegion(); });
    connect(&state, &SourcesTabState::changed, this, [this] { m_redraw.request(); });
    connect(&state.engine(), &EngineClient::changed, this, [this] { m_redraw.request(); });
    // refresh() touches the widgets made above, so it can run only from here on. This first call
    // fills them without waiting for a signal.
    refresh();
}

MarketplaceChatRow* OutreachSection::chatRow(const QString& outreachID) const
{
    // The cast holds because refresh() is the one place that fills m_chats, and it makes only
    // MarketplaceChatRow widgets.
    return static_cast<MarketplaceChatRow*>(m_chats->row(outreachID));
}

QStringList OutreachSection::chatIDs() const
{
    return m_chats->ids();
}

void OutreachSection::refresh()
{
    const SourcesTabFields& fields = m_model.state().fields();
    // Set only on a change, so the cursor of the text being typed stays put.
    if (m_areaField->text() != fields.craigslistRegion)
        m_areaField->setText(fields.craigslistRegion);
    m_areaField->setPlaceholderText(m_model.placeholder());
    showChatsError(m_areaError, fields.craigslistRegionError);

    EngineClient& engine = m_model.state().engine();
    // Worked out afresh at each redraw: a chat whose watch has ended drops out.
    const MarketplaceChatsLook look = MarketplaceChatsLook::of(engine.marketplaceAvailable(), engine.pendingOutreach(),
                                                               m_model.now());
    m_chatsBlock->setVisible(look.shown);
    m_chatsRow->detailLabel()->setText(look.detail);
    QStringList ids;
    for (const OutreachRecord& chat : look.chats)
        ids.append(chat.outreachId);
    // The search result is used without a check against the end. That holds because the ids handed
    // to setRows() are taken from this same look. The record is returned as a copy, since look
    // ends with this call.
    const auto recordOf = [&look](const QString& id) {
        return *std::find_if(look.chats.cbegin(), look.chats.cend(),
                             [&id](const OutreachRecord& chat) { return chat.outreachId == id; });
    };
    m_chats->setRows(
        ids, [&](const QString& id) -> QWidget* { return new MarketplaceChatRow(recordOf(id), engine); },
        [&](QWidget* row, const QString& id) { static_cast<MarketplaceChatRow*>(row)->setRecord(recordOf(id)); });
    // This line sits inside m_chatsBlock, so an outreach error is seen only while the block itself
    // is shown.
    showChatsError(m_outreachError, engine.outreachActionError());
}

} // namespace orvane
