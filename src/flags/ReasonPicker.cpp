/*
 * Shows reasons as a grid of chips that gives way to a note field while the user types a reason of
 * their own. The picker builds the chips, the layout spreads them over as many equal columns as
 * the width allows, and each chip paints itself from a look worked out from its state. Picks go to
 * the owner through a callback. Changes of state pass through rebuildChips(), which replaces the
 * chips, and sync(), which makes the note field and the grid's visibility match the typing flag
 * and the note limit; both need the grid to exist.
 */
#include "flags/ReasonPicker.h"

#include "flags/FlagNoteField.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {
constexpr qreal kMinimumColumnWidth = 96;
constexpr qreal kGridSpacing = OVMetrics::space6;
constexpr int kPreferredColumns = 3;
} // namespace

ReasonChipLook reasonChipLook(bool selected, bool pressed)
{
    // Pressing an unselected chip changes its fill alone; text colour and outline depend only on
    // selection.
    return ReasonChipLook{
        .font = OVFonts::sansSpec(11, FontWeight::medium),
        .textColor = selected ? OVPalette::ink() : OVPalette::inkSecondary(),
        .minimumScale = 0.85,
        .paddingH = OVMetrics::space4,
        .paddingV = OVMetrics::space6,
        .radius = OVMetrics::radius8,
        .fill = selected  ? OVPalette::selectedFill()
                : pressed ? OVPalette::pressedFill()
                          : OVPalette::panel(),
        .outline = selected ? OVPalette::ruleStrong() : OVPalette::rule(),
    };
}

FittedChipText fitChipText(const ReasonChipLook& look, const QString& text, qreal width)
{
    // A chip narrower than its padding gets no room rather than a negative width.
    const qreal room = std::max<qreal>(0, width - 2 * look.paddingH);
    const QString line = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QFont font = OVFonts::font(look.font);
    const qreal natural = QFontMetricsF(font).horizontalAdvance(line);
    // The second test keeps the division below from dividing by zero.
    if (natural > room && natural > 0) {
        // Whole pixels, never below the minimum scale.
        const int smallest = int(std::ceil(look.font.size * look.minimumScale));
        // For size 11 and scale 0.85 the lower bound is ceil(9.35) = 10. Text 100 wide in a room
        // of 80 would need floor(8.8) = 8, so it is set at 10 and the rest is left to eliding.
        font.setPixelSize(std::max({1, smallest, int(std::floor(look.font.size * room / natural))}));
    }
    // Measured again with the font as it is now, since shrinking may have changed it; text that
    // fits comes back whole.
    return {font, QFontMetricsF(font).elidedText(line, Qt::ElideRight, room)};
}

ReasonChip::ReasonChip(const QString& title, bool selected, QWidget* parent)
    : QAbstractButton(parent)
    , m_selected(selected)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCheckable(false);
    // Colours are looked up at each paint, so a repaint is enough to follow an appearance change.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

FittedChipText ReasonChip::fitted() const
{
    return fitChipText(currentLook(), text(), width());
}

QSize ReasonChip::sizeHint() const
{
    // Measures the unshrunk text; the grid takes only the height from this and sets the width
    // itself.
    const ReasonChipLook look = currentLook();
    const QFontMetricsF fm(OVFonts::font(look.font));
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 2 * look.paddingH)),
                 int(std::ceil(fm.height() + 2 * look.paddingV)));
}

QSize ReasonChip::minimumSizeHint() const
{
    // Zero width lets the grid make a chip narrower than its text, which fitted() then shrinks or
    // elides.
    return QSize(0, sizeHint().height());
}

void ReasonChip::paintEvent(QPaintEvent*)
{
    const ReasonChipLook look = currentLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = rect();
    paintShape(p, r, look.radius, look.fill.color(), look.outline.color());
    const FittedChipText shown = fitted();
    p.setFont(shown.font);
    p.setPen(look.textColor.color());
    // Direction controls are dropped only for drawing, after fitting, so the text fitted() returns
    // may still hold them.
    p.drawText(r.adjusted(look.paddingH, look.paddingV, -look.paddingH, -look.paddingV),
               Qt::AlignCenter | Qt::TextSingleLine, withoutDirectionControls(shown.text));
    if (hasFocus())
        paintFocusRing(p, r, look.radius);
}

int adaptiveColumnCount(qreal width)
{
    // n columns need 102n - 6, hence the one spacing added to the width: 300 gives 306 / 102 = 3
    // columns, 299 gives 2, and 0 still gives 1.
    return std::max(1, int(std::floor((width + kGridSpacing) / (kMinimumColumnWidth + kGridSpacing))));
}

qreal adaptiveColumnWidth(qreal width)
{
    const int columns = adaptiveColumnCount(width);
    // The gaps come off before dividing: 400 wide has 3 columns of (400 - 12) / 3 = 129.33.
    return std::max<qreal>(0, (width - kGridSpacing * (columns - 1)) / columns);
}

AdaptiveGridLayout::AdaptiveGridLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    // Deletes the layout items, which this layout owns; the chips belong to their parent widget.
    qDeleteAll(m_items);
}

void AdaptiveGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const
{
    // Qt walks a layout until it gets null, so an index past the end must return null.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize AdaptiveGridLayout::sizeHint() const
{
    // Three columns and two gaps: 3 * 96 + 2 * 6 = 300.
    const int width = int(kPreferredColumns * kMinimumColumnWidth + (kPreferredColumns - 1) * kGridSpacing);
    return QSize(width, heightForWidth(width));
}

QSize AdaptiveGridLayout::minimumSize() const
{
    return QSize(0, 0);
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    // Measuring runs the same code as placing, so the reported height matches the layout produced.
    return arrange(QRect(0, 0, width, 0), false);
}

void AdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const
{
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items) {
        // Items of hidden widgets count as empty and take no cell. Chips that rebuildChips() has
        // hidden but not yet deleted therefore leave no holes.
        if (!item->isEmpty())
            shown.append(item);
    }
    const int columns = adaptiveColumnCount(rect.width());
    const qreal columnWidth = adaptiveColumnWidth(rect.width());
    int y = rect.y();
    for (qsizetype start = 0; start < shown.size(); start += columns) {
        const qsizetype end = std::min<qsizetype>(start + columns, shown.size());
        int rowHeight = 0;
        for (qsizetype i = start; i < end; ++i)
            rowHeight = std::max(rowHeight, shown[i]->sizeHint().height());
        if (apply) {
            for (qsizetype i = start; i < end; ++i) {
                // Both edges are rounded from the exact position, so rounding errors do not add
                // up: at 400 wide the cells span 0 to 129, 135 to 265 and 271 to 400.
                const qreal x = rect.x() + (i - start) * (columnWidth + kGridSpacing);
                // Whole pixels that never overlap the next column.
                const int left = int(std::lround(x));
                const int right = int(std::lround(x + columnWidth));
                shown[i]->setGeometry(QRect(left, y, right - left, rowHeight));
            }
        }
        y += rowHeight;
        // Spacing goes between rows only, so the last row adds none and an empty grid has height
        // 0.
        if (end < shown.size())
            y += int(kGridSpacing);
    }
    return y - rect.y();
}

ReasonPicker::ReasonPicker(const QList<int>& reasons, int other, Labels label, std::optional<int> selected,
                           std::optional<qint64> noteLimit, bool typing, OnPick onPick,
                           std::function<void(bool)> onTypingChange, QWidget* parent)
    : QWidget(parent)
    , m_reasons(reasons)
    , m_other(other)
    , m_label(std::move(label))
    , m_selected(selected)
    , m_noteLimit(noteLimit)
    , m_typing(typing)
    , m_onPick(std::move(onPick))
    , m_onTypingChange(std::move(onTypingChange))
{
    auto* layout = bareLayout(new QVBoxLayout(this), 0);
    m_grid = new QWidget(this);
    m_gridLayout = new AdaptiveGridLayout(m_grid);
    layout->addWidget(m_grid);
    rebuildChips();
    sync();
}

void ReasonPicker::setState(const QList<int>& reasons, std::optional<int> selected, std::optional<qint64> noteLimit)
{
    // Only the presence of a limit alters a chip, through the catch-all's title and action; a new
    // value matters to an open note field, which sync() updates.
    const bool chipsChange = reasons != m_reasons || selected != m_selected
                             || noteLimit.has_value() != m_noteLimit.has_value();
    m_reasons = reasons;
    m_selected = selected;
    m_noteLimit = noteLimit;
    if (chipsChange)
        rebuildChips();
    sync();
}

void ReasonPicker::setTyping(bool typing)
{
    // Does not call `m_onTypingChange`, so an owner may call this from that callback without a
    // loop.
    if (m_typing == typing)
        return;
    m_typing = typing;
    sync();
}

void ReasonPicker::rebuildChips()
{
    for (ReasonChip* chip : std::as_const(m_chips)) {
        chip->hide();
        chip->deleteLater(); // a chip may be the one whose click is being handled
    }
    m_chips.clear();

    auto add = [this](const QString& title, int reason, std::function<void()> action) {
        // With nothing selected the comparison is false for every reason.
        auto* chip = new ReasonChip(title, m_selected == reason, m_grid);
        connect(chip, &QAbstractButton::clicked, this, std::move(action));
        m_gridLayout->addWidget(chip);
        m_chips.append(chip);
    };
    for (int reason : std::as_const(m_reasons)) {
        if (reason != m_other)
            add(m_label(reason), reason, [this, reason] { m_onPick(reason, std::nullopt); });
    }
    if (m_reasons.contains(m_other)) {
        // Tests presence, not value, so a limit of 0 still leads to the note field.
        if (m_noteLimit) {
            add(QString::fromUtf8(kTypeYourOwn), m_other, [this] {
                // With a callback the picker leaves its own state alone and waits for the owner to
                // call setTyping(); without one it switches itself.
                if (m_onTypingChange)
                    m_onTypingChange(true);
                else
                    setTyping(true);
            });
        } else {
            add(m_label(m_other), m_other, [this] { m_onPick(m_other, std::nullopt); });
        }
    }
}

void ReasonPicker::sync()
{
    // Typing without a limit keeps the grid up, but the flag stays set, so the field opens once
    // setState() brings a limit.
    const bool showNote = m_typing && m_noteLimit;
    if (showNote && !m_noteField) {
        m_noteField = new FlagNoteField(
            *m_noteLimit, QString::fromUtf8(kNotePrompt), QString::fromUtf8(kNoteCancel),
            [this](const QString& note) { m_onPick(m_other, note); },
            [this] {
                if (m_onTypingChange)
                    m_onTypingChange(false);
                else
                    setTyping(false);
            },
            this);
        layout()->addWidget(m_noteField);
        // A child added to a visible parent is not shown at once; if the picker is still hidden,
        // the field appears along with it.
        if (isVisible())
            m_noteField->show();
    } else if (showNote) {
        // Reusing the open field keeps what the user has written.
        m_noteField->setLimit(*m_noteLimit);
    } else if (m_noteField) {
        // Removed in a later turn: the field may be calling out right now. Each opening starts empty.
        m_noteField->hide();
        m_noteField->deleteLater();
        // Cleared at once, so the next opening creates a new field and chips() reports the grid
        // again.
        m_noteField = nullptr;
    }
    m_grid->setVisible(!showNote);
}

} // namespace orvane
