#pragma once

#include "ScreenShots.h"

namespace orvane {

class FeedbackVocabularyStore;

// The recommendation and bought rows as the person detail lists them: a warning with its whole meta line, flagged,
// refused, and purchases with and without a currency. `vocabulary` outlives the screens.
QList<Screen> recommendationScreens(FeedbackVocabularyStore& vocabulary);

} // namespace orvane
