#pragma once

class QCheckBox;

namespace orvane {

// Gives a checkbox the platform's look in the palette's colours of the current appearance: the style draws
// its outline from the window colour, so a muted ink gives a visible edge in light and dark.
void paintCheckBox(QCheckBox* box);

} // namespace orvane
