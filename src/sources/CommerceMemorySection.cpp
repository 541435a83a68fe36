/*
 * Builds the settings rows for receipts, notifications, texting and the Spotlight shortcut, and
 * keeps them matched to a CommerceMemorySectionModel. The constructor creates the model first,
 * then the rows from top to bottom, then the connections. A switch click or a typed handle goes to
 * the model and refresh() runs at once; changes from the page's state, the sign-in or the model
 * request a redraw instead. refresh() updates the existing controls in place, while showReceipts()
 * tears down and rebuilds the receipts block when its content differs.
 */
#include "sources/CommerceMemorySection.h"

#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsQuietRow.h"
#include "settings/SettingsSwitch.h"
#include "sources/SourcesTabState.h"
#include "uikit/BareLayout.h"
#include "uikit/ElidedLabel.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"
#include "uikit/OVStatusDot.h"
#include "uikit/PlainTextField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kHandleFieldWidth = 200;
constexpr qreal kReceiptDotSize = 6;

QString commerceText(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

CommerceMemorySection::CommerceMemorySection(SourcesTabState& state, CommerceMemorySectionModel::Deps deps,
                                             QWidget* parent)
    : QWidget(parent)
    , m_redraw(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("orvane.sources.commerceMemorySection"));
    // Made before the rows, which ask it for the texting availability, the handle caption and the
    // shortcut's texts.
    m_model = new CommerceMemorySectionModel(state, std::move(deps), this);
    using M = CommerceMemorySectionModel;
    const SourcesTabFields& fields = state.fields();
    auto* column = bareLayout(new QVBoxLayout(this), 0);
    const auto divider = [this, column] { column->addWidget(new HairlineDivider(OVPalette::rule(), this)); };

    // This container keeps its place above the first divider while showReceipts() swaps what is
    // inside it.
    m_receiptsView = new QWidget(this);
    m_receiptsLayout = bareLayout(new QVBoxLayout(m_receiptsView), 0);
    column->addWidget(m_receiptsView);
    divider();

    const auto settingRow = [this, column](const char* title, const char* detail, QWidget* control) {
        auto* made = new OVSettingRow(commerceText(title), commerceText(detail), control, this);
        column->addWidget(made);
        return made;
    };
    m_ask = new SettingsSwitch(fields.askNotificationsEnabled, this);
    settingRow(M::kAskTitle, M::kAskDetail, m_ask);
    divider();
    m_restock = new SettingsSwitch(fields.restockNotificationsEnabled, this);
    settingRow(M::kRestockTitle, M::kRestockDetail, m_restock);
    divider();
    m_texting = new SettingsSwitch(fields.texting.enabled && m_model->textingAvailable(), this);
    m_textingRow = settingRow(M::kTextingTitle, M::kTextingDetail, m_texting);

    m_handleField = new QLineEdit(this);
    m_handleField->setPlaceholderText(commerceText(M::kHandlePlaceholder));
    m_handleField->setFont(OVFonts::body());
    m_handleField->setFixedWidth(kHandleFieldWidth);
    keepWholeText(*m_handleField);
    m_handleField->setText(fields.texting.handle);
    m_handleRow = new OVSettingRow(commerceText(M::kHandleTitle), m_model->contactCardCaption(), m_handleField, this);
    column->addWidget(m_handleRow);
    divider();

    // Read once: later refreshes change the button's enabled state and the status line, not these
    // texts.
    const SpotlightBuyShortcut::Card shortcut = m_model->shortcutCard();
    m_spotlight = new OVButton(shortcut.button, OVOutlineButtonStyle(true), this);
    column->addWidget(new OVSettingRow(shortcut.title, shortcut.detail, m_spotlight, this));
    // Says what was added and how to use it, once an install succeeded.
    m_shortcutStatus = new SettingsInlineStatus(QString(), false, this);
    m_shortcutStatus->setVisible(false);
    column->addWidget(m_shortcutStatus);

    // Each control writes through the model, then shows what the model kept: a refused write snaps back.
    connect(m_ask, &SettingsSwitch::clicked, this, [this](bool on) {
        m_model->setAskNotificationsEnabled(on);
        refresh();
    });
    connect(m_restock, &SettingsSwitch::clicked, this, [this](bool on) {
        m_model->setRestockNotificationsEnabled(on);
        refresh();
    });
    connect(m_texting, &SettingsSwitch::clicked, this, [this](bool on) {
        m_model->setTextingEnabled(on);
        refresh();
    });
    // textEdited reports the user's typing and not setText(), so the write-back in refresh()
    // cannot call this handler again.
    connect(m_handleField, &QLineEdit::textEdited, this, [this](const QString& typed) {
        m_model->setTextingHandle(typed);
        refresh();
    });
    connect(m_spotlight, &OVButton::clicked, this, [this] { m_model->addToSpotlight(); });

    connect(&state, &SourcesTabState::changed, this, [this] { m_redraw.request(); });
    connect(&state.auth(), &AuthManager::changed, this, [this] { m_redraw.request(); });
    connect(m_model, &CommerceMemorySectionModel::changed, this, [this] { m_redraw.request(); });
    refresh();
}

void CommerceMemorySection::refresh()
{
    using M = CommerceMemorySectionModel;
    const SourcesTabFields& fields = m_model->state().fields();
    const ReceiptsBlock receipts = m_model->receipts();
    // The flag forces the first build, when the incoming block could equal the default m_receipts
    // and would otherwise be skipped.
    if (!m_receiptsShown || receipts != m_receipts)
        showReceipts(receipts);

    const auto show = [](SettingsSwitch* control, bool on) {
        if (control->isChecked() != on)
            control->setChecked(on);
    };
    show(m_ask, fields.askNotificationsEnabled);
    show(m_restock, fields.restockNotificationsEnabled);
    // Without a phone to text through the switch shows off, cannot be turned on, and says how to get one.
    const bool textingAvailable = m_model->textingAvailable();
    show(m_texting, fields.texting.enabled && textingAvailable);
    m_texting->setEnabled(textingAvailable);
    if (OVLabel* detail = m_textingRow->detailLabel())
        detail->setText(commerceText(textingAvailable ? M::kTextingDetail : M::kTextingUnavailable));

    // The row follows what the switch shows, not the stored choice alone: with texting enabled but
    // no phone available it is hidden, and the handle stays in the state.
    m_handleRow->setVisible(fields.texting.enabled && textingAvailable);
    // setText() moves the cursor to the end, so writing an equal text back would disturb someone
    // typing in the middle of the handle.
    if (m_handleField->text() != fields.texting.handle)
        m_handleField->setText(fields.texting.handle);
    // A problem with the handle takes the caption's place until it is resolved.
    if (OVLabel* caption = m_handleRow->detailLabel())
        caption->setText(m_model->handleProblem().value_or(m_model->contactCardCaption()));

    m_spotlight->setEnabled(!m_model->installingShortcut());
    const std::optional<QString>& added = m_model->shortcutAdded();
    m_shortcutStatus->messageLabel()->setText(added.value_or(QString()));
    m_shortcutStatus->setVisible(added.has_value());
}

void CommerceMemorySection::showReceipts(const ReceiptsBlock& block)
{
    // Stored first so the next refresh() compares against what is shown, even for the kinds that
    // return early.
    m_receipts = block;
    m_receiptsShown = true;
    // takeAt() hands over the layout item but deleting that does not delete its widget, so both
    // are deleted, the widget first because it is reached through the item.
    while (QLayoutItem* item = m_receiptsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    switch (block.kind) {
    case ReceiptsBlock::Kind::quiet:
        m_receiptsLayout->addWidget(new SettingsQuietRow(block.text, false, m_receiptsView));
        return;
    case ReceiptsBlock::Kind::error:
        m_receiptsLayout->addWidget(new SettingsInlineStatus(block.text, true, m_receiptsView));
        return;
    case ReceiptsBlock::Kind::list:
        break;
    }
    auto* list = new QWidget(m_receiptsView);
    auto* lines = bareLayout(new QVBoxLayout(list), 4);
    lines->setContentsMargins(0, 8, 0, 8);
    // A list can carry an error as its heading and still show its lines beneath.
    if (block.headingIsError) {
        auto* heading = new SettingsInlineStatus(block.text, true, list);
        // The list's own padding stands for the status line's.
        heading->layout()->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(heading);
    } else {
        auto* heading = new OVLabel(block.text, OVFonts::sans(12), OVPalette::inkSecondary(), list);
        lines->addWidget(heading);
    }
    for (const ReceiptLine& line : block.lines) {
        auto* row = new QWidget(list);
        auto* items = bareLayout(new QHBoxLayout(row), 6);
        items->addWidget(new OVStatusDot(line.live, kReceiptDotSize, row), 0, Qt::AlignVCenter);
        // The stretch of 1 gives the address the spare width and pushes the ending to the trailing
        // edge; when space is short the middle is cut, leaving the start and the end readable.
        items->addWidget(new ElidedLabel(line.email, OVFonts::sans(12), OVPalette::ink(), Qt::ElideMiddle, row), 1);
        // A line without an ending gets no label, so the address runs to the edge.
        if (line.ending)
            items->addWidget(new OVLabel(*line.ending, OVFonts::sans(11), OVPalette::inkMuted(), row), 0);
        lines->addWidget(row);
    }
    m_receiptsLayout->addWidget(list);
}

} // namespace orvane
