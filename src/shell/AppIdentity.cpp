/*
 * Builds the application icon from the files found for the known sizes and sets it along with the
 * names the desktop matches windows by.
 */
#include "shell/AppIdentity.h"

#include "shell/AppIconEngine.h"

#include "uikit/ResourceBundle.h"

#include <QApplication>

namespace orvane {

QIcon appIcon(const QString& folder)
{
    QMap<int, QString> files;
    for (const int size : kAppIconSizes) {
        if (const auto file = appIconFile(folder, size))
            files.insert(size, *file);
    }
    // Read when a size is first drawn, not here at start.
    return files.isEmpty() ? QIcon() : QIcon(new AppIconEngine(std::move(files)));
}

QIcon appIcon()
{
    const auto folder = resourceBundleFolder(QLatin1String(kAppIconFolder));
    return folder ? appIcon(*folder) : QIcon();
}

void applyAppIdentity()
{
    QApplication::setApplicationName(QLatin1String(kWindowClass));
    QGuiApplication::setDesktopFileName(QLatin1String(kDesktopEntryId));
    // Without a resource folder or any icon file the icon is null, and the window icon is then
    // left as it was.
    if (const QIcon icon = appIcon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
}

} // namespace orvane
