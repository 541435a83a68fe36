#pragma once

#include "engine/Suggestion.h"

#include <QString>

#include <memory>

namespace orvane {

// Opens the buyer window (reusing it) for a suggestion and starts its model; the source goes into
// the window's analytics event.
class BuyerWindowController {
public:
    virtual ~BuyerWindowController() = default;

    virtual void open(const Suggestion& suggestion, const QString& query, const QString& source) = 0;

    // The shared controller; tests install a fake with setShared (null restores the live one).
    static std::shared_ptr<BuyerWindowController> shared();
    static std::shared_ptr<BuyerWindowController> setShared(std::shared_ptr<BuyerWindowController> controller);
};

} // namespace orvane
