#pragma once

#include <QString>

#include <optional>

namespace orvane {

// The "Discoverable" switch of the your-card section. A failed save is not reported at once: the card is
// re-read to learn whether the change was stored after all. `epoch` counts local changes (the start and
// the end of every save) so that a card load begun before one does not overwrite the switch.
struct DiscoverabilityToggle {
    static constexpr const char* kSaveFailed = "Couldn’t update discoverability — try again.";

    // What the switch shows; none until the first card has loaded.
    std::optional<bool> value;
    bool saving = false;
    // The last save failed and a card reload must tell whether it took effect.
    bool unconfirmed = false;
    std::optional<QString> error;
    int epoch = 0;
    // The value of the last save whose outcome is not settled.
    std::optional<bool> attempted;

    bool operator==(const DiscoverabilityToggle&) const = default;

    bool canFlip() const { return value.has_value() && !saving && !unconfirmed; }

    enum class Next { nothing, sendSave, reloadCard };
    struct Step;

    // The user sets the switch to `to`; refused before the first load, while saving or unconfirmed, and for
    // the value already shown.
    static Step flip(const DiscoverabilityToggle& toggle, bool to);
    static Step saveFinished(const DiscoverabilityToggle& toggle, bool succeeded);
    // A card load that read `loadEpoch` when it started found `enabled` on the server.
    static Step cardLoaded(const DiscoverabilityToggle& toggle, bool enabled, int loadEpoch);
    static Step reset();
};

struct DiscoverabilityToggle::Step {
    DiscoverabilityToggle toggle;
    Next next = Next::nothing;

    bool operator==(const Step&) const = default;
};

} // namespace orvane
