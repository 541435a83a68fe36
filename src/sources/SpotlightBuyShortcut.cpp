/*
 * Supplies the wording for the desktop's buy shortcut and installs it where the desktop allows. An
 * install picks the desktop, has DesktopBuyShortcut write the files or the key binding, and turns
 * the outcome into one sentence, a success or a Failure. Each path through the switch ends at the
 * same posted call, which hands that sentence to the completion. Underlying errors go to the log
 * only; the user's sentence leaves them out.
 */
#include "sources/SpotlightBuyShortcut.h"

#include "foundation/log/Log.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

namespace orvane {

SpotlightBuyShortcut::Card SpotlightBuyShortcut::card(Desktop desktop)
{
    switch (desktop) {
    case Desktop::plasma:
        return {QStringLiteral("Buy from KRunner"),
                QStringLiteral("Adds \u201cBuy with Nembry\u201d to KRunner. Press Alt+Space, type \u201cbuy\u201d and "
                               "the product, press Return."),
                QStringLiteral("Add to KRunner")};
    case Desktop::gnome:
        return {QStringLiteral("Buy with a keyboard shortcut"),
                QStringLiteral("Adds the shortcut Super+Shift+B. Press it anywhere to open \u201cWhat do you want to "
                               "buy?\u201d in Nembry."),
                QStringLiteral("Add shortcut")};
    // Leaves the switch for the general text below, which promises instructions instead of an
    // installation.
    case Desktop::other:
        break;
    }
    return {QStringLiteral("Buy with a keyboard shortcut"),
            QStringLiteral("Bind a key in your desktop\u2019s keyboard settings to open \u201cWhat do you want to "
                           "buy?\u201d in Nembry from anywhere."),
            QStringLiteral("Show how")};
}

// Empty options mean the detected desktop, the default file paths and the running program.
void SpotlightBuyShortcut::install(Completion completion)
{
    install(std::move(completion), InstallOptions{});
}

void SpotlightBuyShortcut::install(Completion completion, InstallOptions options)
{
    // A desktop given in the options wins over detection, so a caller can run one desktop's branch
    // in another session.
    const Desktop desktop = options.desktop.value_or(DesktopBuyShortcut::current());
    // Starts out as a success with an empty sentence, so every branch must assign it before
    // leaving the switch.
    std::expected<QString, Failure> result;
    switch (desktop) {
    case Desktop::plasma: {
        const QString path = options.runnerFilePath.isEmpty() ? DesktopBuyShortcut::runnerFilePath()
                                                              : options.runnerFilePath;
        // The runner file is the part the install depends on. When it can't be written, the
        // activation file is not attempted, and the break still leads to the posted completion.
        if (const auto written = DesktopBuyShortcut::writeRunnerFile(path); !written) {
            systemLog(QStringLiteral("[Sources] KRunner entry not written: ") + written.error());
            result = std::unexpected(Failure{QStringLiteral(
                "Nembry couldn\u2019t add its entry to KRunner: the folder in your home for KRunner\u2019s entries "
                "couldn\u2019t be written.")});
            break;
        }
        // KRunner asks the app over the session bus; with this file the bus starts the app when it is not running.
        const QString executable = options.executable.isEmpty() ? QCoreApplication::applicationFilePath()
                                                                : options.executable;
        const QString activation = options.activationFilePath.isEmpty() ? DesktopBuyShortcut::activationFilePath()
                                                                        : options.activationFilePath;
        // A failure here doesn't fail the install: the KRunner entry is already written and works
        // while the app runs. Only the second half of the success sentence changes.
        const auto started = DesktopBuyShortcut::writeActivationFile(executable, activation);
        if (!started)
            systemLog(QStringLiteral("[Sources] KRunner start file not written: ") + started.error());
        result = QStringLiteral("Added to KRunner. Press Alt+Space, type \u201cbuy\u201d and the product, then "
                                "Return.")
                 + (started ? QStringLiteral(" KRunner starts Nembry when it isn\u2019t running.")
                            : QStringLiteral(" It answers only while Nembry is running."));
        break;
    }
    case Desktop::gnome:
        // The sentence blames missing keyboard settings whatever the error was; the log line keeps
        // the actual one.
        if (const auto added = DesktopBuyShortcut::addGnomeBinding(); !added) {
            systemLog(QStringLiteral("[Sources] GNOME shortcut not added: ") + added.error());
            result = std::unexpected(
                Failure{QStringLiteral("GNOME\u2019s keyboard settings aren\u2019t installed on this computer.")});
            break;
        }
        result = QStringLiteral("Added. Press Super+Shift+B anywhere to open \u201cWhat do you want to buy?\u201d in "
                                "Nembry.");
        break;
    // Nothing is written here. The failure tells the caller to offer manualInstructions() instead.
    case Desktop::other:
        result = std::unexpected(Failure{QStringLiteral("This desktop has no shortcut Nembry can add for you.")});
        break;
    }
    // Every outcome reaches the caller in a later turn, never inside this call.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [completion = std::move(completion), result = std::move(result)] { completion(result); });
}

const QString& SpotlightBuyShortcut::manualInstructions()
{
    // Built on the first call and shared afterwards, which is why a reference can be returned. The
    // command stands alone on the second of the three lines.
    static const QString text =
        QStringList{
            QStringLiteral("In your desktop\u2019s keyboard settings, add a custom shortcut named \u201c")
                + QString::fromLatin1(DesktopBuyShortcut::kName) + QStringLiteral("\u201d that runs:"),
            QString::fromLatin1(DesktopBuyShortcut::kCommand),
            QStringLiteral("Pressing it opens \u201cWhat do you want to buy?\u201d in Nembry."),
        }
            .join(u'\n');
    return text;
}

} // namespace orvane
