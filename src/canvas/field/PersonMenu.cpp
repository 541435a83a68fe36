/*
 * Supplies the function that fills the person menu, by copying the given fields into a
 * PeerOverrideMenuContent and letting that add its items.
 */
#include "canvas/field/PersonMenu.h"

#include "flags/PeerOverrideMenuContent.h"

namespace orvane {

PersonMenuContent livePersonMenuContent()
{
    // Captures nothing, so the returned function can be kept and called for one person after
    // another.
    return [](QMenu& menu, const PersonMenuFields& fields) {
        PeerOverrideMenuContent content;
        content.vocabulary = fields.vocabulary;
        content.peerId = fields.peerId;
        content.currentPinned = fields.currentPinned;
        content.currentMuted = fields.currentMuted;
        content.currentHidden = fields.currentHidden;
        content.currentOverrideTier = fields.currentOverrideTier;
        content.onApplied = fields.onApplied;
        content.onFlagTier = fields.onFlagTier;
        content.onTypeTierNote = fields.onTypeTierNote;
        content.fill(menu);
    };
}

} // namespace orvane
