#pragma once

#include "platform/RunningApplications.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace orvane {

// The browser the shopping agent checks out in.
inline constexpr const char* kChromeBundleIdentifier = "com.google.Chrome";

// The desktop's workspace: hands URLs to the user's default handlers, starts other programs, shows files
// in the file manager, and finds, starts and brings forward applications by bundle identifier.
class Workspace {
public:
    virtual ~Workspace() = default;

    // True when the desktop accepted the URL.
    virtual bool openUrl(const QUrl& url) = 0;
    // Whether some program of this desktop says it opens URLs like `url`: a handler of its scheme.
    virtual bool canOpenUrl(const QUrl& url) = 0;
    // Starts `executablePath` (another bundle's executable) as a process of its own session that
    // inherits no descriptor of this one and outlives it. True once the program was started.
    virtual bool launchDetached(const QString& executablePath, const QStringList& arguments) = 0;
    // Shows the file selected in its folder: the file manager's ShowItems over D-Bus where one
    // answers, else the folder opened. True when either was accepted.
    virtual bool revealFile(const QString& path) = 0;
    // Shows all the files selected, in one ShowItems call; without a file manager on the bus, their
    // folders opened. True when that was accepted.
    virtual bool revealFiles(const QStringList& paths) = 0;

    // The application's running processes, lowest pid first; empty when it does not run.
    virtual QList<RunningApplication> runningApplications(const QString& bundleIdentifier) = 0;
    // Brings a window of the running application to the front; true when the desktop was asked to.
    virtual bool activate(const RunningApplication& application) = 0;
    // Where the application is installed; none when it is not.
    virtual std::optional<QString> applicationLocation(const QString& bundleIdentifier) = 0;
    // Starts the application installed at `location`, detached; true when it started.
    virtual bool openApplication(const QString& location) = 0;

    // The desktop's own (QDesktopServices, XDG desktop entries and /proc).
    static std::shared_ptr<Workspace> live();

    // The process-wide workspace the application opens URLs through; the live one unless replaced.
    static std::shared_ptr<Workspace> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<Workspace> setCurrent(std::shared_ptr<Workspace> workspace);

    // The live start of `launchDetached`; exposed so its descriptor hygiene can be checked.
    static bool spawnDetached(const QString& executablePath, const QStringList& arguments);
};

// How this desktop knows an application of a bundle identifier: its desktop entries (file names under
// "applications/" in the XDG data folders, the first one found wins) and the executables its processes run.
struct DesktopApplication {
    QString bundleIdentifier;
    QStringList desktopEntries;
    QStringList executables;

    // The applications the program looks for. Chromium counts as Chrome: the native host is installed for both.
    static const QList<DesktopApplication>& known();
};

// The Linux desktop. Linux has no portable way to raise another program's window, so activating starts the
// application's desktop entry again; a running browser answers that by opening and raising a window.
class DesktopWorkspace final : public Workspace {
public:
    // `dataFolders`: the XDG data folders, most important first; none reads them from the environment at each look-up.
    explicit DesktopWorkspace(QList<DesktopApplication> applications = DesktopApplication::known(),
                              std::optional<QStringList> dataFolders = std::nullopt);

    bool openUrl(const QUrl& url) override;
    bool canOpenUrl(const QUrl& url) override;
    bool launchDetached(const QString& executablePath, const QStringList& arguments) override;
    bool revealFile(const QString& path) override;
    bool revealFiles(const QStringList& paths) override;
    QList<RunningApplication> runningApplications(const QString& bundleIdentifier) override;
    bool activate(const RunningApplication& application) override;
    std::optional<QString> applicationLocation(const QString& bundleIdentifier) override;
    bool openApplication(const QString& location) override;

    // The command line of the desktop entry at `location` (its Exec key), field codes taken out; empty when it has
    // none.
    static QStringList entryCommand(const QString& location);
    // An Exec value split into arguments by the desktop-entry quoting rules, field codes taken out.
    static QStringList execArguments(const QString& exec);

    // Whether the desktop's associations or its entries name a program for `mimeType`.
    bool hasHandler(const QString& mimeType) const;
    // Whether the text of a mimeapps.list or mimeinfo.cache names a program for `mimeType` (removed
    // associations do not count).
    static bool associationsName(const QString& text, const QString& mimeType);

private:
    const DesktopApplication* application(const QString& bundleIdentifier) const;
    QStringList dataFolders() const;

    QList<DesktopApplication> m_applications;
    std::optional<QStringList> m_dataFolders;
};

} // namespace orvane
