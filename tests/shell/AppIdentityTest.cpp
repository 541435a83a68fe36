// How the desktop finds the app: the desktop entry names the windows' class and the icon the build
// drew, in every size a dock, a menu or a panel asks for.
#include "shell/AppIdentity.h"
#include "platform/AppIconFiles.h"
#include "platform/core/Bundle.h"

#include "BuildPaths.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

QString appIconFolder()
{
    return Bundle(buildBundleDir()).resourcesPath() + QStringLiteral("/Orvane_Orvane.bundle/")
           + QLatin1String(kAppIconFolder);
}

QString entryValue(const QStringList& lines, const QString& key)
{
    for (const QString& line : lines) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

} // namespace

TEST(AppIdentity, DesktopEntryNamesTheWindowClassAndTheIcon)
{
    QFile file(Bundle(buildBundleDir()).resourcesPath() + QStringLiteral("/com.orvane.app.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Docks group a window under the entry whose StartupWMClass is the window's class.
    EXPECT_EQ(entryValue(lines, QStringLiteral("StartupWMClass")), QLatin1String(kWindowClass));
    const QImage icon(entryValue(lines, QStringLiteral("Icon")));
    ASSERT_FALSE(icon.isNull()) << entryValue(lines, QStringLiteral("Icon")).toStdString();
    EXPECT_EQ(icon.size(), QSize(256, 256));
}

// Every size is drawn square, filled in its middle and clear in its corners (a rounded tile).
TEST(AppIdentity, TheBuildDrawsEveryIconSize)
{
    for (const int size : kAppIconSizes) {
        SCOPED_TRACE(size);
        const auto path = appIconFile(appIconFolder(), size);
        ASSERT_TRUE(path.has_value());
        const QImage image = QImage(*path).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image.pixelColor(size / 2, size / 4).alpha(), 255);
        EXPECT_LT(image.pixelColor(0, 0).alpha(), 128);
    }
    const QIcon icon = appIcon(appIconFolder());
    EXPECT_EQ(icon.availableSizes().size(), qsizetype(kAppIconSizes.size()));
    EXPECT_TRUE(appIcon(QStringLiteral("/nonexistent")).isNull());
    // Each size draws its own file; a size between two is the larger one scaled down, one beyond them all the
    // largest scaled up.
    for (const int size : {16, 48, 40, 600}) {
        SCOPED_TRACE(size);
        const QImage drawn = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(drawn.size(), QSize(size, size));
        EXPECT_EQ(drawn.pixelColor(size / 2, size / 4).alpha(), 255);
        EXPECT_LT(drawn.pixelColor(0, 0).alpha(), 128);
        if (const auto own = appIconFile(appIconFolder(), size)) {
            EXPECT_EQ(drawn, QImage(*own).convertToFormat(QImage::Format_ARGB32));
        }
    }
}

// The class the window manager sees is the application name; the Wayland app id is the entry's id.
TEST(AppIdentity, TheApplicationCarriesTheClassAndTheEntryId)
{
    const QString name = QCoreApplication::applicationName();
    const QString entry = QGuiApplication::desktopFileName();
    applyAppIdentity();
    EXPECT_EQ(QCoreApplication::applicationName(), QLatin1String(kWindowClass));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QLatin1String(kDesktopEntryId));
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setDesktopFileName(entry);
}
