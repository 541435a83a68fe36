#pragma once

#include "graph/NameText.h"

class QLabel;

namespace orvane {

// Shows `name` in `label`, the text literally (markup in a name is shown, never read). With the
// symbol the label holds rich text and keeps the symbol in its text colour and size as they change;
// its accessible name reads the symbol as "email address". GUI thread only.
void showNameText(QLabel& label, const NameText& name);

} // namespace orvane
