#pragma once

#include "engine/FlagReasons.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace orvane {

class EngineClient;
class FeedbackVocabularyStore;

// The items of a person's context menu on the rings: mute, hide from the graph, clear all overrides, and the
// "Wrong ring?" submenu that hands a tier reason back to the canvas.
class PeerOverrideMenuContent {
    Q_DECLARE_TR_FUNCTIONS(PeerOverrideMenuContent)
public:
    // POST /relationships/override with "peer_id", "clear_overrides" and at most one switch; true on success.
    using Override = std::function<void(const QString& peerId, std::optional<bool> muted, std::optional<bool> hidden,
                                        bool clearOverrides, std::function<void(bool)> done)>;

    FeedbackVocabularyStore* vocabulary = nullptr; // the shared store when null
    QString peerId;
    std::optional<bool> currentPinned; // accepted, not shown
    std::optional<bool> currentMuted;
    std::optional<bool> currentHidden;
    std::optional<qint64> currentOverrideTier; // accepted, not shown
    std::function<void()> onApplied;
    std::function<void(TierFlagReason)> onFlagTier; // none: no "Wrong ring?" submenu
    std::function<void()> onTypeTierNote;           // with a note limit: "Type your own…"

    // Adds the items to `menu`. Overrides go through `send`, the shared client's when empty.
    void fill(QMenu& menu, Override send = {}) const;

    // The override call of `client`, which outlives the menu.
    static Override overrideThrough(EngineClient& client);
};

} // namespace orvane
