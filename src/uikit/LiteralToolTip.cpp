/*
 * Drops direction controls before testing for markup, so the string that is tested is also the one
 * escaped or returned.
 */
#include "uikit/LiteralToolTip.h"

#include "foundation/text/UnicodeText.h"

#include <QTextDocument>

namespace orvane {

QString literalToolTip(const QString& text)
{
    const QString shown = withoutDirectionControls(text);
    if (!Qt::mightBeRichText(shown))
        return shown;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + shown.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace orvane
