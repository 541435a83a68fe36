#include "shell/AppIdentity.h"

#include "uikit/ResourceBundle.h"

#include <QApplication>

namespace orvane {

QIcon appIcon(const QString& folder)
{
    QIcon icon;
    for (const int size : kAppIconSizes) {
        if (const auto file = appIconFile(folder, size))
            icon.addFile(*file, QSize(size, size));
    }
    return icon;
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
    if (const QIcon icon = appIcon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
}

} // namespace orvane
