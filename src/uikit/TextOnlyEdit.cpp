/*
 * Narrows pasting and dropping in a plain-text editor to non-empty text.
 */
#include "uikit/TextOnlyEdit.h"

#include <QMimeData>

namespace orvane {

TextOnlyEdit::TextOnlyEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

bool TextOnlyEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText() && !source->text().isEmpty();
}

void TextOnlyEdit::insertFromMimeData(const QMimeData* source)
{
    // Checked again here, so a null or textless source ends before text() is read.
    if (isReadOnly() || !canInsertFromMimeData(source))
        return;
    insertPlainText(source->text());
    ensureCursorVisible();
}

} // namespace orvane
