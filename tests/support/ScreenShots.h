#pragma once

// Renders views offscreen, light and dark, to PNG files a person looks at:
// <out>/<name>-light.png and <out>/<name>-dark.png. For the screens programs of tests/<folder>/screens,
// which link the application library; header-only because the support library does not.

#include "BuildPaths.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVFonts.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

namespace orvane {

struct Screen {
    QString name;
    int width = 480;
    // A new view each time: the same screen is built once per appearance.
    std::function<QWidget*()> make;
};

// build/screens/<folder>, or the folder given as the program's first argument.
inline QString screensDirectory(const QString& folder, int argc, char* argv[])
{
    return argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ORVANE_BINARY_DIR "/screens/") + folder;
}

// The number of images that could not be written.
inline int saveScreens(const QString& outDir, const QList<Screen>& screens)
{
    registerBundledFonts();
    QDir().mkpath(outDir);
    int failures = 0;
    const QList<std::pair<QString, AppAppearance>> appearances{{"light", AppAppearance::light},
                                                              {"dark", AppAppearance::dark}};
    for (const auto& [appearanceName, appearance] : appearances) {
        AppearanceController::shared().setSystemState(false, false);
        AppearanceController::shared().setChoice(appearance);
        for (const Screen& screen : screens) {
            auto page = std::make_unique<QWidget>();
            auto* layout = new QVBoxLayout(page.get());
            layout->setContentsMargins(16, 16, 16, 16);
            layout->addWidget(screen.make());
            layout->addStretch();
            page->setFixedWidth(screen.width);
            page->show();
            // Views refresh on the next turn of the loop; lay out again after that.
            QApplication::processEvents();
            page->adjustSize();
            QApplication::processEvents();
            const QString path = outDir + QLatin1Char('/') + screen.name + QLatin1Char('-') + appearanceName + ".png";
            if (!page->grab().save(path)) {
                std::fprintf(stderr, "screens: could not write %s\n", qPrintable(path));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(path));
            }
        }
    }
    return failures;
}

} // namespace orvane
