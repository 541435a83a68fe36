/*
 * Sets a chip beside a wrapping label and lowers whichever has the higher first baseline. The
 * offset is worked out once, in the constructor, from the font and the chip; setText() changes
 * only the words, so the alignment holds.
 */
#include "beliefs/InferenceLine.h"

#include "beliefs/Chip.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/WrappingLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane {

InferenceLine::InferenceLine(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    auto* line = bareLayout(new QHBoxLayout(this), int(OVMetrics::space6));

    m_chip = new Chip(QStringLiteral("Inferred"), this);
    QFont italic = OVFonts::sans(11);
    italic.setItalic(true);
    m_label = wrappingLabel(text, italic, OVPalette::inkSecondary());
    m_label->setParent(this);

    // Both top-aligned; the one whose baseline sits higher moves down to the other's.
    const int shift = int(std::lround(QFontMetricsF(italic).ascent())) - m_chip->baseline();
    auto* chipHolder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(chipHolder);
    // Only one side gets a margin. An ascent of 11 against a chip baseline of 9 gives a shift of
    // 2, all of it here; a shift of -3 gives 0 here and 3 on the label.
    holderLayout->setContentsMargins(0, std::max(0, shift), 0, 0);
    holderLayout->setSpacing(0);
    holderLayout->addWidget(m_chip);
    m_chip->setParent(chipHolder);
    m_label->setContentsMargins(0, std::max(0, -shift), 0, 0);
    line->addWidget(chipHolder, 0, Qt::AlignTop);
    line->addWidget(m_label, 1, Qt::AlignTop);
}

QString InferenceLine::text() const
{
    return m_label->text();
}

void InferenceLine::setText(const QString& text)
{
    m_label->setText(text);
}

} // namespace orvane
