/*
 * Stands in for the purchase sheet by appending each call's arguments to a list, in call order,
 * and opening nothing. A test holds an Installed while the code under test runs, then reads the
 * lists through its `fake`.
 */
#pragma once

#include "sheets/CommercePurchaseSheetController.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace orvane {

// Records what is asked of the commerce purchase sheet. Install it for a test with
// FakeCommercePurchaseSheet::Installed.
struct FakeCommercePurchaseSheet final : CommercePurchaseSheetController {
    struct Shown {
        Suggestion suggestion;
        QString source;
        std::optional<Prepared> prepared;
        std::optional<QString> candidateID;
        bool reselect = false;
    };
    void show(const Suggestion& suggestion, const QString& source, const std::optional<Prepared>& prepared,
              const std::optional<QString>& candidateID, bool reselect) override
    {
        shown.append({suggestion, source, prepared, candidateID, reselect});
    }
    void closeIfShowing(const QString& intentID) override { closed.append(intentID); }

    QList<Shown> shown;
    QStringList closed;

    struct Installed {
        std::shared_ptr<FakeCommercePurchaseSheet> fake = std::make_shared<FakeCommercePurchaseSheet>();
        // Declared after `fake`, since members initialise in declaration order and this one hands
        // `fake` to setShared.
        std::shared_ptr<CommercePurchaseSheetController> previous = CommercePurchaseSheetController::setShared(fake);
        ~Installed() { CommercePurchaseSheetController::setShared(previous); }
    };
};

} // namespace orvane
