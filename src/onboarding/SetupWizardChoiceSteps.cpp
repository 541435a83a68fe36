#include "onboarding/SetupWizardView.h"

namespace orvane {

// The app-choices step's rows go here.
QWidget* SetupWizardView::appChoicesStep()
{
    return new QWidget;
}

// The privacy and discovery step goes here.
QWidget* SetupWizardView::privacyStep()
{
    return new QWidget;
}

// The app-choices step's notice of a failed read, with its retry, goes here.
QWidget* SetupWizardView::loadFailureBlock()
{
    return new QWidget;
}

} // namespace orvane
