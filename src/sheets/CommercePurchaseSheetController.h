#pragma once

#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"

#include <QString>

#include <memory>
#include <optional>

namespace orvane {

// An intent that was already created and prepared elsewhere, with its prepare reply.
struct CommercePreparedIntent {
    CommerceIntent intent;
    CommercePrepareResponse reply;
};

// Shows the commerce purchase sheet for one suggestion; one sheet at a time.
class CommercePurchaseSheetController {
public:
    virtual ~CommercePurchaseSheetController() = default;

    // Opens a sheet for the suggestion; `source` only goes into analytics. With `prepared` the sheet takes
    // over that intent instead of making its own; the candidate and `reselect` then preselect a pick.
    virtual void show(const Suggestion& suggestion, const QString& source,
                      const std::optional<CommercePreparedIntent>& prepared = std::nullopt,
                      const std::optional<QString>& candidateID = std::nullopt, bool reselect = false) = 0;
    // Closes the sheet when it shows the intent with this id; otherwise nothing.
    virtual void closeIfShowing(const QString& intentID) = 0;

    // The shared controller; tests install a fake with setShared (null restores the live one).
    static std::shared_ptr<CommercePurchaseSheetController> shared();
    static std::shared_ptr<CommercePurchaseSheetController> setShared(
        std::shared_ptr<CommercePurchaseSheetController> controller);
};

} // namespace orvane
