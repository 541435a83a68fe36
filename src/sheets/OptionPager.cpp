/*
 * Shows the choices a prepared purchase leaves open: a sliding row of option cards with arrows and
 * dots, and pickers for the product and the merchant. Free functions first turn model data into
 * plain look values, which settle wording, colours and visibility, and the widgets draw from
 * these. Input goes to the model, and the widgets move when its signals come back, so track, dots
 * and arrows follow the same index. The widgets keep the model by reference, so it has to outlive
 * them.
 */
#include "sheets/OptionPager.h"

#include "buyer/BuyerFact.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/SheetFont.h"
#include "uikit/BareLayout.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/SymbolImage.h"
#include "uikit/SymbolLabel.h"
#include "uikit/WrappingLabel.h"

#include <QComboBox>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

constexpr int kPagerContentSpacing = 10;
constexpr int kPagerSpacing = 8;
constexpr int kDotSpacing = 6;
constexpr int kDotSize = 6;
// Equal to kBorderInset, so an arrow fits exactly into the margin between a card's edge and its
// border.
constexpr int kChevronWidth = 22;
constexpr int kChevronHeight = 44;
constexpr qreal kChevronSize = 13;
constexpr qreal kChevronDimmed = 0.3;
constexpr int kPagerCardSpacing = 8;
// Measured from the card's edge and not from its border: with kBorderInset at 22 the content
// starts 28 - 22 = 6 inside the border.
constexpr int kCardPadH = 28;
constexpr int kCardPadV = 10;
constexpr int kCardMinHeight = 96;
constexpr qreal kBorderInset = 22;
constexpr qreal kBorderRadius = 8;
constexpr int kBadgeSpacing = 8;
constexpr int kConfidenceSize = 11;
constexpr int kTitleSize = 15;
constexpr int kTitleMaxLines = 2;
constexpr int kPagerBodySize = 12;
constexpr int kSubtitleMaxLines = 2;
constexpr int kQuestionSize = 12;
constexpr int kHintSize = 10;
constexpr int kMaxReasons = 3;
constexpr int kNudgeSpacing = 5;
constexpr int kNudgePadH = 8;
constexpr int kNudgePadV = 4;
constexpr qreal kNudgeRadius = 6;
constexpr qreal kNudgeFill = 0.12;
constexpr qreal kNudgeSymbolSize = 10;
constexpr int kNudgeTextSize = 11;
constexpr int kQuoteSpacing = 6;
constexpr int kQuoteLead = 6;
constexpr qreal kQuoteBarWidth = 2;
constexpr qreal kQuoteBarOpacity = 0.5;
constexpr qreal kQuoteSymbolSize = 9;
constexpr int kPickerSpacing = 10;
constexpr int kPickerLabelWidth = 64;
constexpr int kPickerConfidenceWidth = 58;
constexpr int kPickerLabelSize = 11;

// The slide: a damped spring of response 0.3 s and damping 0.85, at rest (within a thousandth) after 0.4 s.
constexpr int kSlideMs = 400;
constexpr double kSpringResponse = 0.3;
// Has to stay below 1, because springCurve() takes the root of 1 minus its square and divides by a
// multiple of that root.
constexpr double kSpringDamping = 0.85;

// Gives the spring's position, 0 at the start and 1 at rest, for a share of the slide's time.
// Progress 0.5 is t = 0.2 s and gives about 0.98, so nearly the whole way is covered in the first
// half; near 0.28 s the curve passes 1 by less than a hundredth and comes back.
qreal springCurve(qreal progress)
{
    // The formula only comes close to 1, so the end is returned exactly; the track then stops on
    // its page and not a fraction beside it.
    if (progress >= 1)
        return 1;
    // Progress is scaled by the same kSlideMs that the animation runs for, which keeps t in real
    // seconds. A duration set apart from it would distort the spring's timing.
    const double t = progress * kSlideMs / 1000.0;
    const double omega = 2 * std::numbers::pi / kSpringResponse;
    const double decay = kSpringDamping * omega;
    const double damped = omega * std::sqrt(1 - kSpringDamping * kSpringDamping);
    return 1 - std::exp(-decay * t) * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
}

QColor tinted(const SheetTint& tint)
{
    return withOpacity(sheetColor(tint.color).color(), tint.opacity);
}

// Who in the user's network bought this, in purple on purple.
class NudgeLabel : public QWidget {
public:
    explicit NudgeLabel(const QString& text)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(kNudgePadH, kNudgePadV, kNudgePadH, kNudgePadV);
        layout->setSpacing(kNudgeSpacing);
        layout->addWidget(new SymbolLabel(QStringLiteral("person.2.fill"), sheetColor(SheetColor::purple),
                                          kNudgeSymbolSize),
                          0, Qt::AlignVCenter);
        layout->addWidget(new OVLabel(text, sheetSystemFont(kNudgeTextSize, QFont::Medium),
                                      sheetColor(SheetColor::purple)),
                          0, Qt::AlignVCenter);
        // Holds the pill at the size of its contents, so the painted background does not stretch
        // with the row.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), kNudgeRadius), tinted({SheetColor::purple, kNudgeFill}));
    }
};

// A quoted opinion with a purple bar along its leading edge.
class QuoteRow : public QWidget {
public:
    explicit QuoteRow(const QString& quote)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(kQuoteLead, 0, 0, 0);
        layout->setSpacing(kQuoteSpacing);
        auto* symbol = new SymbolLabel(QStringLiteral("quote.opening"), sheetColor(SheetColor::purple),
                                       kQuoteSymbolSize);
        layout->addWidget(symbol, 0, Qt::AlignTop);
        QFont italic = sheetSystemFont(kPagerBodySize);
        italic.setItalic(true);
        layout->addWidget(wrappingLabel(quote, italic, sheetColor(SheetColor::primary)), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bar is painted in the left margin: it covers 0 to 2 of the 6 that kQuoteLead keeps
        // free, which leaves 4 before the symbol. It takes the widget's height and so grows with a
        // wrapped quote.
        painter.fillPath(continuousRoundedRect(QRectF(0, 0, kQuoteBarWidth, height()), kQuoteBarWidth / 2),
                         tinted({SheetColor::purple, kQuoteBarOpacity}));
    }
};

} // namespace

// The wording falls back step by step: name and time, then the name alone when the time is absent
// or empty, then an unnamed connection when the option has no nudge.
QString nudgeLabelText(const PurchaseOption& option)
{
    if (!option.nudge)
        return QStringLiteral("A connection bought this");
    const CommerceNetworkNudge& nudge = *option.nudge;
    if (nudge.purchasedAgo && !nudge.purchasedAgo->isEmpty())
        return nudge.peerDisplayName + QStringLiteral(" bought this · ") + *nudge.purchasedAgo;
    return nudge.peerDisplayName + QStringLiteral(" bought this");
}

// The source decides which fields are filled: a best fit gets reasons, a candidate its subtitle as
// detail, and a network nudge either a quote or a detail but not both. OptionCard builds no widget
// for a field left unset.
OptionCardLook optionCardLook(const PurchaseOption& option)
{
    OptionCardLook look;
    switch (option.source) {
    case PurchaseOption::Source::bestFit:
        look.badge = SheetPillLook{QStringLiteral("Your pick"), SheetColor::green};
        break;
    case PurchaseOption::Source::candidate:
        look.badge = SheetPillLook{QStringLiteral("Alternative"), SheetColor::secondary};
        break;
    case PurchaseOption::Source::networkNudge:
        look.nudgeLabel = nudgeLabelText(option);
        break;
    }
    // A confidence of zero or less gives no word at all.
    if (option.confidence > 0)
        look.confidence = confidenceLevel(option.confidence);
    look.title = option.title;
    if (option.priceText)
        look.facts.append({QStringLiteral("Price"), *option.priceText});
    if (option.merchantText)
        look.facts.append({QStringLiteral("Merchant"), *option.merchantText});
    switch (option.source) {
    case PurchaseOption::Source::bestFit:
        // mid() also accepts shorter lists: five reasons are cut to the first three, two stay two.
        look.reasons = option.reasons.mid(0, kMaxReasons);
        break;
    case PurchaseOption::Source::networkNudge:
        // An empty reason is treated like a missing one, so no bare quote bar or blank line
        // appears. A "text_opinion" is shown word for word as a quote; other kinds become a detail
        // that passes through capitalizedFirst().
        if (option.nudge && option.nudge->reason && !option.nudge->reason->isEmpty()) {
            if (option.nudge->evidenceKind == u"text_opinion")
                look.quote = *option.nudge->reason;
            else
                look.detail = capitalizedFirst(*option.nudge->reason);
        }
        break;
    case PurchaseOption::Source::candidate:
        if (!option.subtitle.isEmpty())
            look.detail = option.subtitle;
        break;
    }
    return look;
}

// The two states of a source differ only in opacity, so the blend in OptionCard::borderColor()
// changes the strength of a border and not its hue.
SheetTint optionBorderTint(PurchaseOption::Source source, bool isCurrent)
{
    if (source == PurchaseOption::Source::networkNudge)
        return {SheetColor::purple, isCurrent ? 0.5 : 0.25};
    return {SheetColor::secondary, isCurrent ? 0.3 : 0.12};
}

// Being current outweighs the source: the dot of a nudge is purple only while another card is
// shown.
SheetTint pagerDotTint(const PurchaseOption& option, bool isCurrent)
{
    if (isCurrent)
        return {SheetColor::accent, 1};
    if (option.source == PurchaseOption::Source::networkNudge)
        return {SheetColor::purple, 0.55};
    return {SheetColor::secondary, 0.35};
}

// With three options, index 0 allows only right, index 1 both and index 2 only left. An empty list
// needs no case of its own: the count is signed, so at index 0 the test 0 < -1 fails and both
// arrows are off.
PagerArrowsLook pagerArrowsLook(int currentIndex, qsizetype optionCount)
{
    return {currentIndex > 0, currentIndex < optionCount - 1};
}

// Pager and product picker exclude each other: from two options on the cards offer the choice, and
// the picker appears only with fewer options and some product candidates. The merchant picker does
// not depend on this.
ChoicesLook choicesLook(const CommercePurchaseSheet& sheet, qsizetype optionCount)
{
    ChoicesLook look;
    if (sheet.clarificationQuestion && !sheet.clarificationQuestion->isEmpty())
        look.question = *sheet.clarificationQuestion;
    look.pager = optionCount > 1;
    look.productPicker = !look.pager && sheet.productCandidates && !sheet.productCandidates->isEmpty();
    look.merchantPicker = sheet.merchantCandidates && !sheet.merchantCandidates->isEmpty();
    return look;
}

// entries and values grow in step, so a position in the picker's list also finds the candidate's
// id.
CandidatePickerLook candidatePickerLook(const QList<CommerceCandidateOption>& candidates, const QString& value)
{
    CandidatePickerLook look;
    for (const CommerceCandidateOption& candidate : candidates) {
        look.entries.append(candidate.subtitle.isEmpty()
                                ? candidate.label
                                : candidate.label + QStringLiteral(" - ") + candidate.subtitle);
        look.values.append(candidate.id);
        // Only the first candidate with the id counts, since currentIndex is no longer negative
        // after it. Without a match it stays negative and no confidence is set.
        if (look.currentIndex < 0 && candidate.id == value) {
            look.currentIndex = int(look.values.size() - 1);
            look.confidence = confidenceLevel(candidate.confidence);
        }
    }
    return look;
}

// --- OptionCard ---

OptionCard::OptionCard(const PurchaseOption& option, QWidget* parent)
    : QWidget(parent)
    , m_source(option.source)
    , m_look(optionCardLook(option))
{
    setObjectName(option.id);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCardPadH, kCardPadV, kCardPadH, kCardPadV);
    column->setSpacing(kPagerCardSpacing);
    column->setAlignment(Qt::AlignTop);

    QHBoxLayout* labels = bareLayout(new QHBoxLayout, kBadgeSpacing);
    if (m_look.badge)
        labels->addWidget(sheetPill(m_look.badge->text, m_look.badge->color), 0, Qt::AlignVCenter);
    if (m_look.nudgeLabel)
        labels->addWidget(new NudgeLabel(*m_look.nudgeLabel), 0, Qt::AlignVCenter);
    // The stretch pushes the confidence word to the right edge, whichever label stands before it.
    labels->addStretch();
    if (m_look.confidence)
        labels->addWidget(new OVLabel(m_look.confidence->word, sheetSystemFont(kConfidenceSize, QFont::Medium),
                                      sheetColor(m_look.confidence->color)),
                          0, Qt::AlignVCenter);
    column->addLayout(labels);

    column->addWidget(wrappingLabel(m_look.title, sheetSystemFont(kTitleSize, QFont::DemiBold),
                                    sheetColor(SheetColor::primary), kTitleMaxLines));
    if (!m_look.facts.isEmpty()) {
        QHBoxLayout* facts = bareLayout(new QHBoxLayout, kBadgeSpacing);
        // Equal stretch factors let price and merchant share the row; a lone fact gets all of it.
        for (const FactLook& fact : m_look.facts)
            facts->addWidget(factCell(fact.label, fact.value), 1);
        column->addLayout(facts);
    }
    for (const QString& reason : m_look.reasons)
        column->addLayout(
            symbolTextRow(QStringLiteral("checkmark"), SheetColor::green,
                          wrappingLabel(reason, sheetSystemFont(kPagerBodySize), sheetColor(SheetColor::secondary))));
    if (m_look.quote)
        column->addWidget(new QuoteRow(*m_look.quote));
    if (m_look.detail) {
        const int lines = m_source == PurchaseOption::Source::candidate ? kSubtitleMaxLines : 0;
        column->addWidget(
            wrappingLabel(*m_look.detail, sheetSystemFont(kPagerBodySize), sheetColor(SheetColor::secondary), lines));
    }
    setMinimumHeight(kCardMinHeight);
}

void OptionCard::setCurrentness(qreal value)
{
    // qFuzzyCompare() measures the difference relative to the values and is of no use when one of
    // them is 0, the value of a card out of sight. Adding 1 to both sides avoids that.
    if (qFuzzyCompare(1 + m_currentness, 1 + value))
        return;
    m_currentness = value;
    update();
}

// The border is blended from its resting to its current tint, so during a slide one card's border
// fades while its neighbour's grows stronger.
QColor OptionCard::borderColor() const
{
    return mixColors(tinted(optionBorderTint(m_source, false)), tinted(optionBorderTint(m_source, true)),
                     m_currentness);
}

void OptionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(Qt::NoBrush);
    const QRectF border = QRectF(rect()).adjusted(kBorderInset + 0.5, 0.5, -kBorderInset - 0.5, -0.5);
    painter.drawPath(continuousRoundedRect(border, kBorderRadius));
}

// --- OptionTrack ---

OptionTrack::OptionTrack(CommercePurchaseSheetModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("optionTrack"));
    // One page wide; narrower only where a scroll bar takes room from the sheet, the page then centred in it.
    setMaximumWidth(optionPageWidth);
    // Down to this width a page loses only the margin outside its border, 22 on the left and 22 on
    // the right.
    setMinimumWidth(optionPageWidth - 2 * int(kBorderInset));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Children outside the track's rectangle are clipped, so only the current page shows.
    m_row = new QWidget(this);
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(kSlideMs);
    QEasingCurve spring;
    spring.setCustomType(&springCurve);
    m_slide->setEasingCurve(spring);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOffset(v.toReal()); });
    // A new list replaces the cards, while a new index only moves the row, so the cards survive
    // paging.
    connect(&model, &CommercePurchaseSheetModel::optionsChanged, this, &OptionTrack::rebuild);
    connect(&model, &CommercePurchaseSheetModel::currentOptionIndexChanged, this, &OptionTrack::slideToCurrent);
    rebuild();
}

bool OptionTrack::isAnimating() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

// Jumping to the full duration makes the animation deliver its end value through valueChanged and
// stop, so the row arrives through setOffset() just as after a normal slide.
void OptionTrack::finishAnimation()
{
    if (isAnimating())
        m_slide->setCurrentTime(m_slide->duration());
}

// The pages lie side by side to the right, so index 2 means moving the row two page widths to the
// left.
qreal OptionTrack::targetOffset() const
{
    return -qreal(m_model.currentOptionIndex()) * optionPageWidth;
}

// Replaces the cards and gives them all the height of the tallest, at least kCardMinHeight, so
// paging does not change the track's height. The offset is set at the end even if it stays the
// same, because the new cards have not been given their currentness yet.
void OptionTrack::rebuild()
{
    for (OptionCard* card : std::as_const(m_cards)) {
        // deleteLater() keeps a card alive until the event loop runs again; hiding it at once
        // keeps it from showing among the new ones.
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    int height = kCardMinHeight;
    for (const PurchaseOption& option : m_model.options()) {
        auto* card = new OptionCard(option, m_row);
        QLayout* layout = card->layout();
        // The height is worked out for the page width because the new card has no geometry of its
        // own yet and its texts wrap according to width.
        height = std::max(height, layout->hasHeightForWidth() ? layout->totalHeightForWidth(optionPageWidth)
                                                              : card->sizeHint().height());
        m_cards.append(card);
    }
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        m_cards[i]->setGeometry(int(i) * optionPageWidth, 0, optionPageWidth, height);
        // A child created after its parent is on screen stays hidden until it is shown explicitly.
        m_cards[i]->show();
    }
    m_row->resize(int(m_cards.size()) * optionPageWidth, height);
    setFixedHeight(height);
    // A new list keeps a slide that is under way; otherwise the track stands on the current page.
    setOffset(isAnimating() ? m_offset : targetOffset());
}

// The slide starts from the offset on screen and not from the previous page, so a second step
// taken during a slide carries on from there without a jump.
void OptionTrack::slideToCurrent()
{
    m_slide->stop();
    m_slide->setStartValue(m_offset);
    m_slide->setEndValue(targetOffset());
    m_slide->start();
}

QSize OptionTrack::sizeHint() const
{
    return {optionPageWidth, height()};
}

void OptionTrack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The row's place depends on the track's width, so it is set again with the same offset after
    // a resize.
    setOffset(m_offset);
}

void OptionTrack::setOffset(qreal offset)
{
    // m_offset is counted in full page widths, and only the placement corrects for the real width:
    // a track 44 narrower than a page moves the row 22 further left, which trims both sides
    // equally.
    m_offset = offset;
    m_row->move(qRound(offset - (optionPageWidth - width()) / 2.0), 0);
    // The borders follow the slide: a card is as current as it is near the visible page.
    const qreal position = -offset / optionPageWidth;
    // Halfway between pages 0 and 1 the position is 0.5, so both cards get 1 - 0.5 = 0.5, while
    // page 2 would get -0.5 and is held at 0.
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setCurrentness(std::clamp(1 - std::abs(position - qreal(i)), 0.0, 1.0));
}

// --- PagerChevron ---

PagerChevron::PagerChevron(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setFixedSize(kChevronWidth, kChevronHeight);
    // Without a focus policy, a click on an arrow does not take the keyboard focus from the widget
    // that has it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

QSize PagerChevron::sizeHint() const
{
    return {kChevronWidth, kChevronHeight};
}

void PagerChevron::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor color = isEnabled() ? sheetColor(SheetColor::primary).color()
                                     : tinted({SheetColor::secondary, kChevronDimmed});
    const QPixmap pixmap = symbolPixmap(m_symbol, color, kChevronSize, devicePixelRatioF());
    const QSizeF size = pixmap.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
}

// --- PagerDot ---

PagerDot::PagerDot(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(kDotSize, kDotSize);
    setFocusPolicy(Qt::NoFocus);
}

void PagerDot::setTint(const SheetTint& tint)
{
    // refreshControls() sets the tint of all dots at each index change; this test spares the
    // unchanged ones a repaint.
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

QSize PagerDot::sizeHint() const
{
    return {kDotSize, kDotSize};
}

void PagerDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tinted(m_tint));
    painter.drawEllipse(QRectF(rect()));
}

// --- OptionPager ---

OptionPager::OptionPager(CommercePurchaseSheetModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("optionPager"));
    auto* column = bareLayout(new QVBoxLayout(this), kPagerSpacing);

    // The arrows lie over the track, in the margins its cards leave outside their borders.
    auto* stage = new QWidget;
    stage->setMaximumWidth(optionPageWidth);
    stage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layers = new QStackedLayout(stage);
    layers->setStackingMode(QStackedLayout::StackAll);
    auto* arrows = new QWidget;
    auto* arrowRow = new QHBoxLayout(arrows);
    arrowRow->setContentsMargins(0, 0, 0, 0);
    m_left = new PagerChevron(QStringLiteral("chevron.left"));
    m_right = new PagerChevron(QStringLiteral("chevron.right"));
    arrowRow->addWidget(m_left, 0, Qt::AlignVCenter);
    arrowRow->addStretch();
    arrowRow->addWidget(m_right, 0, Qt::AlignVCenter);
    m_track = new OptionTrack(model);
    layers->addWidget(arrows);
    layers->addWidget(m_track);
    // Both layers cover the same area, so the arrows' layer has to be on top for its buttons to
    // receive the clicks.
    arrows->raise();
    column->addWidget(stage);

    m_dotsRow = new QWidget;
    bareLayout(new QHBoxLayout(m_dotsRow), kDotSpacing);
    column->addWidget(m_dotsRow);

    auto* hint = new OVLabel(QStringLiteral("← → to compare options"), sheetSystemFont(kHintSize),
                             sheetColor(SheetColor::secondary));
    hint->setObjectName(QStringLiteral("pagerHint"));
    column->addWidget(hint, 0, Qt::AlignHCenter);

    connect(m_left, &QAbstractButton::clicked, this, [this] { m_model.stepOption(-1); });
    connect(m_right, &QAbstractButton::clicked, this, [this] { m_model.stepOption(1); });
    connect(&model, &CommercePurchaseSheetModel::optionsChanged, this, &OptionPager::rebuildDots);
    connect(&model, &CommercePurchaseSheetModel::currentOptionIndexChanged, this, &OptionPager::refreshControls);
    rebuildDots();
}

// m_dots is emptied together with the layout, so refreshControls() cannot reach a dot of the
// previous list. The stretch at either end centres the dots.
void OptionPager::rebuildDots()
{
    auto* layout = static_cast<QHBoxLayout*>(m_dotsRow->layout());
    clearLayout(layout);
    m_dots.clear();
    layout->addStretch();
    for (qsizetype i = 0; i < m_model.options().size(); ++i) {
        auto* dot = new PagerDot;
        // i is captured by value, so a dot keeps its own index after the loop has moved on. The
        // index holds as long as the dot does, since a new list brings new dots.
        connect(dot, &QAbstractButton::clicked, this, [this, i] { m_model.selectOption(int(i)); });
        layout->addWidget(dot);
        m_dots.append(dot);
    }
    layout->addStretch();
    refreshControls();
}

void OptionPager::refreshControls()
{
    const QList<PurchaseOption>& options = m_model.options();
    const int current = m_model.currentOptionIndex();
    const PagerArrowsLook arrows = pagerArrowsLook(current, options.size());
    m_left->setEnabled(arrows.leftEnabled);
    m_right->setEnabled(arrows.rightEnabled);
    // Bounded by both lists, because an index change may be signalled while the dots still belong
    // to an earlier list of another length.
    for (qsizetype i = 0; i < m_dots.size() && i < options.size(); ++i)
        m_dots[i]->setTint(pagerDotTint(options[i], i == current));
}

// --- CandidatePickerRow ---

CandidatePickerRow::CandidatePickerRow(const QString& label, CommercePurchaseSheetModel& model, Candidates candidates,
                                       Value value, Write write, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_candidates(std::move(candidates))
    , m_value(std::move(value))
    , m_write(std::move(write))
{
    auto* layout = bareLayout(new QHBoxLayout(this), kPickerSpacing);
    auto* caption = new OVLabel(label, sheetSystemFont(kPickerLabelSize, QFont::Medium),
                                sheetColor(SheetColor::secondary));
    caption->setFixedWidth(kPickerLabelWidth);
    layout->addWidget(caption, 0, Qt::AlignVCenter);
    m_picker = new QComboBox;
    // The width hint then comes from a minimum length and not from the longest entry, so a long
    // candidate name does not widen the row.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_picker, 1, Qt::AlignVCenter);
    // The fixed width keeps the picker's size independent of the length of the word. refresh()
    // hides the whole frame when there is no word, which hands its room to the picker.
    m_confidenceFrame = new QWidget;
    m_confidenceFrame->setFixedWidth(kPickerConfidenceWidth);
    auto* frame = new QHBoxLayout(m_confidenceFrame);
    frame->setContentsMargins(0, 0, 0, 0);
    m_confidence = new OVLabel(QString(), sheetSystemFont(kPickerLabelSize, QFont::Medium),
                               sheetColor(SheetColor::secondary));
    frame->addWidget(m_confidence, 0, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_confidenceFrame, 0, Qt::AlignVCenter);

    // Only a choice of the user writes the model; setting the shown entry never does.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_look.values.size())
            m_write(m_look.values[index]);
    });
    connect(&model, &PurchaseBlockModel::changed, this, &CandidatePickerRow::refresh);
    refresh();
}

std::optional<QString> CandidatePickerRow::confidenceWord() const
{
    // isHidden() tells whether refresh() hid the frame itself; isVisible() would also be false
    // while the window is not on screen.
    if (m_confidenceFrame->isHidden())
        return std::nullopt;
    return m_confidence->text();
}

void CandidatePickerRow::refresh()
{
    const CandidatePickerLook look = candidatePickerLook(m_candidates(), m_value());
    // Set before the early return, because a refresh of the selection can begin or end without any
    // change in the look.
    m_picker->setEnabled(!m_model.isRefreshingSelection());
    if (look == m_look && m_picker->count() == look.entries.size())
        return;
    // Filling the picker changes its current index; the blocker keeps these steps from being
    // signalled until the method ends.
    const QSignalBlocker blocker(m_picker);
    // The list is refilled only when its entries differ; a mere change of the value just moves the
    // index.
    if (look.entries != m_look.entries || m_picker->count() != look.entries.size()) {
        m_picker->clear();
        m_picker->addItems(look.entries);
    }
    // Needed after a refill, because adding items to an empty QComboBox selects the first one. A
    // negative index shows that nothing is chosen.
    m_picker->setCurrentIndex(look.currentIndex);
    m_confidenceFrame->setHidden(!look.confidence);
    if (look.confidence) {
        m_confidence->setText(look.confidence->word);
        m_confidence->setTextColor(sheetColor(look.confidence->color));
    }
    // Stored last, since the comparisons above need the previous look. From here on the activated
    // handler translates an index through these values, which match the entries on show.
    m_look = look;
}

// --- ChoicesSection ---

ChoicesSection::ChoicesSection(CommercePurchaseSheetModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("choicesSection"));
    auto* column = bareLayout(new QVBoxLayout(this), kPagerContentSpacing);
    m_question = wrappingLabel(QString(), sheetSystemFont(kQuestionSize, QFont::Medium),
                               sheetColor(SheetColor::primary));
    column->addWidget(m_question);
    m_pager = new OptionPager(model);
    column->addWidget(m_pager);
    // Makes a function that reads one candidate list, picked by its member pointer, each time it
    // is called, so a row sees the list as it is at that moment. Nothing prepared and an absent
    // list both give an empty one.
    const auto candidates = [&model](auto member) {
        return [&model, member]() -> QList<CommerceCandidateOption> {
            if (!model.prepared())
                return {};
            return (model.prepared()->purchaseSheet.*member).value_or(QList<CommerceCandidateOption>{});
        };
    };
    // The row itself does not know what it picks: it is given one function for the candidates, one
    // that reads the chosen id and one that writes it. The merchant row below differs only in
    // these and its label.
    m_product = new CandidatePickerRow(
        QStringLiteral("Product"), model, candidates(&CommercePurchaseSheet::productCandidates),
        [&model] { return model.selectedProductCandidateID(); },
        [&model](const QString& id) { model.setSelectedProductCandidateID(id); });
    m_product->setObjectName(QStringLiteral("productPicker"));
    column->addWidget(m_product);
    m_merchant = new CandidatePickerRow(
        QStringLiteral("Merchant"), model, candidates(&CommercePurchaseSheet::merchantCandidates),
        [&model] { return model.selectedMerchantDomain(); },
        [&model](const QString& id) { model.setSelectedMerchantDomain(id); });
    m_merchant->setObjectName(QStringLiteral("merchantPicker"));
    column->addWidget(m_merchant);
    connect(&model, &PurchaseBlockModel::changed, this, &ChoicesSection::refresh);
    refresh();
}

// Sets the question and switches the parts on and off. The pager and the pickers fill themselves
// through their own connections to the model, also while hidden, so they are up to date when they
// appear.
void ChoicesSection::refresh()
{
    const auto& prepared = m_model.prepared();
    const ChoicesLook look = prepared ? choicesLook(prepared->purchaseSheet, m_model.options().size()) : ChoicesLook{};
    if (m_question->text() != look.question.value_or(QString()))
        m_question->setText(look.question.value_or(QString()));
    m_question->setVisible(look.question.has_value());
    m_pager->setVisible(look.pager);
    m_product->setVisible(look.productPicker);
    m_merchant->setVisible(look.merchantPicker);
    m_look = look;
}

} // namespace orvane
