/*
 * Builds the fixed-size labels, paragraphs, stepper and divider of the checkout blocks, and paints
 * a stroked card and a text-only button. The functions return ready widgets and keep no reference
 * to them. Text and amounts are passed in at creation, and the stepper only reports clicks, so its
 * caller has to show a changed amount.
 */
#include "checkout/PurchaseBlockPieces.h"

#include "buyer/BuyerLabels.h"
#include "buyer/BuyerPillButton.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSpinner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvane {

QFont blockFont(qreal size, FontWeight weight)
{
    return OVFonts::face(fontFaceName(QStringLiteral("Geist"), weight), size);
}

BuyerMonoLabel* blockSectionLabel(const QString& text, const OVColor& color, QWidget* parent)
{
    return new BuyerMonoLabel(text, 10, color, parent);
}

OVParagraph* blockCaption(const QString& text, const OVColor& color, QWidget* parent)
{
    return blockParagraph(text, blockFont(11), color, parent);
}

OVParagraph* blockParagraph(const QString& text, const QFont& font, const OVColor& color, QWidget* parent)
{
    return new OVParagraph(text, font, color, 3, parent);
}

void addPillSpinner(BuyerPillButton* button, int spacing, const std::optional<OVColor>& tint)
{
    // The pill centres its text on its own; the space after the text balances the spinner so that the two stay
    // centred together.
    const int textWidth = QFontMetrics(OVFonts::font(button->currentLook().font)).horizontalAdvance(button->text());
    // A widget takes only one layout, so call this once per pill.
    auto* inside = bareLayout(new QHBoxLayout(button), 0);
    auto* spinner = new OVSpinner(OVSpinner::kSmallSize, button);
    spinner->setObjectName(QStringLiteral("pillSpinner"));
    if (tint)
        spinner->setColor(*tint);
    inside->addStretch(1);
    inside->addWidget(spinner, 0, Qt::AlignVCenter);
    // With spacing 6 and text 80 wide this is 92 plus a spinner's width: 6 before the text, 80
    // across it, 6 after it and a blank matching the spinner. The middle of the text is then the
    // middle of the row.
    inside->addSpacing(spacing + textWidth + spacing + OVSpinner::kSmallSize);
    inside->addStretch(1);
}

QWidget* spendingLimitStepper(const QString& amount, std::function<void()> down, std::function<void()> up,
                              QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* box = bareLayout(new QHBoxLayout(row), 8);
    box->addWidget(new OVLabel(QStringLiteral("Spending limit"), blockFont(11), OVPalette::buyerMuted(), row), 0,
                   Qt::AlignVCenter);
    box->addStretch(1);
    const QFont strong = blockFont(12, FontWeight::semibold);
    auto* minus = new BlockTextButton(QStringLiteral("−"), strong, OVPalette::ink(), row);
    // With the row as context, the connection ends when the row is destroyed. Both functions must
    // be set, as calling an empty std::function throws.
    QObject::connect(minus, &QAbstractButton::clicked, row, std::move(down));
    auto* plus = new BlockTextButton(QStringLiteral("+"), strong, OVPalette::ink(), row);
    QObject::connect(plus, &QAbstractButton::clicked, row, std::move(up));
    box->addWidget(minus, 0, Qt::AlignVCenter);
    box->addWidget(new OVLabel(amount, strong, OVPalette::ink(), row), 0, Qt::AlignVCenter);
    box->addWidget(plus, 0, Qt::AlignVCenter);
    return row;
}

HairlineDivider* blockHairline(QWidget* parent)
{
    return new HairlineDivider(OVPalette::buyerRule(), parent);
}

// The layout belongs to the card; callers add to it through content() but must not delete it.
BlockCard::BlockCard(int spacing, QWidget* parent)
    : QFrame(parent)
    , m_content(new QVBoxLayout(this))
{
    m_content->setContentsMargins(16, 16, 16, 16);
    m_content->setSpacing(spacing);
}

void BlockCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(OVPalette::buyerRule().color(), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the whole stroke inside the widget: a 100 by 40 card gets a path
    // from 0.5 to 99.5 and 0.5 to 39.5, so the 1-wide pen fills the outermost pixels instead of
    // being half clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

BlockTextButton::BlockTextButton(const QString& text, const QFont& font, const OVColor& color, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    setText(text);
    // Kept on the widget so that sizeHint measures with the same font paintEvent draws with.
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

BlockTextButton* BlockTextButton::linkStyle(const QString& text, QWidget* parent)
{
    QFont font = blockFont(11);
    font.setUnderline(true);
    return new BlockTextButton(text, font, OVPalette::buyerMuted(), parent);
}

QSize BlockTextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // One line high, with 2 spare pixels at the right of the left-aligned text: an advance of 40
    // asks for 42.
    return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

void BlockTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    QColor color = m_color.color();
    // Halves the colour's own alpha, so 0.8 becomes 0.4; a button both disabled and down is still
    // halved only once.
    if (!isEnabled() || isDown())
        color.setAlphaF(color.alphaF() * 0.5);
    painter.setPen(color);
    // Single-line drawing turns line breaks into spaces, which fits the one-line height from
    // sizeHint.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, withoutDirectionControls(text()));
}

} // namespace orvane
