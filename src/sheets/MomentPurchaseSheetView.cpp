/*
 * Builds and redraws the card of the reorder window, and turns presses on it into calls on the
 * sheet's model. The constructor creates the widgets once, top to bottom, through the build
 * methods, which leave pointers to the changing ones in members; refresh() then fills those from
 * the model. Later changes of the model or the time zone arrive through m_redraw and run refresh()
 * again. refresh() also stores what it drew, and runCheckoutButton() acts on those stored values,
 * so a press means what the button showed. The model is held by QPointer, so the handlers test it
 * before use.
 */
#include "sheets/MomentPurchaseSheetView.h"

#include "agent/SafeURLOpener.h"
#include "checkout/EarlierOrder.h"
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/Clock.h"
#include "purchases/PurchaseSetupView.h"
#include "purchases/ShippingAddressFields.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/MomentPurchaseSheetModel.h"
#include "sheets/ReorderCopy.h"
#include "uikit/AppAppearance.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/DefaultAction.h"
#include "uikit/ElidedLabel.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"
#include "uikit/SymbolButton.h"
#include "uikit/SymbolImage.h"
#include "uikit/SymbolLabel.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kMomentPadding = 20;
constexpr qreal kTracking = -0.2;

QFont geist(qreal size, FontWeight weight = FontWeight::regular, bool tracked = false)
{
    QFont font = OVFonts::sans(size, weight);
    if (tracked)
        font.setLetterSpacing(QFont::AbsoluteSpacing, kTracking);
    return font;
}

// The format is fixed to plain text because a Qt label left to detect the format itself would
// render markup found in a text.
OVLabel* plainLabel(const QString& text, const QFont& font, const OVColor& color, int maxLines = 0)
{
    OVLabel* label = wrappingLabel(text, font, color, maxLines);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Wrapping text of at most `lines` lines, the last one cut with an ellipsis; as tall as its lines need.
OVParagraph* limitedLines(const QFont& font, const OVColor& color, int lines)
{
    auto* paragraph = new OVParagraph(QString(), font, color, 0);
    paragraph->setMaximumLineCount(lines);
    return paragraph;
}

} // namespace

// A rounded square of `fill` at `opacity` behind either a symbol or a short text.
class ReorderBadge : public QWidget {
public:
    ReorderBadge(int side, qreal radius, const OVColor& fill, qreal opacity)
        : m_radius(radius)
        , m_fill(fill)
        , m_opacity(opacity)
    {
        setFixedSize(side, side);
        // The colours are resolved in paintEvent, so after a change of appearance a repaint is
        // enough and nothing has to be set again.
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    }

    // A symbol takes precedence: paintEvent draws the text only while m_symbol is empty, so a
    // badge meant to show a text must not be given a symbol.
    void setSymbol(const QString& symbol, const OVColor& color, qreal size)
    {
        m_symbol = symbol;
        m_color = color;
        m_size = size;
        update();
    }
    void setText(const QString& text, const QFont& font, const OVColor& color, qreal opacity)
    {
        m_text = text;
        m_font = font;
        m_color = color;
        m_textOpacity = opacity;
        update();
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(rect(), m_radius), withOpacity(m_fill.color(), m_opacity));
        if (!m_symbol.isEmpty()) {
            // The pixmap is rendered for the screen's pixel ratio but centred by its device
            // independent size; its raw pixel size would be twice too large on a 2x screen. A
            // symbol 16 wide in a badge 36 wide starts at (36 - 16) / 2 = 10.
            const QPixmap pixmap = symbolPixmap(m_symbol, m_color.color(), m_size, devicePixelRatioF());
            const QSizeF size = pixmap.deviceIndependentSize();
            p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
        } else {
            p.setFont(m_font);
            p.setPen(withOpacity(m_color.color(), m_textOpacity));
            p.drawText(rect(), Qt::AlignCenter, m_text);
        }
    }

private:
    qreal m_radius;
    OVColor m_fill;
    qreal m_opacity;
    QString m_symbol;
    QString m_text;
    QFont m_font;
    OVColor m_color = OVPalette::ink();
    qreal m_size = 12;
    qreal m_textOpacity = 1;
};

// A detail row's value: "Checking…" or "Set at checkout" in the muted colour, else the text on one line, cut in the
// middle when it is too long.
class ReorderDetailValue : public ElidedLabel {
public:
    ReorderDetailValue()
        : ElidedLabel(QString(), font13(), OVPalette::inkMuted(), Qt::ElideMiddle)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAlignment(Qt::AlignRight | Qt::AlignBottom);
        // setValue() returns early for an equal value, so the starting "checking" state has to be
        // presented here; otherwise a first value that is also "checking" would leave the label
        // empty.
        present(m_value);
    }

    void setValue(const ReorderCopy::Detail& value)
    {
        if (value == m_value)
            return;
        // m_value has to change before present(), which takes the text from valueText(), and so
        // from m_value, and only the colour from its argument.
        m_value = value;
        present(m_value);
    }
    QString valueText() const
    {
        switch (m_value.kind) {
        case ReorderCopy::Detail::Kind::checking:
            return QStringLiteral("Checking…");
        case ReorderCopy::Detail::Kind::notSet:
            return QStringLiteral("Set at checkout");
        case ReorderCopy::Detail::Kind::text:
            break;
        }
        return m_value.text;
    }
    // The hints ignore the text: the value asks for 40 and accepts 0, and the expanding policy
    // gives it the room beside the label. A long payment text is therefore cut instead of widening
    // the card.
    QSize sizeHint() const override { return {40, QFontMetrics(font13()).height()}; }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font13()).height()}; }

private:
    // Static, so that it can be called for the base class before this object's own members exist.
    static QFont font13() { return geist(13); }

    void present(const ReorderCopy::Detail& value)
    {
        setText(valueText());
        setTextColor(value.kind == ReorderCopy::Detail::Kind::text ? OVPalette::ink() : OVPalette::inkMuted());
    }

    ReorderCopy::Detail m_value{ReorderCopy::Detail::Kind::checking, {}};
};

// The order at the end matters: the build methods must have set m_close and m_checkout before the
// shortcut and the default action use them, and refresh() writes to widgets from all sections, so
// it runs last.
MomentPurchaseSheetView::MomentPurchaseSheetView(MomentPurchaseSheetModel& model, AppTimeZoneRevision& timeZone,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_redraw(this, [this] { refresh(); })
{
    setFixedWidth(OVMetrics::reorderWindowWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMomentPadding, kMomentPadding, kMomentPadding, kMomentPadding);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addSpacing(16);
    column->addWidget(buildItemRow());
    column->addSpacing(14);
    column->addWidget(buildDetails());
    column->addSpacing(14);
    column->addWidget(buildSafety());
    // The set-up shows itself only while it is needed; its space goes with it.
    auto* setup = new QWidget;
    // The gap above the set-up is a margin inside this container and not a spacing of the column,
    // so hiding m_setup removes those 14 as well.
    m_setup = setup;
    auto* setupColumn = new QVBoxLayout(setup);
    setupColumn->setContentsMargins(0, 14, 0, 0);
    setupColumn->addWidget(new PurchaseSetupView(model.sheet()));
    column->addWidget(setup);
    column->addSpacing(16);
    column->addWidget(buildButtons());
    column->addSpacing(6);
    m_status = limitedLines(geist(11), OVPalette::inkMuted(), 2);
    // Together with the single space that refresh() writes when there is nothing to say, the
    // minimum keeps a line's room here, so a short status does not move the footer.
    m_status->setMinimumHeight(14);
    column->addWidget(m_status);
    column->addSpacing(12);
    column->addWidget(buildFooter());
    column->addStretch();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape clicks the close button instead of calling the model, so both ways of closing share
    // one handler and its test of m_model.
    connect(escape, &QShortcut::activated, m_close, &QAbstractButton::click);
    // The checkout button is the window's default button (the set-up's "Continue" while that is the one enabled).
    markDefaultAction(*m_checkout);
    bindDefaultActionKeys(*this);

    connect(&model, &MomentPurchaseSheetModel::changed, this, [this] { m_redraw.request(); });
    connect(&timeZone, &AppTimeZoneRevision::changed, this, [this] { m_redraw.request(); });
    refresh();
}

QWidget* MomentPurchaseSheetView::buildHeader()
{
    auto* header = new QWidget;
    auto* row = bareLayout(new QHBoxLayout(header), 12);
    auto* badge = new ReorderBadge(36, 10, OVPalette::accent(), 0.2);
    badge->setSymbol(QStringLiteral("cart"), OVPalette::accent(), 15);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    // Both lines start empty; refresh() hides m_reorderLine when the model has no such line, and
    // the title then stands alone beside the badge.
    m_title = limitedLines(geist(15, FontWeight::semibold, true), OVPalette::ink(), 2);
    m_reorderLine = limitedLines(geist(12), OVPalette::inkSecondary(), 2);
    titles->addWidget(m_title);
    titles->addWidget(m_reorderLine);
    row->addLayout(titles, 1);
    row->addSpacing(8);
    auto* close = new SymbolButton(QStringLiteral("xmark"), OVPalette::inkSecondary(), 12, tr("Close"));
    close->setFixedSize(22, 22);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->close();
    });
    m_close = close;
    row->addWidget(close, 0, Qt::AlignTop);
    return header;
}

QWidget* MomentPurchaseSheetView::buildItemRow()
{
    auto* content = new QWidget;
    auto* row = bareLayout(new QHBoxLayout(content), 12);
    auto* monogram = new ReorderBadge(34, 8, OVPalette::accent(), 1.0);
    // Filled by refresh() with the store's initials. It gets no symbol, which would keep the
    // initials from being drawn.
    m_monogramBadge = monogram;
    row->addWidget(monogram, 0, Qt::AlignVCenter);
    auto* product = new QVBoxLayout;
    product->setSpacing(2);
    // Whole: the press that buys holds these lines, so none of them is cut.
    m_product = limitedLines(geist(13, FontWeight::semibold), OVPalette::ink(), 0);
    m_subtitle = limitedLines(geist(12), OVPalette::inkSecondary(), 0);
    product->addWidget(m_product);
    product->addWidget(m_subtitle);
    row->addLayout(product, 1);
    row->addSpacing(8);
    // Price and comparison share a container so that refresh() can hide both at once when there is
    // no price.
    m_priceBlock = new QWidget;
    auto* price = bareLayout(new QVBoxLayout(m_priceBlock), 2);
    m_price = plainLabel({}, geist(15, FontWeight::semibold, true), OVPalette::ink(), 1);
    m_comparison = plainLabel({}, geist(11), OVPalette::inkMuted(), 1);
    m_price->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_comparison->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Without wrapping, the price keeps to one line, and the product column, which has the row's
    // stretch, gives up the width instead.
    m_price->setWordWrap(false);
    m_comparison->setWordWrap(false);
    price->addWidget(m_price);
    price->addWidget(m_comparison);
    row->addWidget(m_priceBlock, 0, Qt::AlignVCenter);
    return new OVTile(12, content);
}

QWidget* MomentPurchaseSheetView::buildDetails()
{
    auto* details = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(details), 0);
    // value refers to the member pointer itself, so the call creates the field and stores it in
    // m_payWith or m_arrives for refresh() to use.
    auto addRow = [column](const QString& label, ReorderDetailValue*& value) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(12);
        // Both texts sit on the row's bottom, so their baselines meet within a fraction of a point.
        row->addWidget(new OVLabel(label, geist(12), OVPalette::inkSecondary()), 0, Qt::AlignBottom);
        value = new ReorderDetailValue;
        row->addWidget(value, 1, Qt::AlignBottom);
        column->addLayout(row);
    };
    addRow(tr("Pay with"), m_payWith);
    column->addWidget(new HairlineDivider(OVPalette::rule()));
    addRow(tr("Arrives"), m_arrives);
    return details;
}

QWidget* MomentPurchaseSheetView::buildSafety()
{
    auto* safety = new QWidget;
    auto* row = bareLayout(new QHBoxLayout(safety), 8);
    auto* shield = new SymbolLabel(QStringLiteral("shield.checkered"), OVPalette::live(), 12);
    shield->setFixedWidth(16);
    shield->setContentsMargins(0, 1, 0, 0);
    row->addWidget(shield, 0, Qt::AlignTop);
    auto* texts = new QWidget;
    // The block stays at least 32 high when refresh() hides m_cap, and the stretch at its end
    // keeps m_safety at the top beside the shield.
    texts->setMinimumHeight(32);
    auto* column = bareLayout(new QVBoxLayout(texts), 2);
    m_safety = plainLabel({}, geist(12), OVPalette::ink());
    m_cap = plainLabel({}, geist(12), OVPalette::inkSecondary());
    column->addWidget(m_safety);
    column->addWidget(m_cap);
    column->addStretch();
    row->addWidget(texts, 1);
    return safety;
}

QWidget* MomentPurchaseSheetView::buildButtons()
{
    auto* buttons = new QWidget;
    auto* row = bareLayout(new QHBoxLayout(buttons), 8);
    m_checkout = new OVButton({}, OVPrimaryButtonStyle());
    // This is the one button added with a stretch, so it takes over the width of m_finishInLink
    // while that is hidden.
    m_checkout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_checkout, &QAbstractButton::clicked, this, &MomentPurchaseSheetView::runCheckoutButton);
    m_finishInLink = new OVButton(tr("Finish in Link"), OVOutlineButtonStyle());
    connect(m_finishInLink, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            finishInLink(*m_model);
    });
    m_snooze = new OVButton(tr("Snooze 1w"), OVOutlineButtonStyle());
    connect(m_snooze, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->snoozeForAWeek();
    });
    row->addWidget(m_checkout, 1);
    row->addWidget(m_finishInLink);
    row->addWidget(m_snooze);
    return buttons;
}

QWidget* MomentPurchaseSheetView::buildFooter()
{
    auto* footer = new QWidget;
    auto* row = bareLayout(new QHBoxLayout(footer), 4);
    const OVButtonStyle link = OVTextButtonStyle(OVPalette::inkMuted()).withFont(OVFonts::sansSpec(11));
    m_never = new OVButton(tr("Never suggest this again"), link);
    connect(m_never, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->neverSuggest();
    });
    m_edit = new OVButton(tr("Edit order"), link);
    // Goes straight to handOff(), the same call that openStoreOrHandOff() falls back on when there
    // is no store page.
    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->handOff();
    });
    row->addStretch();
    row->addWidget(m_never);
    row->addWidget(new OVLabel(QStringLiteral("·"), geist(11), OVPalette::inkMuted()));
    row->addWidget(m_edit);
    row->addStretch();
    return footer;
}

// Brings the whole card in line with the model in one pass. Parts that can be hidden get their
// visibility written each time, since the widgets keep their state from the previous redraw. Once
// the model is gone the method returns and the last texts stay in place.
void MomentPurchaseSheetView::refresh()
{
    if (!m_model)
        return;
    const MomentPurchaseSheetModel& model = *m_model;
    const ReorderCopy copy = ReorderCopy::of(model);
    // Taken in the same pass as the texts, so the purchase later handed to checkoutAction()
    // belongs to these lines even if the model has moved on before the next redraw.
    m_drawn = model.shownPurchase();
    const Clock& clock = *model.dependencies().clock;

    m_title->setText(model.productName() + QStringLiteral(" is running low"));
    const std::optional<QString> line = reorderLine(model.card(), model.lastOrderDate(clock.now()));
    m_reorderLine->setText(line.value_or(QString()));
    m_reorderLine->setVisible(line.has_value());

    m_monogramBadge->setText(avatarInitials(copy.storeName), geist(13, FontWeight::semibold), OVPalette::white(), 0.95);
    m_monogramBadge->setAccessibleName(copy.storeName);
    m_product->setText(copy.productLine);
    m_subtitle->setText(copy.productSubtitle.value_or(QString()));
    m_subtitle->setVisible(copy.productSubtitle.has_value());
    m_priceBlock->setVisible(copy.priceText.has_value());
    m_price->setText(copy.priceText.value_or(QString()));
    // The two cases that show a text also set its colour, because the label keeps the previous
    // one: a price difference drawn after "same as last time" would otherwise stay in the live
    // colour.
    switch (copy.priceComparison.kind) {
    case ReorderCopy::Comparison::Kind::absent:
        m_comparison->setVisible(false);
        break;
    case ReorderCopy::Comparison::Kind::same:
        m_comparison->setText(tr("same as last time"));
        m_comparison->setTextColor(OVPalette::live());
        m_comparison->setVisible(true);
        break;
    case ReorderCopy::Comparison::Kind::text:
        m_comparison->setText(copy.priceComparison.text);
        m_comparison->setTextColor(OVPalette::inkMuted());
        m_comparison->setVisible(true);
        break;
    }

    m_payWith->setValue(copy.payWithText);
    m_arrives->setValue(copy.arrivalText);
    m_safety->setText(copy.safetyText);
    m_cap->setText(copy.capText.value_or(QString()));
    m_cap->setVisible(copy.capText.has_value());

    // Kept for runCheckoutButton(), which has to do what the label drawn below promises and not
    // ask the model afresh.
    m_checkoutOpensStore = copy.opensStore;
    // An order of this card already placed, or being placed, elsewhere: a second one is a deliberate "Buy again".
    const CommercePurchaseSheetModel& sheet = model.sheet();
    // Untouched means that this sheet has no settled order, no confirmation in progress, no wait
    // for Link and no response yet. Once one of these holds, m_earlier is emptied and the button
    // returns to the sheet's own title.
    const bool untouched = !copy.orderSettled && !sheet.isConfirmingOrder() && !sheet.isAwaitingLinkApproval()
                           && !sheet.lastConfirmResponse();
    // The lookup is optional and is called only if the dependencies supply it. An order it returns
    // without a run id is kept, because it cannot be matched with this sheet's run.
    const auto& earlierOrder = model.dependencies().earlierOrder;
    m_earlier = untouched && earlierOrder ? earlierOrder(model.card().suggestionId) : std::nullopt;
    // This sheet's own run is not an earlier order.
    if (m_earlier && m_earlier->runID && m_earlier->runID == sheet.currentRunID())
        m_earlier.reset();
    // In the store case the button stays enabled, as it has something to do with or without a
    // page. Its label follows the same test of storeURL() as openStoreOrHandOff().
    if (copy.opensStore) {
        m_checkout->setText(model.storeURL() ? tr("Open at ") + copy.storeName : tr("Edit order"));
        m_checkout->setEnabled(true);
    } else {
        // The "again" title appears only while the purchase can be made; a disabled button keeps
        // the title of the copy.
        m_checkout->setText(m_earlier && copy.primaryEnabled ? m_earlier->againTitle() : copy.primaryTitle);
        m_checkout->setEnabled(copy.primaryEnabled);
    }
    m_setup->setVisible(setupPanel(model.sheet().purchaseSetup()).has_value());
    m_finishInLink->setVisible(model.sheet().needsLinkSetup());
    // Snoozing is off during a confirmation and after the order has settled; waiting for Link's
    // approval does not by itself turn it off.
    m_snooze->setEnabled(!copy.orderSettled && !model.sheet().isConfirmingOrder());

    const std::optional<QString> ordered = m_earlier ? std::optional(m_earlier->line(QLocale(), effectiveTimeZone()))
                                                     : std::nullopt;
    // Before a second purchase, the first one is what the user needs to know.
    m_status->setText(ordered ? *ordered : copy.statusText.value_or(QStringLiteral(" ")));
    // The line about an earlier order comes out muted too, because m_earlier is filled only while
    // orderSettled is false.
    m_status->setColor(copy.orderSettled ? OVPalette::live() : OVPalette::inkMuted());
    // A height is announced only when it differs from the last one. m_fittingHeight starts at 0,
    // so the first announcement comes from within the constructor, before anyone can have
    // connected; an owner reads fittingHeight() for the starting size.
    updateGeometry();
    if (const int height = fittingHeight(); height != m_fittingHeight) {
        m_fittingHeight = height;
        emit fittingHeightChanged(height);
    }
}

int MomentPurchaseSheetView::fittingHeight() const
{
    // Wrapped texts make the height depend on the width, so the layout is asked for its height at
    // the card's fixed width; the size hint serves only when nothing in the layout wraps.
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
}

void MomentPurchaseSheetView::runCheckoutButton()
{
    if (!m_model)
        return;
    if (m_checkoutOpensStore) {
        openStoreOrHandOff(*m_model);
        return;
    }
    // The sheet may close while the question is open; the press keeps what the window drew.
    const std::optional<ShownPurchase> drawn = m_drawn;
    // Evaluated from left to right: without an earlier order no question is asked, a refusal ends
    // the press, and after a yes the model is tested again before it is used.
    if (m_earlier && (!confirmBuyAgain(*m_earlier, window()) || !m_model))
        return;
    checkoutAction(*m_model, drawn);
}

void MomentPurchaseSheetView::openStoreOrHandOff(MomentPurchaseSheetModel& model)
{
    if (const std::optional<QUrl> store = model.storeURL()) {
        // Reported even when the opener refused the address.
        SafeURLOpener::open(*store);
        model.sheet().logMerchantOpened(QStringLiteral("merchant"));
        return;
    }
    model.handOff();
}

// While Link waits for approval a press only leads back to that approval, so it does not ask for
// another purchase and the drawn one is ignored.
void MomentPurchaseSheetView::checkoutAction(MomentPurchaseSheetModel& model, const std::optional<ShownPurchase>& drawn)
{
    CommercePurchaseSheetModel& sheet = model.sheet();
    if (sheet.isAwaitingLinkApproval()) {
        sheet.openLinkApproval();
    } else if (model.canApproveInLink()) {
        // The run started by itself; this press is what its terms are held against.
        if (drawn)
            sheet.pressShown(*drawn);
        sheet.buyWithLink();
    }
}

// A press can come before a redraw hides the button, so the need for a set-up is asked again here.
// Without a set-up address the press does nothing.
void MomentPurchaseSheetView::finishInLink(MomentPurchaseSheetModel& model)
{
    const CommercePurchaseSheetModel& sheet = model.sheet();
    if (sheet.needsLinkSetup() && sheet.linkSetupURL())
        SafeURLOpener::open(*sheet.linkSetupURL());
}

void MomentPurchaseSheetView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius);
    p.fillPath(card, OVPalette::panel().color());
    p.setPen(QPen(OVPalette::rule().color(), 1));
    p.drawPath(card);
}

} // namespace orvane
