/*
 * Draws a capsule around a one-line field, reports typing and focus through the input callbacks,
 * and hands an accepted text to `onSubmit`. Text flows both ways: typing goes out through
 * `setQuery`, and each `setInputs` brings the stored query back into the field. Return and the
 * button meet in `submit`, which either sends and empties the field or shows the reason for
 * refusing; Escape empties it without sending. An event filter on the field follows its focus. The
 * notice is a child of the window, made on first use and placed by hand.
 */
#include "canvas/BuyBar.h"

#include "commerce/PurchaseSearchRule.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/AppAppearance.h"
#include "uikit/KbdChip.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"
#include "uikit/PlainTextField.h"
#include "uikit/SymbolLabel.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>

namespace orvane {

namespace {

constexpr int kHeight = 34;
constexpr int kNoticeGap = 4;

// The sentence under the bar: a card over the window's content, so the toolbar keeps its height.
class BuyBarNotice final : public OVLabel {
public:
    explicit BuyBarNotice(QWidget* parent)
        : OVLabel(QString(), OVFonts::sans(12), OVPalette::ink(), parent)
    {
        setObjectName(QStringLiteral("buyBar.notice"));
        setWordWrap(true);
        setContentsMargins(int(OVMetrics::space14), int(OVMetrics::space6), int(OVMetrics::space14),
                           int(OVMetrics::space6));
        // The card lies over the window's content, so clicks go through it to whatever is beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before the base class paints the text: a widget
            // can have only one active painter at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // The half-pixel inset keeps the outline inside the widget: a card 100 wide is
            // outlined from 0.5 to 99.5.
            paintShape(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, OVPalette::panel().color(),
                       OVPalette::ruleStrong().color());
        }
        OVLabel::paintEvent(event);
    }
};

} // namespace

BuyBar::BuyBar(BuyBarInputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("canvas.buyBar"));
    setFixedSize(OVMetrics::buyBarWidth, kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(OVMetrics::space14), 0, int(OVMetrics::space6), 0);
    row->setSpacing(int(OVMetrics::space10));
    auto* bag = new SymbolLabel(QStringLiteral("bag"), OVPalette::inkSecondary(), 13, this);
    bag->setObjectName(QStringLiteral("buyBar.bag"));
    row->addWidget(bag);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("buyBar.field"));
    makePlainTextField(*m_field, OVFonts::sans(14));
    m_field->setPlaceholderText(tr("What do you want to buy?"));
    // Starts from the stored query, so a newly made bar shows the text already typed.
    m_field->setText(m_inputs.query ? m_inputs.query() : QString());
    // Never cut a paste to the widget's own limit: the whole text stays, and the notice says what is too much.
    keepWholeText(*m_field);
    // Focused only when asked (a click, a focus request), never as the window's first stop when it opens.
    m_field->setFocusPolicy(Qt::ClickFocus);
    // The filter lets the bar see the field's focus changes and its Escape without a subclass of
    // QLineEdit.
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1);
    m_chip = new KbdChip(QKeySequence(Qt::CTRL | Qt::Key_B).toString(QKeySequence::NativeText), this);
    row->addWidget(m_chip);
    m_search = new OVButton(tr("Search"), OVButtonStyle::primary(true), this);
    m_search->setObjectName(QStringLiteral("buyBar.search"));
    // The field keeps the focus until the submission drops it.
    m_search->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_search);

    // `textEdited` fires for the user's edits only, not for `setText` or `clear`, so text put in
    // by `setInputs` is not written back to the state it came from.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_inputs.setQuery)
            m_inputs.setQuery(text);
        showTrailing();
        showNotice(entryProblemWhileTyping(trimmed(text), purchaseSearchRule()));
    });
    connect(m_field, &QLineEdit::returnPressed, this, &BuyBar::submit);
    connect(m_search, &QAbstractButton::clicked, this, &BuyBar::submit);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    showTrailing();
}

void BuyBar::setInputs(BuyBarInputs inputs)
{
    // Compared before the new inputs replace the old ones. Only a difference counts, so rendering
    // again with the same request does not pull the focus back.
    const bool focusAsked = inputs.focusRequest != m_inputs.focusRequest;
    m_inputs = std::move(inputs);
    const QString query = m_inputs.query ? m_inputs.query() : QString();
    // Setting an equal text would still move the cursor to the end and drop the selection and undo
    // history, which would disturb typing at each render.
    if (m_field->text() != query)
        m_field->setText(query);
    showTrailing();
    if (focusAsked)
        m_field->setFocus(Qt::ShortcutFocusReason);
}

void BuyBar::submit()
{
    // Checked by the full rule for a submission, not the one used while typing. `text` is a copy
    // of its own, so emptying the field later does not touch it.
    const QString text = trimmed(m_field->text());
    if (const auto problem = entryProblem(text, purchaseSearchRule())) {
        showNotice(problem);
        return;
    }
    if (m_inputs.onSubmit)
        m_inputs.onSubmit(text);
    clearAndUnfocus();
}

// The shared end of a submission and of Escape.
void BuyBar::clearAndUnfocus()
{
    showNotice(std::nullopt);
    m_field->clear();
    // `clear` does not emit `textEdited`, so the stored query is emptied by hand; otherwise the
    // next `setInputs` would put the old text back.
    if (m_inputs.setQuery)
        m_inputs.setQuery(QString());
    m_field->clearFocus();
    // Losing the focus already gets here through the event filter. The direct call covers a field
    // that had no focus to lose, and `setFocused` ignores a repeat.
    setFocused(false);
    showTrailing();
}

QSize BuyBar::sizeHint() const
{
    return {OVMetrics::buyBarWidth, kHeight};
}

// Focus events are only noted and still go on to the field; Escape alone is consumed.
bool BuyBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        setFocused(true);
        break;
    case QEvent::FocusOut: {
        // Another window or a menu taking the keyboard for a while leaves the field focused in its window.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            setFocused(false);
            showNotice(std::nullopt);
        }
        break;
    }
    case QEvent::KeyPress:
        // The key router leaves Escape to the bar while it has the focus: it ends here, whatever the text.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            clearAndUnfocus();
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void BuyBar::mousePressEvent(QMouseEvent* event)
{
    // The whole capsule, padding and symbol included, is the field's.
    m_field->setFocus(Qt::MouseFocusReason);
    event->accept();
}

// The notice belongs to the window, not to the bar, so it does not move along by itself.
void BuyBar::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeNotice();
}

OVLabel* BuyBar::notice() const
{
    return m_notice;
}

bool BuyBar::noticeShown() const
{
    return m_notice && m_notice->isVisible();
}

void BuyBar::showNotice(const std::optional<QString>& sentence)
{
    if (!sentence) {
        if (m_notice)
            m_notice->hide();
        return;
    }
    // A child of the bar would be cut off at its edges, so the notice hangs on the window. The
    // QPointer turns null if the window deletes it, and the next sentence then makes a new one.
    if (!m_notice)
        m_notice = new BuyBarNotice(window());
    m_notice->setText(*sentence);
    m_notice->setAccessibleName(*sentence);
    // Placed after the text is set, since the height depends on how the sentence wraps.
    placeNotice();
    m_notice->show();
    m_notice->raise();
}

void BuyBar::placeNotice()
{
    if (!m_notice)
        return;
    QWidget* host = m_notice->parentWidget();
    // `mapTo` needs `host` to be an ancestor of the bar. With the bar at (200, 8) in the window,
    // the card starts at (200, 46): 8, plus the height of 34, plus the gap of 4.
    const QPoint below = mapTo(host, QPoint(0, height() + kNoticeGap));
    m_notice->setGeometry(below.x(), below.y(), width(), m_notice->heightForWidth(width()));
}

void BuyBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    showNotice(std::nullopt);
    setFocused(false);
    // `setFocused` reports only a change, so this also resets the stored editing flag when the bar
    // did not count itself as focused.
    if (m_inputs.setEditing)
        m_inputs.setEditing(false);
}

void BuyBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OVColor& outline = m_focused ? OVPalette::ruleStrong() : OVPalette::rule();
    // A radius of half the height, 17 for 34, makes both ends half circles.
    paintShape(p, rect(), height() / 2.0, OVPalette::panel().color(), outline.color(), true);
}

// `m_focused` changes only here, so the outline and the reported editing flag move with it, once
// per change.
void BuyBar::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    if (m_inputs.setEditing)
        m_inputs.setEditing(focused);
    update();
}

// Spaces alone count as blank and keep the chip. `setText` and `clear` emit no `textEdited`, so
// callers that use them must call this themselves.
void BuyBar::showTrailing()
{
    const bool blank = trimmed(m_field->text()).isEmpty();
    m_chip->setVisible(blank);
    m_search->setVisible(!blank);
}

} // namespace orvane
