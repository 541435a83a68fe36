#pragma once

#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QAbstractButton>
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvane {

class BuyerMonoLabel;
class BuyerPillButton;
class HairlineDivider;
class OVParagraph;

// The small pieces the purchase block and its action cards are built from. Sizes are fixed: they do not follow
// the system text size.

// Geist at a fixed size.
QFont blockFont(qreal size, FontWeight weight = FontWeight::regular);
// A section label: the buyer window's mono label at 10.
BuyerMonoLabel* blockSectionLabel(const QString& text, const OVColor& color, QWidget* parent = nullptr);
// Wrapping plain text in `font` with 3 of extra line spacing, as high as the width it gets needs.
OVParagraph* blockParagraph(const QString& text, const QFont& font, const OVColor& color, QWidget* parent = nullptr);
// A paragraph in Geist 11.
OVParagraph* blockCaption(const QString& text, const OVColor& color, QWidget* parent = nullptr);
// Puts a small spinner `spacing` to the left of the pill's centred label, the two centred together; `tint`
// colours it (a filled pill's text colour), else the spinner's own.
void addPillSpinner(BuyerPillButton* button, int spacing, const std::optional<OVColor>& tint);
// "Spending limit" in muted Geist 11, then, at the trailing edge, "−", the amount in SemiBold 12 and "+"; the
// buttons call `down` and `up`.
QWidget* spendingLimitStepper(const QString& amount, std::function<void()> down, std::function<void()> up,
                              QWidget* parent);
// A 1-high bar in the line colour.
HairlineDivider* blockHairline(QWidget* parent = nullptr);

// Content padded 16 inside a 1-wide line-coloured stroke of radius 14, without a fill.
class BlockCard : public QFrame {
    Q_OBJECT
public:
    explicit BlockCard(int spacing, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_content;
};

// A plain button that is only its text, in a fixed font and colour; underlined, it is the link-style button.
class BlockTextButton : public QAbstractButton {
    Q_OBJECT
public:
    BlockTextButton(const QString& text, const QFont& font, const OVColor& color, QWidget* parent = nullptr);
    // Underlined Geist 11 in muted.
    static BlockTextButton* linkStyle(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OVColor m_color;
};

} // namespace orvane
