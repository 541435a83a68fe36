#pragma once

#include <QFont>

class QLineEdit;

namespace orvane {

// A borderless field with no ground of its own, for text typed into a shape its owner draws: the text in ink,
// the placeholder in muted ink, both following the appearance.
void makePlainTextField(QLineEdit& field, const QFont& font);

} // namespace orvane
