#pragma once

#include <QFont>

class QLineEdit;

namespace orvane {

// A borderless field with no ground of its own, for text typed into a shape its owner draws: the text in ink,
// the placeholder in muted ink, both following the appearance.
void makePlainTextField(QLineEdit& field, const QFont& font);

// Lifts the field's own length limit (32,767), which cuts a long paste without a word: the field keeps what the user
// put in whole, and its owner says when that is too much.
void keepWholeText(QLineEdit& field);

} // namespace orvane
