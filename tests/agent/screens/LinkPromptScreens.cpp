// Renders the Link wallet verification prompt as the live presenter shows it (with no active window,
// so application-modal), light and dark, to build/screens/agent (or the folder given).

#include "agent/LinkVerificationPrompt.h"
#include "platform/gui/AlertPresenter.h"

#include "ScreenShots.h"

#include <QApplication>

using namespace orvane;

namespace {

// Hands each alert the prompt builds to the live presenter and keeps its picture.
class GrabbingPresenter final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        shot = renderAlert(alert);
        return 1; // "Later": nothing is opened
    }
    void showNotice(const QString&, const Alert& alert) override { shot = renderAlert(alert); }
    QPixmap shot;
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = screensDirectory(QStringLiteral("agent"), argc, argv);

    const LinkVerificationPrompt prompt{QUrl(QStringLiteral("https://app.link.com/device/verify")),
                                        QStringLiteral("amber-cobalt-juniper")};
    auto grabber = std::make_shared<GrabbingPresenter>();
    AlertPresenter::setCurrent(grabber);

    // As `./x run` shows it: the Link pages of the local engine.
    const LinkVerificationPrompt local{QUrl(QStringLiteral("http://127.0.0.1:33237/device")),
                                       QStringLiteral("lumen-yarrow-violet")};
    int failures = 0;
    for (const auto& [name, shown] : {std::pair{QStringLiteral("link-prompt-alert"), prompt},
                                      std::pair{QStringLiteral("link-prompt-alert-local"), local}}) {
        failures += saveInAppearances(out, name, lightAndDarkAppearances(), [&] {
            shown.presentAlert();
            return grabber->shot;
        });
    }

    AlertPresenter::setCurrent(nullptr);
    return failures == 0 ? 0 : 1;
}
