// Renders the setup wizard, light and dark, to build/screens/onboarding (or the folder given): the welcome,
// the mobile step before and after the number is verified (with the suggestion-texts card), the Full Disk
// Access step's footer without access, step 4 after a failed save, and the wizard's text fields and error row.

#include "onboarding/OVFieldStyle.h"
#include "onboarding/SetupWizardView.h"

#include "ScreenShots.h"
#include "WizardWorld.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace orvane;
using namespace orvane::testing;

namespace {

TextConsentStatus offeredConsent()
{
    TextConsentStatus status;
    status.offered = true;
    status.phone = QStringLiteral("+14155550123");
    status.line = QStringLiteral("+14155550188");
    status.provider = QStringLiteral("sendblue");
    return status;
}

// A wizard over faked neighbours, arranged, shown and grabbed.
QPixmap renderWizard(const std::function<void(WizardWorld&)>& arrange,
                     const std::function<void(WizardWorld&, SetupWizardView&)>& drive)
{
    WizardWorld world;
    if (arrange)
        arrange(world);
    SetupWizardView view(world.deps(), {});
    view.show();
    QApplication::processEvents();
    if (drive)
        drive(world, view);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    view.refresh();
    QApplication::processEvents();
    return view.grab();
}

QPixmap renderFields()
{
    QWidget page;
    page.setFixedWidth(560);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto* address = new QLineEdit;
    address->setPlaceholderText(QStringLiteral("you@example.com"));
    OVFieldStyle{false}.apply(address);
    auto* typed = new QLineEdit(QStringLiteral("Ada.Lovelace@Example.com"));
    OVFieldStyle{false}.apply(typed);
    auto* code = new QLineEdit(QStringLiteral("482913"));
    OVFieldStyle{true}.apply(code);
    code->setFixedWidth(160);
    layout->addWidget(address);
    layout->addWidget(typed);
    layout->addWidget(code);
    layout->addWidget(SetupWizardView::errorRow(
        QStringLiteral("That code is invalid or expired. Request a new code. If this keeps happening, check that the "
                       "address is the one you signed up with.")));
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, OVPalette::paper().color());
    page.setPalette(palette);
    page.show();
    QApplication::processEvents();
    page.adjustSize();
    QApplication::processEvents();
    return page.grab();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString out = screensDirectory(QStringLiteral("onboarding"), argc, argv);
    int failures = 0;
    const auto save = [&](const QString& name, const std::function<QPixmap()>& render) {
        failures += saveInAppearances(out, name, lightAndDarkAppearances(), render);
    };

    save(QStringLiteral("wizard-welcome"), [] { return renderWizard({}, {}); });
    save(QStringLiteral("wizard-mobile-entry"), [] {
        return renderWizard([](WizardWorld& world) { world.signIn(); },
                            [](WizardWorld& world, SetupWizardView&) {
                                ContactCard card;
                                world.cardReads.takeFirst()(card);
                            });
    });
    save(QStringLiteral("wizard-mobile-verified"), [] {
        return renderWizard([](WizardWorld& world) { world.signIn(); },
                            [](WizardWorld& world, SetupWizardView&) {
                                world.answerCard(true);
                                QApplication::processEvents();
                                for (const SuggestionTexts::Completion& read : std::exchange(world.consentReads, {}))
                                    read(offeredConsent());
                            });
    });
    save(QStringLiteral("wizard-disk-access"), [] {
        return renderWizard(
            [](WizardWorld& world) {
                world.signIn();
                world.save(3, 1);
            },
            [](WizardWorld& world, SetupWizardView&) { world.answerCard(true); });
    });
    save(QStringLiteral("wizard-app-choices-failed"), [] {
        return renderWizard(
            [](WizardWorld& world) {
                world.signIn();
                world.disk->granted = true;
                world.save(4, 1);
                world.store.stored = recordedSettings(true);
            },
            [](WizardWorld& world, SetupWizardView& view) {
                world.answerCard(true);
                view.model().finishSourceSave(QString::fromLatin1(SourceChoiceDraft::kSaveFailedMessage));
            });
    });
    save(QStringLiteral("wizard-fields"), renderFields);
    return failures == 0 ? 0 : 1;
}
