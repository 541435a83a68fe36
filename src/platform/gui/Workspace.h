#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace orvane {

// The desktop's workspace: hands URLs to the user's default handlers, starts other programs and
// shows files in the file manager.
class Workspace {
public:
    virtual ~Workspace() = default;

    // True when the desktop accepted the URL.
    virtual bool openUrl(const QUrl& url) = 0;
    // Starts `executablePath` (another bundle's executable) as a process of its own session that
    // inherits no descriptor of this one and outlives it. True once the program was started.
    virtual bool launchDetached(const QString& executablePath, const QStringList& arguments) = 0;
    // Shows the file selected in its folder: the file manager's ShowItems over D-Bus where one
    // answers, else the folder opened. True when either was accepted.
    virtual bool revealFile(const QString& path) = 0;

    // The desktop's own (QDesktopServices).
    static std::shared_ptr<Workspace> live();

    // The process-wide workspace the application opens URLs through; the live one unless replaced.
    static std::shared_ptr<Workspace> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<Workspace> setCurrent(std::shared_ptr<Workspace> workspace);

    // The live start of `launchDetached`; exposed so its descriptor hygiene can be checked.
    static bool spawnDetached(const QString& executablePath, const QStringList& arguments);
};

} // namespace orvane
