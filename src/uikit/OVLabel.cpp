#include "uikit/OVLabel.h"

#include "foundation/text/BoundedText.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/AppAppearance.h"

namespace orvane {

namespace {

// Bounded first: a label lays its whole text out for every size it is asked.
QString shownLabelText(const QString& text)
{
    return withoutDirectionControls(boundedText(text, kMaxShownTextUnits));
}

} // namespace

OVLabel::OVLabel(const QString& text, const QFont& font, const OVColor& color, QWidget* parent)
    : QLabel(shownLabelText(text), parent)
    , m_color(color)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    refreshColor();
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &OVLabel::refreshColor);
}

void OVLabel::setText(const QString& text)
{
    QLabel::setText(shownLabelText(text));
}

int OVLabel::heightForWidth(int width) const
{
    // A pixmap or a movie is sized by QLabel alone; QLabel also widens to a minimum size and guesses a width for
    // a negative one, and those answers are not kept either.
    if (width < 0 || !pixmap().isNull() || movie() || minimumSize() != QSize(0, 0))
        return QLabel::heightForWidth(width);
    // Nested layouts ask a wrapped text for its height at the same few widths many times in one pass (each
    // level asks again, and a scroll area tries its width with and without a scroll bar), and each answer
    // lays the text out anew: on a page of a few hundred rows that was most of a redraw.
    HeightInputs inputs{width,        text(),   font(),   wordWrap(),        alignment(),
                        textFormat(), margin(), indent(), contentsMargins(), frameWidth()};
    for (const auto& [known, height] : std::as_const(m_heights)) {
        if (known == inputs)
            return height;
    }
    const int height = QLabel::heightForWidth(width);
    constexpr qsizetype kKept = 6;
    if (m_heights.size() == kKept)
        m_heights.removeFirst();
    m_heights.append({std::move(inputs), height});
    return height;
}

void OVLabel::setTextColor(const OVColor& color)
{
    m_color = color;
    refreshColor();
}

void OVLabel::refreshColor()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color.color());
    p.setColor(QPalette::Text, m_color.color());
    setPalette(p);
}

} // namespace orvane
