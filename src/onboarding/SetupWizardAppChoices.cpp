#include "onboarding/SetupWizardModel.h"

namespace orvane {

// The app-choices step reads the account's saved choice and Gmail accounts here, under `sourceLoadID`;
// until it does, both parts of `sourceLoad` stay unknown and Continue on step 4 stays disabled.
void SetupWizardModel::loadSourceChoices() {}

// The app-choices step saves the draft here and ends in `finishSourceSave`.
void SetupWizardModel::saveSourceChoices() {}

// The privacy step records the consent here, forgets the saved step and runs `onComplete`.
void SetupWizardModel::finishSetup() {}

} // namespace orvane
