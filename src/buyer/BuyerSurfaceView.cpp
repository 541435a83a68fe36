/*
 * Draws the buyer window from its model: a header, a hairline, a main row with the stage and the
 * chat column, and a buy sheet laid over all of them. The model's changed signal leads to refresh,
 * which brings header, stage, chat and sheet up to date in that order. Header actions write to the
 * model and leave the redrawing to that signal, lending it a duration through m_ownTransitionMs
 * while the call runs. Movement goes through transition, whose steps set opacity or the progress
 * values that the layout methods turn into geometry.
 */
#include "buyer/BuyerSurfaceView.h"

#include "buyer/BuyerBuySheet.h"
#include "buyer/BuyerChatColumn.h"
#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerKeyRouter.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerOverviewView.h"
#include "buyer/BuyerProductView.h"
#include "buyer/BuyerSurfaceModel.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSpinner.h"
#include "uikit/SegmentedPill.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMargins>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace orvane {

namespace {

using Screen = BuyerSurfaceModel::Screen;
using Kind = BuyerStageState::Kind;

// A plain header control: its text in a kit font and colour, optionally underlined or outlined by a capsule. The
// whole padded area takes the click; disabled, it is drawn dimmed.
class HeaderButton : public QAbstractButton {
public:
    // The colour is held by pointer, so it has to outlive the button. Its shade is asked for at
    // each paint, which lets a repaint pick up a changed appearance.
    struct Look {
        QFont font;
        const OVColor* color;
        bool underline = false;
        bool capsule = false;
        QMargins padding;
    };

    HeaderButton(const QString& text, const Look& look, const QString& name)
        : m_look(look)
    {
        setObjectName(name);
        setText(text);
        // The underline goes into the font before setFont, so measuring and drawing use the same
        // font.
        m_look.font.setUnderline(look.underline);
        setFont(m_look.font);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // A text 60 wide and 14 high with the chat pill's padding of 10 and 4 gives a button of 80
        // by 22.
        return QSize(fm.horizontalAdvance(text()), fm.height()).grownBy(m_look.padding);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? (isDown() ? 0.6 : 1.0) : 0.4);
        if (m_look.capsule)
            paintShape(p, QRectF(rect()), 0, std::nullopt, OVPalette::buyerRule().color(), true);
        p.setFont(font());
        p.setPen(m_look.color->color());
        // Direction controls are left out of the drawing alone; text() still returns them.
        p.drawText(rect().marginsRemoved(m_look.padding), Qt::AlignCenter, withoutDirectionControls(text()));
    }

private:
    Look m_look;
};

// A line 1 wide, as tall as the space offered.
class VerticalRule : public QWidget {
public:
    VerticalRule() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), OVPalette::buyerRule().color()); }
};

// The equal stretches above and below keep the items in the middle at whatever height the box
// gets. The box has no parent yet, so the caller has to give it one.
QWidget* centredColumn(const QList<QWidget*>& items, int spacing)
{
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(spacing);
    column->addStretch();
    for (QWidget* item : items)
        column->addWidget(item, 0, Qt::AlignHCenter);
    column->addStretch();
    return box;
}

// The empty stage counts as ready too: the picks are there, but no product is selected.
bool isReady(Kind kind)
{
    return kind != Kind::loading && kind != Kind::failed;
}

} // namespace

// --- Phase panel ---

BuyerPhasePanel::BuyerPhasePanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("buyer.phase"));
    auto* spinner = new OVSpinner(OVSpinner::kSmallSize);
    m_loadingText = new OVLabel(QString(), OVFonts::sans(12), OVPalette::buyerMuted());
    m_loadingText->setObjectName(QStringLiteral("buyer.loading"));
    m_loading = centredColumn({spinner, m_loadingText}, 10);
    // centredColumn returns a box without a parent; from here the panel owns it, and resizeEvent
    // sizes it.
    m_loading->setParent(this);

    // Placed by hand: a wrapping label in a layout gets its one-line width and loses lines.
    m_failure = new QWidget(this);
    m_failureText = new OVLabel(QString(), OVFonts::sans(13), OVPalette::buyerSecondary(), m_failure);
    m_failureText->setObjectName(QStringLiteral("buyer.failure"));
    m_failureText->setWordWrap(true);
    m_failureText->setAlignment(Qt::AlignCenter);
    m_failureText->setMaximumWidth(BuyerSurfaceView::kFailureMaxWidth);
}

void BuyerPhasePanel::setPhase(const BuyerSurfaceModel::Phase& phase, const QString& query)
{
    using PhaseKind = BuyerSurfaceModel::Phase::Kind;
    // The panel hides itself once the phase is ready, leaving the stage to the screen widget.
    setVisible(phase.kind != PhaseKind::ready);
    m_loading->setVisible(phase.kind == PhaseKind::loading);
    m_loadingText->setText(buyerLoadingText(query));
    m_failure->setVisible(phase.kind == PhaseKind::failed);
    // The model's words as they stand; the label never reads them as markup.
    m_failureText->setText(phase.kind == PhaseKind::failed ? phase.message : QString());
    // A new message can wrap to another number of lines, so the label is measured and centred
    // again.
    placeFailure();
}

void BuyerPhasePanel::placeFailure()
{
    // Leaves 24 free on either side: a panel 300 wide gives a label of 252, up to the maximum
    // width. A panel narrower than 48 gives 0 and not a negative width.
    const int width = std::min(BuyerSurfaceView::kFailureMaxWidth, std::max(0, this->width() - 48));
    // The height depends on how the text wraps, so it can be asked for only once the width is
    // settled.
    const int height = m_failureText->heightForWidth(width);
    m_failureText->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void BuyerPhasePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_loading->setGeometry(rect());
    m_failure->setGeometry(rect());
    placeFailure();
}

BuyerSurfaceView::BuyerSurfaceView(BuyerSurfaceModel* model, bool wasNarrow, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("buyer.surface"));
    // The caller's flag stands until the first display, when the narrow rule's appear replaces it
    // with the real width's answer.
    m_narrow.wasNarrow = wasNarrow;
    registerBundledFonts();
    setFont(OVFonts::sans(13));
    const auto inkText = [this] {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, OVPalette::ink().color());
        colours.setColor(QPalette::Text, OVPalette::ink().color());
        setPalette(colours);
    };
    // A palette holds finished colours, so it is filled now and again at each appearance change;
    // otherwise the text would keep the old ink.
    inkText();
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, inkText);

    auto* frame = bareLayout(new QVBoxLayout(this), 0);
    buildHeader();
    frame->addWidget(m_header);
    m_rule = new HairlineDivider(OVPalette::buyerRule());
    m_rule->setObjectName(QStringLiteral("buyer.rule"));
    frame->addWidget(m_rule);
    buildMainRow();
    frame->addWidget(m_main, 1);

    if (m_model)
        connect(m_model, &BuyerSurfaceModel::changed, this, &BuyerSurfaceView::modelChanged);
    // The first fill takes no time: the parts stand in place without fading or sliding in.
    refresh(0);
}

void BuyerSurfaceView::buildHeader()
{
    m_header = new QWidget();
    m_header->setObjectName(QStringLiteral("buyer.header"));
    m_header->setFixedHeight(OVMetrics::toolbarHeight);
    m_headerRow = new QHBoxLayout(m_header);
    m_headerRow->setContentsMargins(0, 0, kHeaderTrailing, 0);
    m_headerRow->setSpacing(kHeaderSpacing);
    // Room for the title-bar buttons when the window draws its content under them; plain space otherwise. The
    // row's spacing follows it as it follows every item.
    m_headerRow->addSpacing(kHeaderStart + kHeaderSpacing);

    m_back = new HeaderButton(QString(), {OVFonts::sans(12), &OVPalette::buyerMuted(), false, false, QMargins()},
                              QStringLiteral("buyer.back"));
    connect(m_back, &QAbstractButton::clicked, this, &BuyerSurfaceView::goBack);
    m_headerRow->addWidget(m_back);

    m_query = new OVParagraph(QString(), OVFonts::sans(12), OVPalette::buyerMuted(), 0);
    m_query->setObjectName(QStringLiteral("buyer.query"));
    m_query->setMaximumLineCount(1);
    m_headerRow->addWidget(m_query, 0, Qt::AlignVCenter);
    m_headerRow->addStretch(1);

    m_banner = new QWidget();
    m_banner->setObjectName(QStringLiteral("buyer.banner"));
    auto* banner = bareLayout(new QHBoxLayout(m_banner), 6);
    m_bannerText = new OVParagraph(QString(), OVFonts::sans(12), OVPalette::buyerMuted(), 0);
    m_bannerText->setMaximumLineCount(1);
    // The text takes the banner's spare width, so Undo stays beside it at its own size.
    banner->addWidget(m_bannerText, 1, Qt::AlignVCenter);
    m_undo = new HeaderButton(QStringLiteral("Undo"),
                              {OVFonts::sans(12), &OVPalette::buyerMuted(), true, false, QMargins()},
                              QStringLiteral("buyer.undo"));
    connect(m_undo, &QAbstractButton::clicked, this, &BuyerSurfaceView::bringBack);
    banner->addWidget(m_undo);
    m_headerRow->addWidget(m_banner, 0);

    m_position = new BuyerMonoLabel(QString(), 10, OVPalette::buyerMuted());
    m_position->setObjectName(QStringLiteral("buyer.position"));
    m_headerRow->addWidget(m_position);

    m_chatPill = new HeaderButton(QString(),
                                  {OVFonts::sans(11), &OVPalette::ink(), false, true, QMargins(10, 4, 10, 4)},
                                  QStringLiteral("buyer.chatPill"));
    connect(m_chatPill, &QAbstractButton::clicked, this, &BuyerSurfaceView::toggleChat);
    m_headerRow->addWidget(m_chatPill);

    // Ctrl+[ is the desktop's form of the back shortcut; it is enabled on the product page only.
    m_backKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), this);
    m_backKeys->setContext(Qt::WindowShortcut);
    connect(m_backKeys, &QShortcut::activated, this, &BuyerSurfaceView::goBack);
}

void BuyerSurfaceView::buildMainRow()
{
    m_main = new QWidget();
    m_main->setObjectName(QStringLiteral("buyer.main"));
    // The main row has no layout, as its two parts overlap and slide. The filter tells this view
    // of its resizes so that layoutMainRow can place them.
    m_main->installEventFilter(this);

    m_stage = new QWidget(m_main);
    m_stage->setObjectName(QStringLiteral("buyer.stage"));

    m_phase = new BuyerPhasePanel(m_stage);

    // Holds a rule 1 wide and the chat at a fixed width; layoutMainRow counts on exactly that sum
    // for the box.
    m_chatBox = new QWidget(m_main);
    m_chatBox->setObjectName(QStringLiteral("buyer.chatBox"));
    auto* chatRow = bareLayout(new QHBoxLayout(m_chatBox), 0);
    chatRow->addWidget(new VerticalRule());
    m_chat = new BuyerChatColumn(m_model);
    m_chat->setFixedWidth(OVMetrics::buyerChatWidth);
    chatRow->addWidget(m_chat);
    m_chatBox->hide();
}

// --- Model changes ---

void BuyerSurfaceView::modelChanged()
{
    // The longer of the two durations wins. A model step of 280 with no time from the view gives
    // 280, while a header action can lend time to a change the model makes without a step.
    refresh(std::max(m_model ? m_model->transitionMs() : 0, m_ownTransitionMs));
}

void BuyerSurfaceView::refresh(int transitionMs)
{
    if (!m_model)
        return;
    refreshHeader();
    // The stage goes before the chat because refreshChat reads the chatShown value stored here.
    refreshStage(transitionMs);
    refreshChat(transitionMs);
    refreshSheet();
}

void BuyerSurfaceView::refreshHeader()
{
    const BuyerHeaderState state = BuyerHeaderState::of(*m_model);
    const bool product = state.variant == BuyerHeaderState::Variant::product;
    m_back->setText(state.backLabel);
    m_back->setVisible(product);
    m_backKeys->setEnabled(product);
    m_query->setText(state.query);
    m_query->setVisible(!product);
    m_position->setMonoText(state.position.value_or(QString()));
    m_position->setVisible(product && state.position.has_value());
    m_chatPill->setText(state.chatPill);
    m_chatPill->setVisible(product);
    m_bannerText->setText(state.banner.value_or(QString()));
    m_undo->setEnabled(state.undoEnabled);
    m_banner->setVisible(state.banner.has_value());
    // The product page passes an empty list, which removes the switch; a new one is built on the
    // way back to a list screen.
    setSegments(product ? QStringList{} : state.segments);
    // Comes after setSegments, which may have removed the switch or built a new one that doesn't
    // show the model's screen yet.
    if (m_segments)
        m_segments->setSelection(state.segment);
    // The new texts may have other widths, so the row has to ask these buttons for their size
    // again.
    m_back->updateGeometry();
    m_chatPill->updateGeometry();
}

void BuyerSurfaceView::setSegments(const QStringList& segments)
{
    // Equal options keep the switch and whatever it is doing. A changed count, such as "All 7" to
    // "All 8", builds a new one.
    if (m_segments && m_segments->options() == segments)
        return;
    if (m_segments) {
        // Later: this may run inside the switch's own click.
        m_segments->hide();
        // The old switch lives on until the event loop deletes it; without its name, a search for
        // "buyer.segments" finds the new one.
        m_segments->setObjectName(QString());
        m_segments->deleteLater();
        m_segments = nullptr;
    }
    if (segments.isEmpty())
        return;
    m_segments = new SegmentedPill(segments);
    m_segments->setObjectName(QStringLiteral("buyer.segments"));
    connect(m_segments, &SegmentedPill::selectionChanged, this, &BuyerSurfaceView::choose);
    m_headerRow->addWidget(m_segments);
}

void BuyerSurfaceView::refreshStage(int transitionMs)
{
    const BuyerStageState state = BuyerStageState::of(*m_model);
    const BuyerStageState::Kind kind = state.kind;
    // A phase change shows at once; screen and page changes move as the model's step asks.
    const bool phaseChanged = !m_stageState || isReady(m_stageState->kind) != isReady(kind)
                              || (!isReady(kind) && m_stageState->kind != kind);
    // The key is a pick's id on the product page and empty elsewhere. Paging from one pick to
    // another therefore builds a new page, while a change to the same pick's data keeps the
    // widget.
    const bool sameScreen = m_stageState && m_stageState->kind == kind && m_stageState->key == state.key;
    // Stored before the early return below, because opening the chat changes chatShown while kind
    // and key stay the same.
    m_stageState = state;

    // Runs even when the screen stays, since the failure message or the query may have changed
    // within the same phase.
    m_phase->setPhase(m_model->phase(), m_model->query());
    if (sameScreen)
        return;

    // From loading to the picks the time is 0 even if the model asks for 300; from one ready
    // screen to another the 300 is kept.
    const int ms = phaseChanged ? 0 : transitionMs;
    switch (kind) {
    case Kind::forYou: {
        auto* forYou = new BuyerForYouView(m_model);
        // The screen runs its own changes through animate so that this view times them. If the
        // view is gone, the action still runs, just without the timing.
        forYou->setScreenAnimator(
            [surface = QPointer<BuyerSurfaceView>(this)](int ms, const std::function<void()>& action) {
                if (surface)
                    surface->animate(ms, action);
                else
                    action();
            });
        replaceScreen(forYou, false, ms);
        break;
    }
    case Kind::all:
        replaceScreen(new BuyerOverviewView(m_model), false, ms);
        break;
    case Kind::product:
        // The pick can be read without a check: BuyerStageState chose this kind a moment ago
        // because selectedPick held a value.
        replaceScreen(new BuyerProductView(m_model, *m_model->selectedPick()), true, ms);
        break;
    case Kind::loading:
    case Kind::failed:
    case Kind::empty:
        // No screen takes the place of the old one. For loading and failed the phase panel fills
        // the stage; for empty it stays bare.
        replaceScreen(nullptr, false, ms);
        break;
    }
    layoutStage();
}

void BuyerSurfaceView::replaceScreen(QWidget* next, bool slides, int transitionMs)
{
    if (QPointer<QWidget> old = m_screen) {
        if (transitionMs > 0) {
            // Kept in this list so that layoutStage goes on sizing the old screen while it fades.
            // The end of the transition takes it out again and deletes it.
            m_leaving.append(old);
            transition(
                transitionMs,
                [old](qreal t) {
                    if (old)
                        setDrawnOpacity(old, 1 - t);
                },
                [this, old] {
                    m_leaving.removeAll(old);
                    if (old)
                        old->deleteLater();
                });
        } else {
            // Hidden first because deleteLater waits for the event loop, and until then the old
            // screen would still be seen.
            old->hide();
            old->deleteLater();
        }
    }
    // Written before the early return, so that a null next also clears the current screen.
    m_screen = next;
    m_screenShift = 0;
    if (!next)
        return;
    next->setParent(m_stage);
    next->setObjectName(QStringLiteral("buyer.screen"));
    if (slides) {
        // Leading is the left edge in a left-to-right layout.
        const int edge = buyerPageEntranceEdge(m_model->pageDirection());
        // Keeps the edge in reading direction, or 0 when nothing moves. The shift is then mirrored
        // for right-to-left: a trailing edge of 1 starts at -1, which is the left side.
        m_lastPageEntrance = transitionMs > 0 ? edge : 0;
        m_screenShift = m_lastPageEntrance * (layoutDirection() == Qt::RightToLeft ? -1 : 1);
    }
    next->show();
    // The new screen lies above the one fading out, which still covers the same area.
    next->raise();
    if (transitionMs <= 0)
        return;
    QPointer<QWidget> entering = next;
    // Held apart from m_screenShift, which the steps overwrite as they go.
    const qreal from = m_screenShift;
    transition(transitionMs, [this, entering, from](qreal t) {
        if (!entering)
            return;
        setDrawnOpacity(entering, t);
        // Another screen may have come in before this one arrived; the shift then belongs to the
        // newer one and must not be written from here. From 1, a t of 0.25 leaves a shift of 0.75,
        // or 600 on a stage 800 wide.
        if (entering == m_screen) {
            m_screenShift = from * (1 - t);
            layoutStage();
        }
    });
}

void BuyerSurfaceView::refreshChat(int transitionMs)
{
    const bool shown = m_stageState && m_stageState->chatShown;
    if (shown == m_chatShown)
        return;
    m_chatShown = shown;
    // Two running moves would both write m_chatProgress and make the column jump, so the earlier
    // one ends first.
    if (m_chatMove)
        m_chatMove->stop();
    // Starts from where the column stands, not from an end. Closed again at 0.4, it goes from 0.4
    // to 0 and is at 0.2 when t is 0.5.
    const qreal from = m_chatProgress;
    const qreal to = shown ? 1 : 0;
    m_chatMove = transition(transitionMs, [this, from, to](qreal t) {
        m_chatProgress = from + (to - from) * t;
        layoutMainRow();
    });
}

void BuyerSurfaceView::refreshSheet()
{
    const std::optional<CommerceBuyerPick> pick = m_model->buySheetPick();
    // Without a pick the key is dropped too, so an id whose pick is not found closes the sheet.
    const std::optional<QString> key = pick ? m_model->buySheetPickID() : std::nullopt;
    // The sheet is rebuilt only when its pick's id changes; other model changes leave the open one
    // in place.
    if (key == m_sheetKey)
        return;
    m_sheetKey = key;
    // The steps below hold their own guarded pointer, since m_sheet soon names the next sheet or
    // none.
    if (QPointer<BuyerBuySheet> old = m_sheet) {
        // A sheet on its way out takes no clicks: they go to the window it uncovers.
        old->setAttribute(Qt::WA_TransparentForMouseEvents);
        transition(
            kSheetMs,
            [old](qreal t) {
                if (old)
                    setDrawnOpacity(old, 1 - t);
            },
            [old] {
                if (old)
                    old->deleteLater();
            });
    }
    // Cleared at once, so a resize during the fade no longer reaches the leaving sheet.
    m_sheet = nullptr;
    if (!pick)
        return;
    m_sheet = new BuyerBuySheet(m_model, *pick, this);
    m_sheet->setObjectName(QStringLiteral("buyer.buySheet"));
    // The sheet covers the whole view, header included. It is in no layout, so resizeEvent has to
    // repeat this.
    m_sheet->setGeometry(rect());
    m_sheet->show();
    m_sheet->raise();
    QPointer<BuyerBuySheet> entering = m_sheet;
    transition(kSheetMs, [entering](qreal t) {
        if (entering)
            setDrawnOpacity(entering, t);
    });
}

// --- Transitions ---

QVariantAnimation* BuyerSurfaceView::transition(int ms, const std::function<void(qreal)>& step,
                                                const std::function<void()>& done)
{
    // With no time to spend, the end state and done both run before the return, and the caller
    // gets null in place of an animation.
    if (ms <= 0) {
        step(1);
        if (done)
            done();
        return nullptr;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(ms);
    // Slow at both ends: after a quarter of the time t is 0.125, at half time it is 0.5. The steps
    // receive this eased value.
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [step](const QVariant& value) { step(value.toReal()); });
    if (done)
        connect(animation, &QAbstractAnimation::finished, this, done);
    // Sets the start state before anything is painted, or an entering screen would flash at full
    // opacity. The step therefore runs before the caller has the returned pointer.
    step(0);
    // The animation deletes itself once it finishes or is stopped, so a pointer to it must not be
    // relied on after that.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

int BuyerSurfaceView::runningTransitions() const
{
    int running = 0;
    // Direct children alone are looked at, leaving out animations that belong to the screens. One
    // that has stopped but is not yet deleted isn't counted.
    for (const QVariantAnimation* animation : findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly))
        running += animation->state() == QAbstractAnimation::Running ? 1 : 0;
    return running;
}

void BuyerSurfaceView::settleTransitions()
{
    for (QVariantAnimation* animation : findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly)) {
        // Jumping to the full duration sends the last value and ends the animation, so its done
        // step runs as well. Deletion is put off to the event loop, which keeps the list valid
        // during the loop.
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
    }
}

// --- Layout ---

void BuyerSurfaceView::layoutMainRow()
{
    const QRect area = m_main->rect();
    // The extra 1 is the vertical rule in front of the chat column.
    const int chatWidth = OVMetrics::buyerChatWidth + 1;
    // The part of the box that has slid in: a box 341 wide at progress 0.5 shows 171, and the
    // stage gives up just that much.
    const int visible = int(std::round(chatWidth * m_chatProgress));
    const QRect stage(0, 0, area.width() - visible, area.height());
    // The box keeps its full width and slides past the edge, so the chat's text doesn't wrap anew
    // during the move.
    const QRect chat(area.width() - visible, 0, chatWidth, area.height());
    // Both rectangles are worked out left to right; visualRect mirrors them in a right-to-left
    // layout, where the chat comes in at the left.
    m_stage->setGeometry(QStyle::visualRect(layoutDirection(), area, stage));
    m_chatBox->setGeometry(QStyle::visualRect(layoutDirection(), area, chat));
    m_chatBox->setVisible(visible > 0);
    setDrawnOpacity(m_chatBox, m_chatProgress);
    // The stage's children are placed by hand too, so a new stage size has to be passed on to them
    // here.
    layoutStage();
}

void BuyerSurfaceView::layoutStage()
{
    const QRect area = m_stage->rect();
    m_phase->setGeometry(area);
    // Leaving screens fill the stage without a shift: they fade where they stand while the new one
    // slides.
    for (const QPointer<QWidget>& old : std::as_const(m_leaving)) {
        if (old)
            old->setGeometry(area);
    }
    // The shift is a share of the stage width: 1 puts the screen one full width to the right, 0 in
    // place.
    if (m_screen)
        m_screen->setGeometry(area.translated(int(std::round(m_screenShift * area.width())), 0));
}

bool BuyerSurfaceView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_main && event->type() == QEvent::Resize)
        layoutMainRow();
    // The event is passed on to the base class, so the main row still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// --- Width rule and first display ---

void BuyerSurfaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The opening width is judged once. After that resizeEvent keeps the narrow flag up to date,
    // and showing the window again doesn't close a chat the user opened.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // Safe each time: the router is installed once per process.
    BuyerKeyRouter::install();
    // appear stands first in the condition so that it records the width even without a model;
    // turned round, later resizes would go on being ignored.
    if (m_narrow.appear(width()) && m_model)
        m_model->setChatOpen(false);
}

void BuyerSurfaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_sheet)
        m_sheet->setGeometry(rect());
    // Here too the rule is asked before the model is checked, since asking also updates its flag.
    if (m_narrow.resize(event->size().width()) && m_model)
        m_model->setChatOpen(false);
}

void BuyerSurfaceView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OVPalette::paper().color());
}

// --- Header actions ---

void BuyerSurfaceView::goBack()
{
    if (!m_model || m_model->screen() != Screen::detail)
        return;
    // Cleared before the duration is set, so kBackMs is lent to the screen change alone.
    m_model->setHighlightedSection(std::nullopt);
    // modelChanged reads this while back() runs, so it reaches only changes announced during the
    // call. The reset afterwards keeps later, unrelated changes from moving at this pace.
    m_ownTransitionMs = kBackMs;
    m_model->back();
    m_ownTransitionMs = 0;
}

void BuyerSurfaceView::animate(int ms, const std::function<void()>& action)
{
    // The former value is put back, not 0, so that a call inside another keeps the outer time:
    // with 300 outside and 180 inside, the rest of the outer action goes on with 300.
    const int before = std::exchange(m_ownTransitionMs, ms);
    action();
    m_ownTransitionMs = before;
}

void BuyerSurfaceView::toggleChat()
{
    if (!m_model)
        return;
    m_ownTransitionMs = kHeaderMs;
    // The column isn't moved from here: the model's change leads to refreshChat, which slides it
    // over the time set above.
    m_model->setChatOpen(!m_model->chatOpen());
    m_ownTransitionMs = 0;
}

void BuyerSurfaceView::choose(int segment)
{
    if (!m_model)
        return;
    m_model->setHighlightedSection(std::nullopt);
    m_ownTransitionMs = kHeaderMs;
    // Segment 1 is the overview, in line with the segment BuyerHeaderState gives; other values
    // lead to the first screen.
    m_model->show(segment == 1 ? Screen::all : Screen::forYou);
    m_ownTransitionMs = 0;
    // The model may not have changed; the switch shows the model's screen either way.
    if (m_segments)
        m_segments->setSelection(BuyerHeaderState::of(*m_model).segment);
}

void BuyerSurfaceView::bringBack()
{
    // Lends no time of its own, so the model's transitionMs alone decides whether this change
    // moves.
    if (m_model)
        m_model->bringBack();
}

} // namespace orvane
