#include "onboarding/SetupWizardView.h"

namespace orvane {

// The e-mail sign-in step's screens go here.
QWidget* SetupWizardView::emailStep()
{
    return new QWidget;
}

// The Full Disk Access step's faces go here.
QWidget* SetupWizardView::diskAccessStep()
{
    return new QWidget;
}

} // namespace orvane
