#pragma once

#include <QString>

namespace orvane {

// The pattern of phrases that name a time ("since March", "late 2019", "3/14/22"), in ICU syntax.
const QString& timePhrasePattern();

// Whether `text` holds a time phrase anywhere, letter case ignored. Safe from any thread.
bool matchesTimePhrase(const QString& text);

} // namespace orvane
