#pragma once

#include <QString>

namespace orvane {

// A tool tip that shows `text` literally, for tips that hold outside text (a name, an address, a server's words): Qt
// takes a tip that looks like markup for rich text, which would draw its tags, load its images and break its line
// breaks. Plain text stays as it is; anything Qt would take for markup is escaped inside a paragraph that keeps its
// line breaks. Direction controls are dropped, so the tip reads as the text is held.
QString literalToolTip(const QString& text);

} // namespace orvane
