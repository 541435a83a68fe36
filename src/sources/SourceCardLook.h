#pragma once

#include "config/OrvaneProduct.h"
#include "graph/SourceHealth.h"
#include "sources/SourceDescriptor.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvane {

class SourceSettingsStore;

// "12,202 msgs": a count of messages grouped as the user's locale writes numbers, as the canvas shows its counts.
QString messageCountText(qint64 count);

// The pieces of a source card's health line, each absent when it is not shown.
struct SourceHealthLine {
    std::optional<QString> synced; // "synced " + the age of the last sync
    QString count;                 // messageCountText, always
    std::optional<QString> chip;   // shown for a last error that is not blank; the
                                   // error itself never is
    std::optional<QString> backfill;

    static constexpr const char* kChipText = "Sync hit a problem and is retrying.";

    bool operator==(const SourceHealthLine&) const = default;

    static SourceHealthLine of(const SourceHealth& health, const QDateTime& now);
};

// What one source card draws, worked out afresh from its inputs and the switch store each time.
struct SourceCardLook {
    // What sits at the end of the main row.
    enum class Trailing { actions, checking, nothing, toggle };

    struct Input {
        std::optional<QString> sourceKey;
        std::optional<QString> detail;
        bool connected = false;
        std::optional<SourceHealth> health;
    };

    static constexpr const char* kCheckingText = "Checking…";
    static constexpr const char* kOffText = "Off";

    bool shown = true;
    std::optional<QString> switchKey;
    bool switchedOff = false;
    bool dimmed = false;
    SourceLifecycle lifecycle = SourceLifecycle::shipped;
    Trailing trailing = Trailing::actions;
    bool switchOn = false;
    bool switchEnabled = false;
    // The actions under the main row (only cards with a switch put them there).
    bool actionsBelow = false;
    std::optional<QString> detail;
    std::optional<SourceHealthLine> health;

    static SourceCardLook of(const Input& input, const SourceSettingsStore& switches, OrvaneProduct product,
                             const QDateTime& now);
    // The key of the saved switch the source follows: the source key itself when
    // it is one of them.
    static std::optional<QString> switchKeyOf(const std::optional<QString>& sourceKey);
};

} // namespace orvane
