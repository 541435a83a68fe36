/*
 * Draws the basket sheet and turns clicks into calls on the model, which it holds only weakly.
 * Updates run one way: the model's changed signal asks m_redraw for a refresh, which brings the
 * rows and the footer in line with the model, while the button handlers leave the widgets alone.
 * Rows are rearranged only when the list of line ids differs from the last one drawn; the footer
 * is worked out at each refresh as a BasketActionBarState and then copied to its widgets. The
 * header and footer must be built before the first refresh, since it writes to them.
 */
#include "sheets/BasketPurchaseSheetView.h"

#include "purchases/PurchaseLinkDelivery.h"
#include "sheets/BasketLineRow.h"
#include "sheets/BasketPurchaseSheetModel.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/DefaultAction.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KitScrollBars.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSpinner.h"
#include "uikit/SymbolButton.h"
#include "uikit/SymbolLabel.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace orvane {

namespace {

using BasketPresentation::LineStatus;

constexpr int kBasketPadding = 16;
constexpr int kBasketHeaderSpacing = 8;
constexpr int kFooterSpacing = 8;
constexpr int kBarSpacing = 8;

// Leaves the widget alone when the text is the same, as refreshes come often. A template, so that
// labels and buttons can both use it.
template <class Widget>
void setTextIfChanged(Widget* widget, const QString& text)
{
    if (widget->text() != text)
        widget->setText(text);
}

} // namespace

BasketActionBarState BasketActionBarState::of(const QList<LineStatus>& statuses, qsizetype readyCount, bool isWorking,
                                              const std::optional<QString>& textingHandle)
{
    BasketActionBarState state;
    state.summary = BasketPresentation::summary(statuses);
    state.progressShown = isWorking;
    // Both buttons follow one condition: at least one line is ready and no action is running.
    const bool enabled = readyCount > 0 && !isWorking;
    // Without a handle the send title stays unset, which refreshFooter and sendButton take to mean
    // that there is no such button.
    if (textingHandle) {
        state.sendTitle = BasketPurchaseSheetView::sendToPhoneTitle(*textingHandle);
        state.sendEnabled = enabled;
    }
    // Zero or one ready line gives "Open item"; three give "Open 3 items".
    state.openTitle = readyCount < 2 ? QStringLiteral("Open item")
                                     : QStringLiteral("Open ") + QString::number(readyCount) + QStringLiteral(" items");
    state.openEnabled = enabled;
    return state;
}

BasketPurchaseSheetView::BasketPurchaseSheetView(const std::shared_ptr<BasketPurchaseSheetModel>& model,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_redraw(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("basketSheet"));
    setFixedWidth(kWidth);
    setMinimumHeight(kMinimumHeight);

    auto* stack = bareLayout(new QVBoxLayout(this), 0);
    // The title is read once, here; a null model gives an empty one, and refresh then does
    // nothing.
    stack->addWidget(makeHeader(model ? model->title() : QString()));
    stack->addWidget(new HairlineDivider(OVPalette::rule()));

    m_scroll = new QScrollArea;
    styleScrollBars(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // Takes up the height left below the rows, so a short list stays at the top.
    m_listLayout->addStretch();
    m_scroll->setWidget(m_list);
    // The list alone takes the spare height; the header and footer keep theirs.
    stack->addWidget(m_scroll, 1);

    stack->addWidget(new HairlineDivider(OVPalette::rule()));
    stack->addWidget(makeFooter());

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &BasketPurchaseSheetView::close);
    // The open button is the sheet's default button.
    markDefaultAction(*m_open);
    bindDefaultActionKeys(*this);

    // The view is the connection's receiver, so the connection ends with it even if the model
    // lives on, for instance during a texting batch.
    if (model)
        connect(model.get(), &BasketPurchaseSheetModel::changed, this, [this] { m_redraw.request(); });
    // A new appearance needs a repaint for the paper colour filled in paintEvent. The empty
    // overload picks the update that takes no arguments.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

QWidget* BasketPurchaseSheetView::makeHeader(const QString& title)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kBasketPadding, kBasketPadding, kBasketPadding, kBasketPadding);
    row->setSpacing(kBasketHeaderSpacing);
    row->addWidget(new SymbolLabel(QStringLiteral("cart.fill"), OVPalette::inkSecondary(), 15), 0, Qt::AlignVCenter);
    m_title = new OVLabel(title, OVFonts::sans(15, FontWeight::semibold), OVPalette::ink());
    // A long title is cut rather than widening the sheet.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    auto* close = new SymbolButton(QStringLiteral("xmark"), OVPalette::inkMuted(), 12, tr("Close"));
    connect(close, &QAbstractButton::clicked, this, &BasketPurchaseSheetView::close);
    m_close = close;
    row->addWidget(close, 0, Qt::AlignVCenter);
    return header;
}

QWidget* BasketPurchaseSheetView::makeFooter()
{
    auto* footer = new QWidget;
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(kBasketPadding, 12, kBasketPadding, 14);
    column->setSpacing(kFooterSpacing);

    m_message = basketSheetText(OVFonts::sans(12), OVPalette::inkSecondary(), 0);
    // A hidden widget takes no room in the layout, so the bar moves up while there is no message.
    m_message->hide();
    column->addWidget(m_message);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(kBarSpacing);
    m_summary = new OVLabel(QString(), OVFonts::sans(12), OVPalette::inkSecondary());
    bar->addWidget(m_summary, 0, Qt::AlignVCenter);
    // Pushes the spinner and the buttons to the right edge, away from the summary.
    bar->addStretch();
    m_spinner = new OVSpinner(OVSpinner::kSmallSize);
    m_spinner->hide();
    bar->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_send = new OVButton(QString(), OVOutlineButtonStyle(true));
    m_send->hide();
    // The model is looked up at the click: if it is gone, nothing happens; otherwise the local
    // pointer keeps it alive through the call.
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        if (const auto model = m_model.lock())
            model->sendToPhone();
    });
    bar->addWidget(m_send, 0, Qt::AlignVCenter);
    m_open = new OVButton(QString(), OVPrimaryButtonStyle(true));
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        if (const auto model = m_model.lock())
            model->openCarts();
    });
    bar->addWidget(m_open, 0, Qt::AlignVCenter);
    column->addLayout(bar);

    m_footnote = wrappingLabel(tr("Nembry opens each store's cart. You review it and place the order."),
                               OVFonts::sans(11), OVPalette::inkMuted());
    column->addWidget(m_footnote);
    return footer;
}

QString BasketPurchaseSheetView::sendToPhoneTitle(const QString& handle)
{
    return QStringLiteral("Send to my phone (") + PurchaseLinkDelivery::maskedHandle(handle) + u')';
}

void BasketPurchaseSheetView::refresh()
{
    // Held for the whole refresh, so the references passed on stay valid. When the model is gone,
    // the widgets keep what they last showed.
    const auto model = m_model.lock();
    if (!model)
        return;
    refreshRows(*model);
    refreshFooter(*model);
}

void BasketPurchaseSheetView::refreshRows(const BasketPurchaseSheetModel& model)
{
    QStringList order;
    for (const auto& line : model.lines())
        order.append(line->id);
    // Only ids and their order matter here. A line whose status alone has changed ends at this
    // check, and its row is left as it is.
    if (order == m_order)
        return;
    m_order = order;

    // The layout is emptied and filled again to get the new order, while the widgets of the
    // remaining lines are reused. Going from A, B, C to A, C drops only the widgets of B.
    while (QLayoutItem* item = m_listLayout->takeAt(0))
        delete item; // the layout item only; rows and dividers stay
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        // Later: the row's own button may be what removed it.
        it->row->hide();
        it->row->deleteLater();
        // The divider is the row's sibling under the list, not its child, so it needs a deletion
        // of its own.
        it->divider->deleteLater();
        it = m_entries.erase(it);
    }
    for (qsizetype i = 0; i < model.lines().size(); ++i) {
        const auto& line = model.lines()[i];
        // Looking up a new id inserts an empty entry, and the missing row is the sign that its
        // widgets have to be built.
        Entry& entry = m_entries[line->id];
        if (!entry.row) {
            entry.divider = new QWidget(m_list);
            auto* indent = new QHBoxLayout(entry.divider);
            indent->setContentsMargins(kDividerIndent, 0, 0, 0);
            indent->addWidget(new HairlineDivider(OVPalette::rule()));
            entry.row = new BasketLineRow(line, m_model, m_list);
        }
        // A divider belongs to the line below it, so the first line shows none. When A leaves A,
        // B, C, the divider of B is hidden and kept out of the layout, ready for use should B stop
        // being first.
        entry.divider->setVisible(i > 0);
        if (i > 0)
            m_listLayout->addWidget(entry.divider);
        m_listLayout->addWidget(entry.row);
        // A child created under a parent that is already visible starts out hidden, so a new row
        // has to be shown explicitly.
        entry.row->show();
    }
    // The old stretch was taken out with the other layout items, so it is put back at the end.
    m_listLayout->addStretch();
}

void BasketPurchaseSheetView::refreshFooter(const BasketPurchaseSheetModel& model)
{
    // Covers all lines, ready or not, since the summary speaks of the whole basket; the buttons go
    // by the ready count.
    QList<LineStatus> statuses;
    for (const auto& line : model.lines())
        statuses.append(line->status());
    // The session and the texting settings are read afresh each time: a change shows at the next redraw.
    m_bar = BasketActionBarState::of(statuses, model.readyLines().size(), model.isWorking(),
                                     model.availableTextingHandle());

    if (model.message()) {
        m_message->setText(*model.message());
        m_message->show();
    } else {
        m_message->hide();
    }
    setTextIfChanged(m_summary, m_bar.summary);
    m_spinner->setVisible(m_bar.progressShown);
    // With no title the button keeps its old text, which does not show because the next step hides
    // it.
    if (m_bar.sendTitle)
        setTextIfChanged(m_send, *m_bar.sendTitle);
    m_send->setVisible(m_bar.sendTitle.has_value());
    m_send->setEnabled(m_bar.sendEnabled);
    setTextIfChanged(m_open, m_bar.openTitle);
    m_open->setEnabled(m_bar.openEnabled);
}

void BasketPurchaseSheetView::paintEvent(QPaintEvent*)
{
    // The list and its viewport do not fill their own background, so this colour shows through
    // behind the rows.
    QPainter(this).fillRect(rect(), OVPalette::paper().color());
}

void BasketPurchaseSheetView::close()
{
    // The local pointer keeps the model alive while its callback runs, since closing may drop the
    // other holders. The first pair of brackets fetches the callback and the second runs it.
    const auto model = m_model.lock();
    if (model && model->onClose())
        model->onClose()();
}

QList<BasketLineRow*> BasketPurchaseSheetView::rows() const
{
    // Follows the order last drawn, which can trail the model until the next refresh.
    QList<BasketLineRow*> out;
    for (const QString& id : m_order)
        out.append(m_entries.value(id).row);
    return out;
}

QWidget* BasketPurchaseSheetView::dividerAbove(const BasketLineRow* row) const
{
    if (!row || m_order.isEmpty() || m_order.first() == row->lineID())
        return nullptr;
    // An unknown row yields an empty entry without adding one, and so a null result. For a known
    // row, the hairline is found inside the widget that indents it.
    const Entry entry = m_entries.value(row->lineID());
    return entry.divider ? entry.divider->findChild<HairlineDivider*>() : nullptr;
}

QAbstractButton* BasketPurchaseSheetView::closeButton() const
{
    return m_close;
}

QAbstractButton* BasketPurchaseSheetView::openButton() const
{
    return m_open;
}

QAbstractButton* BasketPurchaseSheetView::sendButton() const
{
    // The button exists from the start; null means that the last refresh did not offer it.
    return m_bar.sendTitle ? m_send : nullptr;
}

QWidget* BasketPurchaseSheetView::progressIndicator() const
{
    return m_spinner;
}

OVParagraph* BasketPurchaseSheetView::messageText() const
{
    const auto model = m_model.lock();
    // Asks the model directly, unlike sendButton, which goes by the state of the last refresh.
    return model && model->message() ? m_message : nullptr;
}

QLabel* BasketPurchaseSheetView::titleLabel() const
{
    return m_title;
}

QLabel* BasketPurchaseSheetView::summaryLabel() const
{
    return m_summary;
}

QLabel* BasketPurchaseSheetView::footnoteLabel() const
{
    return m_footnote;
}

} // namespace orvane
