#pragma once

// The setup wizard's view over faked neighbours, shown, with the model's changes applied on demand.

#include "onboarding/SetupWizardView.h"

#include "WizardWorld.h"

#include <QApplication>

#include <functional>
#include <memory>

namespace orvane::testing {

struct ShownWizard {
    WizardWorld world;
    std::unique_ptr<SetupWizardView> view;

    explicit ShownWizard(const std::function<void(WizardWorld&)>& arrange = {})
    {
        if (arrange)
            arrange(world);
        view = std::make_unique<SetupWizardView>(world.deps(), [this] { ++world.completions; });
        view->show();
        settle();
    }
    void settle()
    {
        QApplication::processEvents();
        view->refresh();
    }
    SetupWizardModel& model() const { return view->model(); }
    bool shows(QWidget* part) const { return part->isVisibleTo(view.get()); }
};

} // namespace orvane::testing
