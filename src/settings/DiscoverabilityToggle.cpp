/*
 * Pure transitions for the switch: each returns a changed copy of the state plus the next step,
 * and leaves the saving or reloading to the caller. A flip shows the new value at once and asks
 * for a save; a failed save asks for a card reload, whose answer then settles value and error.
 */
#include "settings/DiscoverabilityToggle.h"

namespace orvane {

DiscoverabilityToggle::Step DiscoverabilityToggle::flip(const DiscoverabilityToggle& toggle, bool to)
{
    Step step{toggle, Next::nothing};
    if (!toggle.canFlip() || *toggle.value == to)
        return step;
    DiscoverabilityToggle& next = step.toggle;
    next.value = to;
    next.attempted = to;
    next.saving = true;
    next.error = std::nullopt;
    ++next.epoch;
    step.next = Next::sendSave;
    return step;
}

DiscoverabilityToggle::Step DiscoverabilityToggle::saveFinished(const DiscoverabilityToggle& toggle, bool succeeded)
{
    Step step{toggle, Next::nothing};
    DiscoverabilityToggle& next = step.toggle;
    next.saving = false;
    ++next.epoch;
    if (succeeded) {
        next.attempted = std::nullopt;
    } else {
        next.unconfirmed = true;
        step.next = Next::reloadCard;
    }
    return step;
}

DiscoverabilityToggle::Step DiscoverabilityToggle::cardLoaded(const DiscoverabilityToggle& toggle, bool enabled,
                                                              int loadEpoch)
{
    Step step{toggle, Next::nothing};
    // A load begun at epoch 4 is dropped once a flip has made it 5, since its answer may predate
    // the save.
    if (toggle.saving || toggle.epoch != loadEpoch)
        return step;
    DiscoverabilityToggle& next = step.toggle;
    next.value = enabled;
    if (next.unconfirmed) {
        next.unconfirmed = false;
        // After a failed save of true, a card reading true clears the error, while false shows
        // kSaveFailed.
        if (next.attempted == enabled)
            next.error = std::nullopt;
        else
            next.error = QString::fromUtf8(kSaveFailed);
    }
    next.attempted = std::nullopt;
    return step;
}

DiscoverabilityToggle::Step DiscoverabilityToggle::reset()
{
    return {DiscoverabilityToggle{}, Next::nothing};
}

} // namespace orvane
