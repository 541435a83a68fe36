/*
 * Shows the buyer's chat: message rows in a scroll area, a pending question with its answers,
 * suggestions and a composer. The model holds the state; each change runs refresh(), which brings
 * rows, question, suggestions and composer up to date in that order and then compares the scroll
 * state with the last one to choose what to bring into view. Clicks and typing go back to the
 * model and return as another change. Scrolling follows one target widget until the user scrolls,
 * as its place may settle after the first layout.
 */
#include "buyer/BuyerChatColumn.h"

#include "buyer/BuyerScrollArea.h"
#include "foundation/text/UnicodeText.h"

#include "foundation/text/Trim.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/KitScrollBars.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace orvane {

using Role = BuyerSurfaceModel::ChatMessage::Role;

QStringList chatSuggestions(const QList<CommerceBuyerPick>& picks, BuyerSurfaceModel::Screen screen)
{
    // With nothing picked there is nothing to refine or ask about.
    if (picks.isEmpty())
        return {};
    // Several picks in a list get words that narrow the choice; a single pick, or the detail
    // screen, gets questions about buying it.
    if (screen != BuyerSurfaceModel::Screen::detail && picks.size() > 1) {
        QStringList out{QStringLiteral("cheaper"), QStringLiteral("which is lightest")};
        // The brand to leave out is that of the first pick; without a product or a brand name the
        // list stays at two suggestions.
        const std::optional<CommerceBuyerPickProduct>& product = picks.first().product;
        if (product && product->brand && !product->brand->isEmpty())
            out << QStringLiteral("not ") + *product->brand;
        return out;
    }
    return {QStringLiteral("will it go on sale?"), QStringLiteral("how do returns work?")};
}

QStringList chatSuggestions(const BuyerSurfaceModel& model)
{
    return chatSuggestions(model.picks(), model.screen());
}

// Expects the widths in order of preference. For {300, 200, 90}, 210 available gives index 1, and
// 50 gives 2, because the last one is used when none fits. An empty list gives -1, so callers must
// rule it out first.
qsizetype firstFitting(const QList<qreal>& idealWidths, qreal available)
{
    for (qsizetype i = 0; i < idealWidths.size(); ++i) {
        if (idealWidths.at(i) <= available)
            return i;
    }
    return idealWidths.size() - 1;
}

BuyerChatScrollState BuyerChatScrollState::of(const BuyerSurfaceModel& model)
{
    return {model.chat().size(), model.isSending(), model.question().has_value()};
}

BuyerChatScrollTarget chatScrollTarget(const BuyerChatScrollState& before, const BuyerChatScrollState& after)
{
    // A chat that was just emptied also changes the count, but leaves no line to scroll to.
    const bool newCount = before.count != after.count && after.count > 0;
    // A question that comes without a line of its own (an empty reply) is scrolled to as well: its answers would
    // otherwise wait below the view, under the suggestions.
    const bool newQuestion = after.question && !before.question && after.count > 0;
    // A question wins over the other targets, since its answers sit below the rows and below
    // "Thinking…".
    if ((newCount || newQuestion) && after.question)
        return BuyerChatScrollTarget::question;
    // Sending a line changes both values, say from 3 lines idle to 4 lines sending. "Thinking…" is
    // checked first because it stands under the new line; the reply, 5 lines and idle, then gives
    // lastMessage.
    if (!before.sending && after.sending)
        return BuyerChatScrollTarget::thinking;
    if (newCount)
        return BuyerChatScrollTarget::lastMessage;
    return BuyerChatScrollTarget::none;
}

bool chatInputSendable(const QString& input, bool sending)
{
    // Input of nothing but spaces and tabs counts as empty.
    return !sending && !trimSpacesAndTabs(input).isEmpty();
}

// --- Pill ---

BuyerChatPill::BuyerChatPill(const QString& text, const QFont& font, const OVColor& textColor, const OVColor* stroke,
                             const OVColor* fill, int horizontal, int vertical, QWidget* parent)
    : QAbstractButton(parent)
    , m_textColor(textColor)
    , m_stroke(stroke)
    , m_fill(fill)
    , m_horizontal(horizontal)
    , m_vertical(vertical)
{
    setText(text);
    setAccessibleName(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The colours are looked up at each paint, so a repaint is all a new appearance needs.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

QSize BuyerChatPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The one pixel more is slack for the text: with a text 60 wide and 10 at each side the pill
    // is 81 wide. heightForWidth() takes the same pixel off again.
    return {metrics.horizontalAdvance(text()) + 2 * m_horizontal + 1, metrics.height() + 2 * m_vertical};
}

int BuyerChatPill::heightForWidth(int width) const
{
    const QSize oneLine = sizeHint();
    if (width >= oneLine.width())
        return oneLine.height();
    // Measures the wrapped text in the width left between the paddings. The floor of 1 keeps the
    // rectangle valid when the pill is narrower than its own padding.
    const QRect wrapped = QFontMetrics(font()).boundingRect(
        QRect(0, 0, std::max(1, width - 2 * m_horizontal - 1), QWIDGETSIZE_MAX), Qt::TextWordWrap, text());
    return std::max(oneLine.height(), wrapped.height() + 2 * m_vertical);
}

bool BuyerChatPill::hitButton(const QPoint& pos) const
{
    return capsule(QRectF(rect())).contains(QPointF(pos));
}

void BuyerChatPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    // Stroke and fill are pointers read at each paint, so the colours they point to must outlive
    // the pill; null draws none.
    paintShape(p, QRectF(rect()), 0, m_fill ? std::optional<QColor>(m_fill->color()) : std::nullopt,
               m_stroke ? std::optional<QColor>(m_stroke->color()) : std::nullopt, true);
    p.setPen(m_textColor.color());
    p.setFont(font());
    // The same test as in heightForWidth(), so a pill given the height of one line also draws one
    // line.
    if (width() >= sizeHint().width())
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, withoutDirectionControls(text()));
    else
        p.drawText(rect().adjusted(m_horizontal, m_vertical, -m_horizontal, -m_vertical),
                   Qt::AlignLeading | Qt::AlignVCenter | Qt::TextWordWrap, withoutDirectionControls(text()));
}

// --- Button flow ---

BuyerChatButtonFlow::BuyerChatButtonFlow(Mode mode, const QList<QAbstractButton*>& buttons, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_buttons(buttons)
{
    // The flow becomes the parent of its buttons and places them without a layout; resizeEvent()
    // gives them their geometry and visibility.
    for (QAbstractButton* button : m_buttons)
        button->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the layout around the flow would not ask heightForWidth(), and a column of
    // answers would get the height of a row.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal BuyerChatButtonFlow::rowWidth(qsizetype count) const
{
    qreal width = 0;
    // The spacing stands between buttons, so n buttons have n - 1 of them.
    for (qsizetype i = 0; i < count; ++i)
        width += m_buttons.at(i)->sizeHint().width() + (i > 0 ? kSpacing : 0);
    return width;
}

// The one place that decides which buttons are shown and where. The height, the size hints,
// shownButtons() and resizeEvent() all call it, so what is measured is also what is laid out.
BuyerChatButtonFlow::Arrangement BuyerChatButtonFlow::arrange(int width) const
{
    Arrangement out;
    if (m_buttons.isEmpty())
        return out;
    QList<qreal> alternatives;
    if (m_mode == Mode::prefixes) {
        // Tries all the buttons, then one fewer, then two fewer: with four buttons the
        // alternatives are the first 4, 3 and 2. The last is taken even when it is too wide.
        for (qsizetype count = m_buttons.size(); count >= 1 && alternatives.size() < 3; --count)
            alternatives << rowWidth(count);
    } else {
        qreal column = 0;
        for (QAbstractButton* button : m_buttons)
            column = std::max<qreal>(column, button->sizeHint().width());
        // Index 0 is the single row and index 1 the column, as wide as its widest button; `column`
        // below relies on that order.
        alternatives << rowWidth(m_buttons.size()) << column;
    }
    const qsizetype chosen = firstFitting(alternatives, width);
    const bool column = m_mode == Mode::rowOrColumn && chosen == 1;
    // Each step down the alternatives drops one button from the end: three buttons with index 1
    // chosen leave two. In the other mode all of them stay.
    const qsizetype shown = m_mode == Mode::prefixes ? m_buttons.size() - chosen : m_buttons.size();
    int rowHeight = 0;
    for (qsizetype i = 0; i < shown; ++i)
        rowHeight = std::max(rowHeight, m_buttons.at(i)->sizeHint().height());
    int x = 0;
    int y = 0;
    for (qsizetype i = 0; i < shown; ++i) {
        QSize hint = m_buttons.at(i)->sizeHint();
        if (column && hint.width() > width && m_buttons.at(i)->hasHeightForWidth()) {
            // A button wider than the column wraps its text rather than lose the end of it.
            hint = QSize(std::max(width, 1), m_buttons.at(i)->heightForWidth(std::max(width, 1)));
        }
        if (column) {
            out.rects << QRect(QPoint(0, y), hint);
            y += hint.height() + kSpacing;
        } else {
            // Buttons of different heights are centred on the tallest one in the row.
            out.rects << QRect(QPoint(x, (rowHeight - hint.height()) / 2), hint);
            x += hint.width() + kSpacing;
        }
    }
    // The loop adds a spacing after the last button too, which is not part of the height.
    out.height = column ? y - kSpacing : rowHeight;
    return out;
}

QList<QAbstractButton*> BuyerChatButtonFlow::shownButtons() const
{
    // There is one rectangle for each shown button, counted from the front, so their number is the
    // length of the shown part.
    return m_buttons.mid(0, arrange(width()).rects.size());
}

int BuyerChatButtonFlow::heightForWidth(int width) const
{
    return arrange(width).height;
}

QSize BuyerChatButtonFlow::sizeHint() const
{
    return {int(std::ceil(rowWidth(m_buttons.size()))), arrange(QWIDGETSIZE_MAX).height};
}

QSize BuyerChatButtonFlow::minimumSizeHint() const
{
    // A minimum width of 0 lets the flow get as narrow as its surroundings, where arrange() drops,
    // stacks or wraps buttons.
    return {0, arrange(QWIDGETSIZE_MAX).height};
}

void BuyerChatButtonFlow::resizeEvent(QResizeEvent*)
{
    const Arrangement arrangement = arrange(width());
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        QAbstractButton* button = m_buttons.at(i);
        // Buttons past the last rectangle are hidden, not deleted, and come back when the flow
        // gets wider.
        button->setVisible(i < arrangement.rects.size());
        if (i < arrangement.rects.size())
            button->setGeometry(arrangement.rects.at(i));
    }
}

// --- Rows ---

BuyerChatBubble::BuyerChatBubble(QWidget* parent)
    : QWidget(parent)
{
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

QPainterPath BuyerChatBubble::shape(const QRectF& rect, Qt::LayoutDirection direction)
{
    // A radius of at most half the shorter side keeps two corners from overlapping: a bubble 20
    // high gets 10, not 14.
    const qreal big = std::min<qreal>(14, std::min(rect.width(), rect.height()) / 2);
    const qreal small = std::min<qreal>(4, big);
    // Radii clockwise from the top left; the small one sits at the bottom trailing corner.
    const qreal topLeft = big, topRight = big;
    // The trailing side is the right in left-to-right text and the left otherwise, so the small
    // corner changes sides with the direction.
    const qreal bottomRight = direction == Qt::LeftToRight ? small : big;
    const qreal bottomLeft = direction == Qt::LeftToRight ? big : small;
    QPainterPath path;
    path.moveTo(rect.left() + topLeft, rect.top());
    path.lineTo(rect.right() - topRight, rect.top());
    // Each corner is a quadratic curve with the rectangle's own corner as its control point.
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + topRight));
    path.lineTo(rect.right(), rect.bottom() - bottomRight);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - bottomRight, rect.bottom()));
    path.lineTo(rect.left() + bottomLeft, rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - bottomLeft));
    path.lineTo(rect.left(), rect.top() + topLeft);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + topLeft, rect.top()));
    path.closeSubpath();
    return path;
}

void BuyerChatBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape(QRectF(rect()), layoutDirection()), OVPalette::inkFill().color());
}

BuyerChatRow::BuyerChatRow(const BuyerSurfaceModel::ChatMessage& message, QWidget* parent)
    : QWidget(parent)
    , m_id(message.id)
{
    switch (message.role) {
    case Role::user: {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch();
        auto* bubble = new BuyerChatBubble();
        auto* inside = new QVBoxLayout(bubble);
        inside->setContentsMargins(12, 8, 12, 8);
        OVParagraph* text = addParagraph(message.text, OVFonts::sans(13), OVPalette::onInkFill(), 2);
        // The bubble is as wide as its text up to its maximum.
        const int textWidth = kBubbleMaxWidth - 24;
        // The minimum is the text's natural width plus a pixel, so a short message stays on one
        // line; a long one stops at the maximum, which leaves 24 for the side margins of 12 each,
        // and wraps.
        text->setMinimumWidth(std::min(textWidth, text->sizeHint().width() + 1));
        text->setMaximumWidth(textWidth);
        inside->addWidget(text);
        bubble->setMaximumWidth(kBubbleMaxWidth);
        row->addWidget(bubble, 0, Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    case Role::agent: {
        auto* stack = bareLayout(new QVBoxLayout(this), 4);
        // Empty text, steps and change add no widget, so they leave no gap in the stack.
        if (!message.text.isEmpty())
            stack->addWidget(addParagraph(message.text, OVFonts::sans(13), OVPalette::ink(), 6));
        for (const QString& step : message.steps) {
            if (!step.isEmpty())
                stack->addWidget(
                    addParagraph(QStringLiteral("· ") + step, OVFonts::sans(11), OVPalette::buyerMuted(), 2));
        }
        if (!message.change.isEmpty())
            stack->addWidget(
                addLabel(QStringLiteral("↗ ") + message.change, OVFonts::sans(11), OVPalette::buyerMuted()));
        break;
    }
    case Role::log: {
        auto* row = bareLayout(new QHBoxLayout(this), 8);
        QLabel* time = addLabel(message.time, OVFonts::mono(10), OVPalette::buyerMuted());
        // The time keeps its one line; the text beside it has the stretch and does the wrapping.
        time->setWordWrap(false);
        row->addWidget(time, 0, Qt::AlignTop);
        row->addWidget(addLabel(message.text, OVFonts::mono(10), OVPalette::buyerMuted()), 1, Qt::AlignTop);
        break;
    }
    }
}

namespace {

// A chat text never changes once shown, so its height at a width is worked out once: a long chat asks every row
// for it on each new line.
class ChatText : public OVLabel {
public:
    using OVLabel::OVLabel;

    int heightForWidth(int width) const override
    {
        const auto known = m_heights.constFind(width);
        if (known != m_heights.cend())
            return *known;
        const int height = OVLabel::heightForWidth(width);
        m_heights.insert(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // Stored heights are keyed by width alone, so a change of font or style must drop them.
        // They go before the base class reacts, as it may ask for the height again.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_heights.clear();
        OVLabel::changeEvent(event);
    }

private:
    mutable QHash<int, int> m_heights;
};

} // namespace

QLabel* BuyerChatRow::addLabel(const QString& text, const QFont& font, const OVColor& color)
{
    // Made without a parent: the caller has to add it to a layout, which passes it to the row or
    // bubble.
    auto* label = new ChatText(text, font, color);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_labels << label;
    m_texts << text;
    return label;
}

OVParagraph* BuyerChatRow::addParagraph(const QString& text, const QFont& font, const OVColor& color, qreal lineSpacing)
{
    auto* paragraph = new OVParagraph(text, font, color, lineSpacing);
    // Paragraphs of a message can be selected, unlike the small labels from addLabel().
    paragraph->setSelectable(true);
    m_paragraphs << paragraph;
    m_texts << text;
    return paragraph;
}

// --- Question ---

BuyerChatQuestion::BuyerChatQuestion(const BuyerSurfaceModel::PendingQuestion& question, bool asked,
                                     std::function<void(int)> answer, QWidget* parent)
    : QWidget(parent)
{
    auto* stack = bareLayout(new QVBoxLayout(this), 6);
    // With `asked` set, the block shows the answers alone; otherwise it puts the question's text
    // above them.
    if (!asked) {
        m_text = new OVLabel(question.text, OVFonts::sans(11), OVPalette::buyerSecondary());
        m_text->setWordWrap(true);
        stack->addWidget(m_text);
    }
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < question.options.size(); ++i) {
        auto* button = new BuyerChatPill(question.options.at(i), OVFonts::sans(11), OVPalette::ink(), &OVPalette::ink(),
                                         nullptr, 10, 4);
        // An answer is reported by its position in question.options, so the buttons must keep that
        // order.
        connect(button, &QAbstractButton::clicked, this, [answer, i] { answer(i); });
        buttons << button;
    }
    m_answers = new BuyerChatButtonFlow(BuyerChatButtonFlow::Mode::rowOrColumn, buttons);
    stack->addWidget(m_answers);
}

void BuyerChatQuestion::setSending(bool sending)
{
    // Goes through all the buttons, so one that is hidden at the moment has the right state when
    // it appears.
    for (QAbstractButton* button : m_answers->buttons())
        button->setEnabled(!sending);
}

// --- Composer ---

BuyerComposerEdit::BuyerComposerEdit(QWidget* parent)
    : TextOnlyEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFont(OVFonts::sans(12));
    setPlaceholderText(QStringLiteral("Ask about these, or change the brief…"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab leaves the editor instead of adding a tab character to the message.
    setTabChangesFocus(true);
    styleScrollBars(this);
    // fitHeight() adds only the frame and a pixel to the lines; a document margin would make the
    // text taller than the editor.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyColors();
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &BuyerComposerEdit::applyColors);
    // Never from inside the change: a paste is still being inserted when the text reports it, and a new height
    // resizes the editor, shows or hides its scroll bar and lays its document out again under the insertion.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { m_fit.request(); });
    fitHeight();
}

void BuyerComposerEdit::applyColors()
{
    QPalette p = palette();
    // The rounded field is painted by the box around the editor, which an opaque base would cover.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, OVPalette::ink().color());
    p.setColor(QPalette::PlaceholderText, OVPalette::buyerMuted().color());
    setPalette(p);
}

int BuyerComposerEdit::shownLines() const
{
    int lines = 0;
    // Counts lines as wrapped on screen, so a paragraph that wraps to three and a short one make
    // four. A block not laid out yet has no lines and counts as one.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::clamp(lines, 1, kMaxLines);
}

void BuyerComposerEdit::fitHeight()
{
    // One pixel more than the lines: the editor scrolls unless the last line has room to spare.
    const int height = shownLines() * QFontMetrics(font()).lineSpacing() + 2 * frameWidth() + 1;
    // Setting a height triggers resizeEvent(), which asks for another fit; this check ends that
    // round once the height is right.
    if (height != this->height())
        setFixedHeight(height);
}

void BuyerComposerEdit::keyPressEvent(QKeyEvent* event)
{
    // Both keys send, and with Shift they add a line. The base class does not see either case, so
    // a plain Return leaves no line break in the text.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier)
            insertPlainText(QStringLiteral("\n"));
        else
            emit submitted();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void BuyerComposerEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // Wrapping depends on the width, so the line count may change with it.
    m_fit.request();
}

void BuyerComposerEdit::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // The line spacing changes with the font, and so does the height for the same number of lines.
    if (event->type() == QEvent::FontChange)
        fitHeight();
}

// --- Column ---

BuyerChatColumn::BuyerChatColumn(BuyerSurfaceModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_content(new QWidget())
    , m_scrollAnimation(new QVariantAnimation(this))
{
    setFont(OVFonts::sans(13));
    auto* column = bareLayout(new QVBoxLayout(this), 0);

    m_stack = new QVBoxLayout(m_content);
    m_stack->setContentsMargins(18, 18, 18, 10);
    m_stack->setSpacing(14);
    m_thinking = new OVLabel(QStringLiteral("Thinking…"), OVFonts::sans(12), OVPalette::buyerMuted());
    m_thinking->hide();
    // The stack runs rows, "Thinking…", question, stretch. syncRows() and syncQuestion() insert by
    // index and depend on this order.
    m_stack->addWidget(m_thinking);
    m_stack->addStretch(1);
    // Has to exist before composerBox() is called: that installs this column as an event filter,
    // and eventFilter() reads m_scroll for events of any watched object.
    m_scroll = buyerScrollArea(m_content);
    column->addWidget(m_scroll, 1);

    auto* bottom = new QWidget();
    m_bottom = new QVBoxLayout(bottom);
    m_bottom->setContentsMargins(18, 0, 18, 14);
    m_bottom->setSpacing(8);
    m_bottom->addWidget(composerBox());
    m_notice = new OVLabel(QString(), OVFonts::sans(11), OVPalette::buyerWarning());
    m_notice->setObjectName(QStringLiteral("composer.notice"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    m_bottom->addWidget(m_notice);
    column->addWidget(bottom);

    m_scrollAnimation->setDuration(kScrollMs);
    m_scrollAnimation->setEasingCurve(easeOutCurve());
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_scroll->verticalScrollBar()->setValue(value.toInt()); });
    // A row that wraps once laid out, or suggestions that take room from the bottom, move the newest line down
    // after the scroll: follow it. The user's own scrolling ends that.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &BuyerChatColumn::followScrollTarget);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { m_scrollTarget.clear(); });
    m_scroll->viewport()->installEventFilter(this);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));

    if (m_model) {
        // Takes the present focus request and scroll state as already seen, so a column opened on
        // a running chat does not grab the keyboard or scroll in its first refresh().
        m_seenFocusRequest = m_model->focusRequest();
        m_scrollState = BuyerChatScrollState::of(*m_model);
        connect(m_model, &BuyerSurfaceModel::changed, this, &BuyerChatColumn::refresh);
    }
    refresh();
}

QWidget* BuyerChatColumn::composerBox()
{
    auto* box = new QWidget();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);
    m_editor = new BuyerComposerEdit();
    m_editor->installEventFilter(this);
    row->addWidget(m_editor, 1, Qt::AlignVCenter);
    m_send = new OVButton(QStringLiteral("↵"),
                          OVButtonStyle::text(OVPalette::buyerMuted()).withFont(OVFonts::monoSpec(10)));
    m_send->setAccessibleName(QStringLiteral("Send"));
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    box->installEventFilter(this);
    box->setObjectName(QStringLiteral("composer"));

    connect(m_editor, &BuyerComposerEdit::submitted, this, [this] {
        // The text is not passed along: textChanged has already written it to the model's input.
        if (m_model)
            m_model->send();
    });
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->send();
    });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // While syncComposer() writes the model's text into the editor, the change must not go
        // back to the model as typing.
        if (!m_writingInput && m_model)
            m_model->setInput(m_editor->toPlainText());
    });
    return box;
}

bool BuyerChatColumn::eventFilter(QObject* watched, QEvent* event)
{
    // The target may grow or move after the scroll was worked out, for example when its text
    // wraps, so its place is worked out again.
    if (m_scrollTarget && watched == m_scrollTarget.data()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        followScrollTarget();
    // Turning the wheel hands the view to the user: the target is dropped and a running animation
    // stopped, or it would pull the view back.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        m_scrollTarget.clear();
        m_scrollAnimation->stop();
    }
    if (watched == m_editor) {
        if (event->type() == QEvent::FocusIn)
            m_inputFocused = true;
        else if (event->type() == QEvent::FocusOut)
            m_inputFocused = false;
    } else if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("composer")) {
        // The box is a plain widget, so its frame is painted here, before the event goes on to it
        // and its children are drawn on top.
        auto* box = static_cast<QWidget*>(watched);
        QPainter p(box);
        p.setRenderHint(QPainter::Antialiasing);
        paintShape(p, QRectF(box->rect()), 12, OVPalette::field().color(), OVPalette::buyerRule().color());
    }
    return QWidget::eventFilter(watched, event);
}

void BuyerChatColumn::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OVPalette::chatPaper().color());
}

QList<BuyerChatRow*> BuyerChatColumn::rows() const
{
    QList<BuyerChatRow*> out;
    // The rows are stored by id without an order; m_order holds the order of the chat.
    for (const QUuid& id : m_order)
        out << m_rows.value(id);
    return out;
}

void BuyerChatColumn::refresh()
{
    if (!m_model)
        return;
    // The rows come first, so that a question going away in syncQuestion() can pass the scroll on
    // to a line that was just added.
    syncRows();
    m_thinking->setVisible(m_model->isSending());
    syncQuestion();
    syncSuggestions();
    syncComposer();

    // Compared as a value, so each request is served once however many changes follow. It comes
    // after syncComposer(), which may only now have enabled the editor: a disabled widget does not
    // take the focus.
    if (m_model->focusRequest() != m_seenFocusRequest) {
        m_seenFocusRequest = m_model->focusRequest();
        m_inputFocused = true;
        m_editor->setFocus(Qt::OtherFocusReason);
    }
    const BuyerChatScrollState now = BuyerChatScrollState::of(*m_model);
    const BuyerChatScrollTarget target = chatScrollTarget(m_scrollState, now);
    m_scrollState = now;
    if (target != BuyerChatScrollTarget::none)
        scrollTo(target);
}

void BuyerChatColumn::syncRows()
{
    const QList<BuyerSurfaceModel::ChatMessage>& chat = m_model->chat();
    // Lines are only appended; anything else (a new chat) starts the rows over.
    const bool prefix = m_order.size() <= chat.size()
                        && (m_order.isEmpty() || chat.at(m_order.size() - 1).id == m_order.last());
    // Only the last known id is compared. With rows a, b, c and a chat a, b, c, d, just d is
    // added; if the third id differs or the chat got shorter, every row is deleted and built
    // again.
    if (!prefix) {
        for (BuyerChatRow* row : std::as_const(m_rows))
            delete row;
        m_rows.clear();
        m_order.clear();
    }
    for (qsizetype i = m_order.size(); i < chat.size(); ++i) {
        auto* row = new BuyerChatRow(chat.at(i));
        // Index i puts the row behind the earlier ones and before "Thinking…". A message is read
        // once, when its row is made.
        m_stack->insertWidget(int(i), row);
        m_rows.insert(chat.at(i).id, row);
        m_order << chat.at(i).id;
    }
}

void BuyerChatColumn::syncQuestion()
{
    const std::optional<BuyerSurfaceModel::PendingQuestion>& question = m_model->question();
    const bool asked = m_model->questionAsked();
    // The block is rebuilt only for a real change; other model changes leave the buttons in place
    // under the pointer.
    if (question != m_shownQuestion || asked != m_shownAsked) {
        // A reply that ends the question adds its line first: the view was on its way to the question block, and
        // goes on to whatever now ends the chat.
        const bool followed = m_question && m_scrollTarget == m_question;
        delete m_question;
        m_question = nullptr;
        if (followed)
            m_retarget = true;
        m_shownQuestion = question;
        m_shownAsked = asked;
        if (question) {
            // The answers hold a guarded pointer of their own, so a click after the model is gone
            // does nothing.
            QPointer<BuyerSurfaceModel> model = m_model;
            m_question = new BuyerChatQuestion(*question, asked, [model](int option) {
                if (model)
                    model->answer(option);
            });
            // After the rows and "Thinking…", before the stretch.
            m_stack->insertWidget(m_stack->count() - 1, m_question);
        }
    }
    if (m_question)
        m_question->setSending(m_model->isSending());
    // Runs after the new block, if any, is in place, and resets the flag so the scroll is passed
    // on once. refresh() may still choose another target afterwards.
    if (std::exchange(m_retarget, false))
        scrollTo(m_question ? BuyerChatScrollTarget::question : BuyerChatScrollTarget::lastMessage);
}

void BuyerChatColumn::syncSuggestions()
{
    const QStringList suggestions = m_model->phase() == BuyerSurfaceModel::Phase::ready() ? chatSuggestions(*m_model)
                                                                                          : QStringList{};
    // Buttons are replaced only when the texts differ, as nearly every model change comes through
    // here.
    if (suggestions != m_shownSuggestions) {
        delete m_suggestions;
        m_suggestions = nullptr;
        m_shownSuggestions = suggestions;
        if (!suggestions.isEmpty()) {
            QList<QAbstractButton*> buttons;
            for (const QString& text : suggestions) {
                auto* button = new BuyerChatPill(text, OVFonts::sans(11), OVPalette::buyerSecondary(),
                                                 &OVPalette::buyerRule(), nullptr, 9, 3);
                // Sends the suggestion's own text, held by value, and not what stands in the
                // composer.
                connect(button, &QAbstractButton::clicked, this, [this, text] {
                    if (m_model)
                        m_model->send(text);
                });
                buttons << button;
            }
            m_suggestions = new BuyerChatButtonFlow(BuyerChatButtonFlow::Mode::prefixes, buttons);
            // Index 0 is above the composer, which is otherwise the first item at the bottom.
            m_bottom->insertWidget(0, m_suggestions);
        }
    }
    if (m_suggestions) {
        for (QAbstractButton* button : m_suggestions->buttons())
            button->setEnabled(!m_model->isSending());
    }
}

void BuyerChatColumn::syncComposer()
{
    // Writes only a text that differs: setPlainText() moves the cursor and clears the undo
    // history, which would disturb typing each time the model reports a change.
    if (m_editor->toPlainText() != m_model->input()) {
        m_writingInput = true;
        m_editor->setPlainText(m_model->input());
        m_editor->moveCursor(QTextCursor::End);
        m_writingInput = false;
    }
    m_editor->setEnabled(m_model->phase() == BuyerSurfaceModel::Phase::ready());
    const std::optional<QString>& notice = m_model->inputNotice();
    // A notice about the input blocks the send button, even if the text itself could be sent.
    m_send->setEnabled(!notice && chatInputSendable(m_model->input(), m_model->isSending()));
    m_notice->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());
}

void BuyerChatColumn::scrollTo(BuyerChatScrollTarget target)
{
    QPointer<QWidget> widget;
    if (target == BuyerChatScrollTarget::question)
        widget = m_question;
    else if (target == BuyerChatScrollTarget::thinking)
        widget = m_thinking;
    else if (!m_order.isEmpty())
        widget = m_rows.value(m_order.last());
    // With no widget to show, the earlier target stays in force.
    if (!widget)
        return;
    // The old target must lose the filter, or the column would go on receiving its events.
    if (m_scrollTarget && m_scrollTarget != widget)
        m_scrollTarget->removeEventFilter(this);
    m_scrollTarget = widget;
    // A line that takes its final height (or place) only after the range settled is followed too.
    widget->installEventFilter(this);
    followScrollTarget();
}

void BuyerChatColumn::followScrollTarget()
{
    // Several calls in one turn, from range changes, resizes and moves, share one queued scroll.
    if (!m_scrollTarget || m_followQueued)
        return;
    // The rows are laid out, and the scroll range set, in the next turn; scroll once they have their place.
    m_followQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_followQueued = false;
        // The target may have been deleted or dropped by the user's scrolling since this was
        // queued.
        if (!m_scrollTarget)
            return;
        // Places the rows now, so the geometry read below is up to date.
        m_content->layout()->activate();
        QScrollBar* bar = m_scroll->verticalScrollBar();
        // Brings the target's lower edge to the bottom of the view. QRect::bottom() is the last
        // pixel, hence the 1: a bottom of 899 in a view 400 high gives 900 - 400 = 500. A target
        // within the first screen gives a negative value, which is clamped to the bar's minimum.
        const int bottom = m_scrollTarget->geometry().bottom() + 1 - m_scroll->viewport()->height();
        const int value = std::clamp(bottom, bar->minimum(), bar->maximum());
        // An animation already on its way to this value is left alone; starting it again would
        // begin its time anew at every layout change.
        if (m_scrollAnimation->state() == QAbstractAnimation::Running && m_scrollAnimation->endValue().toInt() == value)
            return;
        m_scrollAnimation->stop();
        // Starts from where the bar stands now, so a new target in mid-scroll causes no jump.
        m_scrollAnimation->setStartValue(bar->value());
        m_scrollAnimation->setEndValue(value);
        m_scrollAnimation->start();
    });
}

} // namespace orvane
