/*
 * Builds the product page of one pick: photo, scrolling column of blocks, paging buttons and
 * action bar. The constructor lays out empty slots and calls refresh(), which takes the newest
 * copy of the pick, compares it and what derives from it with m_drawn, and rebuilds only the
 * blocks that differ. Later model changes request a redraw through m_redraw. A highlighted section
 * newly named by the model is scrolled to once the blocks are up to date. The helpers before the
 * page class turn picks, details and history into plain values, and hold no widgets.
 */
#include "buyer/BuyerProductView.h"

#include "buyer/BuyerActionBar.h"
#include "buyer/BuyerChipLabel.h"
#include "buyer/BuyerDetailSections.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerFactsRow.h"
#include "buyer/BuyerForYouState.h"
#include "buyer/BuyerHeldPress.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerOwnersPeopleRow.h"
#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerProductPhoto.h"
#include "buyer/BuyerQuoteTap.h"
#include "buyer/BuyerReasonRows.h"
#include "buyer/BuyerScrollArea.h"
#include "buyer/BuyerSparkline.h"
#include "buyer/BuyerStoreList.h"
#include "buyer/BuyerSurfaceModel.h"
#include "buyer/BuyerTextRuns.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"
#include "uikit/SymbolImage.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>

namespace orvane {

namespace {

constexpr qsizetype kChips = 4;
constexpr int kBlockSpacing = 18;
constexpr int kSectionsGap = 12;
constexpr int kColumnTrailing = 6;
constexpr int kColumnBottom = 24;
constexpr int kPagingInset = 14;
constexpr int kSparklineWidth = 360;
constexpr int kSparklineHeight = 54;
constexpr qreal kChevronSize = 13;

// Blocks of the scrolling column, by the id the model's highlighted section names.
const QString kPriceID = QStringLiteral("price");
const QString kSpecsID = QStringLiteral("specs");
const QString kOwnersID = QStringLiteral("owners_say");
const QString kPeopleID = QStringLiteral("people");
const QString kPurchaseID = QStringLiteral("purchase");

QFont serif(qreal size)
{
    return OVFonts::face(QStringLiteral("InstrumentSerif-Regular"), size);
}

// Text on the note fill, padded 12 by 9, in a rounded rectangle of radius 8.
class NoteBox : public QWidget {
public:
    explicit NoteBox(const QString& text)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 9, 12, 9);
        layout->addWidget(buyerParagraph(text, OVFonts::sans(12), OVPalette::accent()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 8), OVPalette::chip().color());
    }
};

// The area above the action bar; it tells the page when it changes size so the paging buttons follow.
class ContentArea : public QWidget {
public:
    // Runs after the base class has handled the resize, so the callback reads the new size. It may
    // be left unset.
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (resized)
            resized();
    }
};

} // namespace

// --- Pure helpers ---

std::optional<BuyerPriceBlockLines> priceBlockLines(const CommerceBuyerPick& pick)
{
    // Without a headline price there is no price block at all, and block() then reports none for
    // its id.
    const std::optional<BuyerHeadlinePrice> headline = headlinePrice(pick);
    if (!headline)
        return std::nullopt;
    BuyerPriceBlockLines lines{headline->price, headline->qualifier, false};
    // This wording takes the place of the price's qualifier, since the block has room for a single
    // note. The flag makes makeHeader paint it in the accent colour.
    if (pick.overUsualBand.value_or(false)) {
        lines.note = QStringLiteral("over your usual");
        lines.overUsual = true;
    }
    return lines;
}

std::optional<QString> quoteTextForPrice(const CommerceBuyerPick& pick)
{
    // Depends on the same headline price as priceBlockLines, so for one pick either both have a
    // value or neither has.
    const std::optional<BuyerHeadlinePrice> headline = headlinePrice(pick);
    if (!headline)
        return std::nullopt;
    return shownTitle(pick) + QStringLiteral(" at ") + headline->price;
}

std::optional<QString> closestMatchNote(const CommerceBuyerPick& pick)
{
    // The note needs both the flag and a non-empty gap text; either one alone gives nothing.
    if (!pick.near.value_or(false) || !pick.gap || pick.gap->isEmpty())
        return std::nullopt;
    return QStringLiteral("Closest match: ") + *pick.gap;
}

QStringList figureChipTexts(const std::optional<BuyerPickDetail>& detail)
{
    return detail ? figureLines(*detail, kChips) : QStringList{};
}

BuyerPriceHistoryBlock priceHistoryBlock(const CommerceBuyerPick& pick, const std::optional<BuyerPriceHistory>& history)
{
    // Gathers up to two sentences: the history's summary, then the pick's place against the usual
    // band.
    BuyerPriceHistoryBlock block;
    if (history)
        block.points = history->points.value_or(QList<BuyerPricePoint>{});
    if (history && history->summary && !history->summary->isEmpty())
        block.lines << *history->summary;
    // The pick's own price and band give the more exact sentence, with amounts. Only when they
    // yield nothing does the history's named position stand in.
    std::optional<QString> band = usualBandText(pick.product ? pick.product->price : std::nullopt, pick.band);
    if (!band || band->isEmpty())
        band = positionText(history ? history->band : std::nullopt);
    if (band && !band->isEmpty())
        block.lines << *band;
    return block;
}

qreal productTitleSize(const QString& title)
{
    return titleSizeByLength(title, 40, 34);
}

std::optional<QString> scrollTargetOnChange(const std::optional<QString>& old, const std::optional<QString>& now,
                                            const QStringList& shownIDs)
{
    // Only a change to a new, shown id scrolls. Going from "specs" to "purchase" gives "purchase"
    // if that block is shown; staying on "specs", or clearing the highlight, gives none.
    if (!now || now == old || !shownIDs.contains(*now))
        return std::nullopt;
    return now;
}

// --- Paging button ---

BuyerPagingButton::BuyerPagingButton(int step, QWidget* parent)
    : QAbstractButton(parent)
    , m_step(step)
{
    setFixedSize(kSide, kSide);
    setAccessibleName(step < 0 ? QStringLiteral("Previous pick") : QStringLiteral("Next pick"));
    setCursor(Qt::PointingHandCursor);
    // The button takes focus by tabbing but not by a click.
    setFocusPolicy(Qt::TabFocus);
}

bool BuyerPagingButton::hitButton(const QPoint& pos) const
{
    // Measures from the middle of the pixel to the middle of the button, so the corners of the
    // square widget outside the circle do not react.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= (kSide / 2.0) * (kSide / 2.0);
}

void BuyerPagingButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half a pixel in on each side, so that the outline, 1 wide and centred on this edge, stays
    // within the widget instead of being cut off.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(OVPalette::panel().color());
    p.drawEllipse(circle);
    p.setPen(QPen(OVPalette::buyerRule().color(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    const QPixmap chevron = symbolPixmap(m_step < 0 ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right"),
                                         OVPalette::buyerSecondary().color(), kChevronSize, devicePixelRatioF());
    // A pixmap's size counts device pixels. Dividing by its ratio gives the size to centre by: 26
    // pixels at ratio 2 take up 13.
    const QSizeF size = QSizeF(chevron.size()) / chevron.devicePixelRatio();
    p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), chevron);
}

// --- Slot ---

class BuyerProductView::Slot : public QWidget {
public:
    // A slot keeps a fixed place in its layout for a block that may come and go. It starts hidden,
    // so an empty one takes neither height nor spacing.
    explicit Slot(const QString& name = {})
    {
        setObjectName(name);
        bareLayout(new QVBoxLayout(this), 0);
        hide();
    }

    QWidget* content() const { return m_content; }

    // Replaces the content; none hides the slot, and with it the spacing around it.
    void set(QWidget* content)
    {
        // The old content leaves the layout and is hidden at once, so the two are never laid out
        // together. `content` must be a new widget: passing the current one again would leave it
        // marked for deletion.
        if (QPointer<QWidget> old = m_content) {
            layout()->removeWidget(old);
            old->hide();
            // Later: this may run inside a click of one of its buttons.
            old->deleteLater();
        }
        m_content = content;
        if (content)
            layout()->addWidget(content);
        setVisible(content != nullptr);
    }

private:
    QPointer<QWidget> m_content;
};

// --- Page ---

BuyerProductView::BuyerProductView(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pick(pick)
    , m_contentArea(new ContentArea())
    , m_photoColumn(new Slot())
    , m_column(new QWidget())
    , m_header(new Slot())
    , m_note(new Slot())
    , m_facts(new Slot())
    , m_reasons(new Slot())
    , m_owners(new Slot())
    , m_specs(new Slot(kSpecsID))
    , m_stores(new Slot(kPurchaseID))
    , m_history(new Slot())
    , m_sections(new BuyerDetailSections(model, pick, 130))
    , m_actionRow(new QWidget())
    , m_scrollAnimation(new QVariantAnimation(this))
{
    // Taken before the first refresh, so a highlight that is already set when the page opens
    // counts as seen and does not scroll.
    m_seenHighlight = m_model ? m_model->highlightedSection() : std::nullopt;

    auto* page = bareLayout(new QVBoxLayout(this), 0);
    // The only stretch on the page: the content area takes the height that is left, which keeps
    // the action bar at the bottom.
    page->addWidget(m_contentArea, 1);
    page->addWidget(new HairlineDivider(OVPalette::buyerRule()));
    auto* actionRow = new QHBoxLayout(m_actionRow);
    actionRow->setContentsMargins(28, 13, 28, 13);
    actionRow->setSpacing(10);
    page->addWidget(m_actionRow);

    // The scrolling column. Its blocks sit 10 in from the column's edges so that the detail sections, which reach
    // 10 beyond their content for their highlight, line up with them.
    const int bleed = BuyerSectionFrame::kBleed;
    auto* column = bareLayout(new QVBoxLayout(m_column), 0);
    // The detail sections bring 10 of their own below their content, so the margin is 24 less 10
    // and the visible gap comes to 24.
    column->setContentsMargins(0, 0, kColumnTrailing, kColumnBottom - bleed);
    auto* blocks = new QWidget();
    auto* stack = bareLayout(new QVBoxLayout(blocks), kBlockSpacing);
    stack->setContentsMargins(bleed, 0, bleed, 0);
    // This is the order on the page. The slots stay in place for good, so a block that appears
    // late still lands between the right neighbours.
    for (Slot* slot : {m_header, m_note, m_facts, m_reasons, m_owners, m_specs, m_stores, m_history})
        stack->addWidget(slot);
    column->addWidget(blocks);
    // 18 + 12 − 10 adds 20 here, and the sections' own reach of 10 makes it 30 to their content.
    column->addSpacing(kBlockSpacing + kSectionsGap - bleed);
    column->addWidget(m_sections);
    column->addStretch();
    // The column takes the viewport's width however wide its rows would like to be; its height follows them.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    m_column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_scroll = buyerScrollArea(m_column);
    m_scroll->setObjectName(QStringLiteral("buyer.product.scroll"));

    // The blocks are already set in by the bleed, so a spacing of 18 plus that 10 leaves 28
    // between the photo and the text. The right margin is reduced by the bleed in the same way.
    auto* row = bareLayout(new QHBoxLayout(m_contentArea), 28 - bleed);
    row->setContentsMargins(72, 22, 72 - bleed, 0);
    row->addWidget(m_photoColumn);
    row->addWidget(m_scroll, 1);
    // The cast holds because the constructor creates m_contentArea as a ContentArea. The paging
    // buttons lie outside the row's layout, so this callback is what moves them on a resize.
    static_cast<ContentArea*>(m_contentArea)->resized = [this] { placePagingButtons(); };

    m_scrollAnimation->setDuration(kScrollMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_scroll->verticalScrollBar()->setValue(value.toInt()); });

    if (m_model)
        connect(m_model, &BuyerSurfaceModel::changed, this, [this] { m_redraw.request(); });
    // The first fill is drawn directly, so the page has its blocks when the constructor returns.
    refresh();
}

std::optional<BuyerPickDetail> BuyerProductView::detail() const
{
    return m_model ? m_model->detail(m_pick) : std::nullopt;
}

std::optional<BuyerPriceHistory> BuyerProductView::history() const
{
    return m_model ? m_model->history(m_pick) : std::nullopt;
}

void BuyerProductView::refresh()
{
    // Without a model the page stays as last drawn. The methods called from here use m_model
    // without asking again, so this check must come first.
    if (!m_model)
        return;
    // The root view keeps the page while its pick stays selected; the model may hold a newer copy of it.
    if (std::optional<CommerceBuyerPick> fresh = m_model->pick(m_pick.id()))
        m_pick = std::move(*fresh);
    // On the first run nothing has been drawn, so the pick counts as changed and all its blocks
    // are built.
    const bool pickChanged = m_drawn.pick != m_pick;
    const std::optional<BuyerPickDetail> current = detail();
    const bool detailChanged = m_drawn.detail != current;

    if (pickChanged) {
        buildPhotoColumn();
        m_header->set(makeHeader());
        const std::optional<QString> note = closestMatchNote(m_pick);
        m_note->set(note ? new NoteBox(*note) : nullptr);
        m_facts->set(makeFacts());
        const QList<CommerceBuyerPickReason> reasons = m_pick.reasons.value_or(QList<CommerceBuyerPickReason>{});
        m_reasons->set(reasons.isEmpty() ? nullptr
                                         : new BuyerReasonRows(m_model, reasons, QStringLiteral("Why it’s here")));
    }
    if (pickChanged || detailChanged) {
        // The owners row and the store list depend on the detail as well as the pick, so they are
        // rebuilt when either changes. A detail that arrives later can therefore bring them in
        // without touching the header or photo.
        const bool pending = m_model->ownersPending(m_pick);
        // Kept beside the slot because block() needs the row itself to find its two columns. The
        // pointer and the slot must change together.
        m_ownersRow = rowShown(m_pick, current, pending) ? new BuyerOwnersPeopleRow(m_model, m_pick) : nullptr;
        m_owners->set(m_ownersRow);
        m_stores->set(storeListShown(m_pick, current) ? new BuyerStoreList(m_model, m_pick) : nullptr);
    }
    // Compared as finished texts: a new detail with the same figures leaves the chips alone.
    const QStringList chips = figureChipTexts(current);
    if (m_drawn.chips != chips)
        m_specs->set(chips.isEmpty() ? nullptr : makeSpecs(chips));
    // The history can change while the pick stays the same, so the finished block is compared on
    // every refresh.
    const BuyerPriceHistoryBlock historyBlock = priceHistoryBlock(m_pick, history());
    if (m_drawn.history != historyBlock)
        m_history->set(historyBlock.shown() ? makePriceHistory(historyBlock) : nullptr);

    // Recorded only after the blocks are built, because buildPhotoColumn compares the new pick
    // with the one drawn before.
    m_drawn.pick = m_pick;
    m_drawn.detail = current;
    m_drawn.chips = chips;
    m_drawn.history = historyBlock;
    // Paging and the action bar also depend on the other picks and the selection, so both are
    // checked on every refresh and keep comparisons of their own.
    refreshPaging();
    refreshActionBar();

    // Comes last, so that the shown ids include blocks built in this very refresh.
    const std::optional<QString> highlight = m_model->highlightedSection();
    const std::optional<QString> target = scrollTargetOnChange(m_seenHighlight, highlight, shownBlockIDs());
    // Remembered even when nothing scrolls, so that later refreshes with the same highlight leave
    // the user's scroll position alone.
    m_seenHighlight = highlight;
    if (target)
        scrollToBlock(*target);
}

void BuyerProductView::buildPhotoColumn()
{
    const std::optional<QString> url = m_pick.product ? m_pick.product->imageUrl : std::nullopt;
    const QString caption = photoCaption(m_pick);
    const std::optional<QString> rating = ratingText(m_pick);
    // The photo stays when only other fields of the pick changed, so its image is not loaded again.
    if (const auto* drawn = m_drawn.pick ? &*m_drawn.pick : nullptr;
        drawn && m_photoColumn->content() && (drawn->product ? drawn->product->imageUrl : std::nullopt) == url
        && photoCaption(*drawn) == caption && ratingText(*drawn) == rating)
        return;

    auto* box = new QWidget();
    box->setFixedWidth(kPhotoWidth);
    auto* stack = bareLayout(new QVBoxLayout(box), 8);
    auto* photo = new BuyerProductPhoto(url, caption);
    photo->setMaximumHeight(kPhotoMaxHeight);
    // With the width ignored, the photo's own size hint does not matter and it takes the width of
    // the box. Its height grows until kPhotoMaxHeight, after which the stretch below takes the
    // rest.
    photo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    stack->addWidget(photo, 1);
    if (rating) {
        // Qt 6.4 cannot switch the font to tabular figures; the rating keeps the default ones.
        stack->addWidget(new OVLabel(*rating, OVFonts::sans(11), OVPalette::buyerMuted()));
    }
    stack->addStretch();
    m_photoColumn->set(box);
}

QWidget* BuyerProductView::makeHeader()
{
    auto* header = new QWidget();
    auto* row = bareLayout(new QHBoxLayout(header), 18);

    auto* titles = new QWidget();
    auto* titleStack = bareLayout(new QVBoxLayout(titles), 4);
    if (m_pick.tag && !m_pick.tag->isEmpty())
        titleStack->addWidget(new BuyerMonoLabel(*m_pick.tag, 10, OVPalette::accent()), 0, Qt::AlignLeft);
    const QString title = shownTitle(m_pick);
    titleStack->addWidget(buyerParagraph(title, serif(productTitleSize(title)), OVPalette::ink(), 0, 3));
    if (m_pick.product) {
        if (const std::optional<QString> variant = variantLine(*m_pick.product))
            titleStack->addWidget(buyerParagraph(*variant, OVFonts::sans(12), OVPalette::buyerSecondary()));
    }
    row->addWidget(titles, 1, Qt::AlignTop);

    // The old block goes away with the old header. Without this reset, a pick that has lost its
    // price would still report a price block to scroll to.
    m_priceBlock = nullptr;
    if (const std::optional<BuyerPriceBlockLines> lines = priceBlockLines(m_pick)) {
        auto* block = new QWidget();
        block->setObjectName(kPriceID);
        auto* stack = bareLayout(new QVBoxLayout(block), 3);
        // Qt 6.4 cannot switch the font to tabular figures; the price keeps the default ones.
        auto* price = new OVLabel(lines->price, serif(38), OVPalette::ink());
        // The quote text can be read without a check, since it has a value whenever `lines` has
        // one.
        stack->addWidget(new BuyerQuoteTap(price, *quoteTextForPrice(m_pick), m_model), 0, Qt::AlignRight);
        if (!lines->note.isEmpty())
            stack->addWidget(new OVLabel(lines->note, OVFonts::sans(10),
                                         lines->overUsual ? OVPalette::accent() : OVPalette::buyerMuted()),
                             0, Qt::AlignRight);
        // Never squeezed: the title gives way.
        block->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(block, 0, Qt::AlignTop);
        m_priceBlock = block;
    }
    return header;
}

QWidget* BuyerProductView::makeFacts()
{
    auto* box = new QWidget();
    auto* stack = bareLayout(new QVBoxLayout(box), 8);
    stack->addWidget(new BuyerFactsRow(facts(m_pick)));
    if (const std::optional<QString> note = offerNote(m_pick))
        stack->addWidget(buyerParagraph(*note, OVFonts::sans(12), OVPalette::accent()));
    return box;
}

QWidget* BuyerProductView::makeSpecs(const QStringList& chips)
{
    auto* specs = new QWidget();
    auto* row = bareLayout(new QHBoxLayout(specs), 6);
    for (const QString& text : chips) {
        auto* chip = new BuyerQuoteTap(new BuyerChipLabel(text, OVPalette::buyerSecondary()), text, m_model);
        chip->setObjectName(text);
        row->addWidget(chip);
    }
    // Takes the spare width, so the chips stay together at the left.
    row->addStretch();
    return specs;
}

QWidget* BuyerProductView::makePriceHistory(const BuyerPriceHistoryBlock& block)
{
    auto* box = new QWidget();
    auto* stack = bareLayout(new QVBoxLayout(box), 8);
    stack->addWidget(new BuyerMonoLabel(QStringLiteral("Price"), 9, OVPalette::buyerMuted()), 0, Qt::AlignLeft);
    // The line and the sentences are independent: a history can show either without the other.
    if (block.sparkline()) {
        auto* sparkline = new BuyerSparkline(block.points);
        sparkline->setFixedHeight(kSparklineHeight);
        sparkline->setMaximumWidth(kSparklineWidth);
        sparkline->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        stack->addWidget(sparkline);
    }
    // The sentences run on as one paragraph, the summary first.
    if (!block.lines.isEmpty())
        stack->addWidget(buyerParagraph(block.lines.join(u' '), OVFonts::sans(11), OVPalette::buyerSecondary(), 3));
    return box;
}

void BuyerProductView::refreshPaging()
{
    // With fewer than two picks there is nowhere to page to. The buttons are made or removed only
    // when this answer changes, so a refresh in between keeps them along with their focus.
    const bool paging = m_model->picks().size() >= 2;
    if (m_drawn.paging == paging)
        return;
    m_drawn.paging = paging;
    delete m_previous;
    delete m_next;
    // placePagingButtons also runs on each resize and tests these pointers, so they must not be
    // left pointing at deleted buttons.
    m_previous = m_next = nullptr;
    if (!paging)
        return;
    for (int step : {-1, 1}) {
        auto* button = new BuyerPagingButton(step, m_contentArea);
        connect(button, &QAbstractButton::clicked, this, [this, step] {
            if (m_model)
                m_model->page(step, QStringLiteral("arrow"));
        });
        // A child added to a parent that is already visible stays hidden until it is shown, and no
        // layout does that here.
        button->show();
        (step < 0 ? m_previous : m_next) = button;
    }
    placePagingButtons();
}

void BuyerProductView::placePagingButtons()
{
    // Centres the buttons in the content area, without the action bar. This runs on a resize and
    // after the buttons are made, as a new button has no position yet.
    const int top = (m_contentArea->height() - BuyerPagingButton::kSide) / 2;
    if (m_previous) {
        m_previous->move(kPagingInset, top);
        // Keeps the button above the photo and the scrolling column where they overlap.
        m_previous->raise();
    }
    if (m_next) {
        m_next->move(m_contentArea->width() - kPagingInset - BuyerPagingButton::kSide, top);
        m_next->raise();
    }
}

void BuyerProductView::refreshActionBar()
{
    // Ids and titles alternate in one list, so adding, removing, reordering or renaming a pick
    // each makes it differ from the one drawn.
    QStringList picks;
    for (const CommerceBuyerPick& pick : m_model->picks())
        picks << pick.id() << shownTitle(pick);
    const std::optional<int> selected = m_model->selectedIndex();
    const std::optional<EarlierOrder> earlier = m_model->earlierOrder();
    const ShownPurchase shown = m_model->shownPurchase(m_pick);
    // Kept otherwise, so that an open "Not this" popover survives changes that leave the bar as it is.
    if (m_drawn.barPick == m_pick && m_drawn.barPicks == picks && m_drawn.barSelected == selected
        && m_drawn.barEarlier == earlier && m_drawn.barShown == shown)
        return;
    // A bar replaced under a held button would lose its press: it is redrawn once the button is let go.
    if (afterHeldPress(m_actionBar, this, [this] { m_redraw.request(); }))
        return;
    // Stored only once the bar is really being replaced. If these were set before the wait for a
    // held button, the later redraw would find no difference and keep the old bar.
    m_drawn.barPick = m_pick;
    m_drawn.barPicks = picks;
    m_drawn.barSelected = selected;
    m_drawn.barEarlier = earlier;
    m_drawn.barShown = shown;
    // Hidden at once and deleted later, so the old bar never stands beside the new one, and a
    // click still running in it can finish.
    if (QPointer<QWidget> old = m_actionBar) {
        m_actionRow->layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_actionBar = new BuyerActionBar(m_model, m_pick);
    m_actionRow->layout()->addWidget(m_actionBar);
}

// Finds the widget to scroll to for a section id, or null when it is not on the page. Ids that the
// page has no block of its own for are passed on to the detail sections.
QWidget* BuyerProductView::block(const QString& id) const
{
    // Blocks that the page leaves out are never built, so a block that exists is shown.
    if (id == kPriceID)
        return m_priceBlock;
    // The slot itself exists all the time, so its content tells whether the block is shown.
    if (id == kSpecsID)
        return m_specs->content() ? m_specs : nullptr;
    if (id == kOwnersID)
        return m_ownersRow ? m_ownersRow->ownersColumnWidget() : nullptr;
    if (id == kPeopleID)
        return m_ownersRow ? m_ownersRow->peopleColumnWidget() : nullptr;
    if (id == kPurchaseID)
        return m_stores->content() ? m_stores : nullptr;
    return m_sections->section(id);
}

QStringList BuyerProductView::shownBlockIDs() const
{
    QStringList ids;
    // Asking block() for each id keeps this list in step with what scrollToBlock can find.
    for (const QString& id : {kPriceID, kOwnersID, kPeopleID, kSpecsID, kPurchaseID}) {
        if (block(id))
            ids << id;
    }
    return ids + m_sections->sectionIDs();
}

void BuyerProductView::scrollToBlock(const QString& id, int attempt)
{
    // The widget may be replaced before the timer fires; the pointer is then null and the scroll
    // is dropped.
    QPointer<QWidget> widget = block(id);
    // New blocks are shown and laid out in a later turn; scroll once they have their place.
    QTimer::singleShot(0, this, [this, widget, id, attempt] {
        if (!widget)
            return;
        // A block still hidden is looked up again by id in a later turn. The retries end at
        // attempt 3, which goes ahead regardless, so a block that stays hidden cannot keep the
        // timer going.
        if (widget->isHidden() && attempt < 3) {
            scrollToBlock(id, attempt + 1);
            return;
        }
        // Brings pending layout changes into effect, as the position read below would otherwise be
        // the one from before the rebuild.
        m_column->layout()->activate();
        QScrollBar* bar = m_scroll->verticalScrollBar();
        // Measured from the top of the column, so it is the very scroll value that puts the block
        // at the top of the view.
        const int top = widget->mapTo(m_column, QPoint(0, 0)).y();
        // Stopping first and starting from the bar's present value lets a second scroll carry on
        // from where the first had got to, without a jump.
        m_scrollAnimation->stop();
        m_scrollAnimation->setStartValue(bar->value());
        // Blocks near the end cannot reach the top: with a maximum of 700, a block at 900 scrolls
        // to 700.
        m_scrollAnimation->setEndValue(std::clamp(top, bar->minimum(), bar->maximum()));
        m_scrollAnimation->start();
    });
}

} // namespace orvane
