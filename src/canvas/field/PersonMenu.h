#pragma once

#include "engine/FlagReasons.h"

#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace orvane {

class FeedbackVocabularyStore;

// What the override and feedback items of the person menu are built from: the person, their current
// overrides and where the user's choices go.
struct PersonMenuFields {
    FeedbackVocabularyStore* vocabulary = nullptr;
    QString peerId;
    std::optional<bool> currentPinned;
    std::optional<bool> currentMuted;
    std::optional<bool> currentHidden;
    std::optional<qint64> currentOverrideTier;
    // An override chosen here succeeded.
    std::function<void()> onApplied;
    // The user flagged the ring as wrong; absent: no ring flags are offered.
    std::function<void(TierFlagReason)> onFlagTier;
    // The user chose to type a reason.
    std::function<void()> onTypeTierNote;
};

// Adds the override and feedback items for one person to a menu that already holds its header.
using PersonMenuContent = std::function<void(QMenu& menu, const PersonMenuFields& fields)>;

// The items the application offers: mute, hide, clear the overrides and "Wrong ring?", through the shared client.
PersonMenuContent livePersonMenuContent();

} // namespace orvane
