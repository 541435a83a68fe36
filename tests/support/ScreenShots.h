#pragma once

// Renders views offscreen in each appearance to PNG files a person looks at: <out>/<name>-light.png,
// <out>/<name>-dark.png (and the high-contrast ones where asked). For the UI kit's gallery and the screens
// programs of tests/<folder>/screens, which link the application library; header-only because the support
// library does not.

#include "BuildPaths.h"
#include "platform/gui/AlertPresenter.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVFonts.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace orvane {

struct ScreenAppearance {
    QString name;
    AppAppearance choice = AppAppearance::light;
    bool highContrast = false;
};

inline QList<ScreenAppearance> lightAndDarkAppearances()
{
    return {{QStringLiteral("light"), AppAppearance::light, false},
            {QStringLiteral("dark"), AppAppearance::dark, false}};
}

inline QList<ScreenAppearance> everyAppearance()
{
    return lightAndDarkAppearances()
           + QList<ScreenAppearance>{{QStringLiteral("high-contrast-light"), AppAppearance::light, true},
                                     {QStringLiteral("high-contrast-dark"), AppAppearance::dark, true}};
}

// Runs `alert` through the live presenter, grabs the box once it is up and closes it.
inline QPixmap renderAlert(const Alert& alert)
{
    QPixmap shot;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        box->adjustSize();
        shot = box->grab();
        box->done(0);
    });
    poll.start();
    AlertPresenter::live()->runModal(alert);
    return shot;
}

// Sets each appearance in turn, renders with `render` and saves <outDir>/<name>-<appearance>.png. The
// number of images that could not be written.
inline int saveInAppearances(const QString& outDir, const QString& name, const QList<ScreenAppearance>& appearances,
                             const std::function<QPixmap()>& render)
{
    registerBundledFonts();
    QDir().mkpath(outDir);
    int failures = 0;
    for (const ScreenAppearance& appearance : appearances) {
        AppearanceController::shared().setSystemState(false, appearance.highContrast);
        AppearanceController::shared().setChoice(appearance.choice);
        const QString path = outDir + QLatin1Char('/') + name + QLatin1Char('-') + appearance.name + ".png";
        if (!render().save(path)) {
            std::fprintf(stderr, "screens: could not write %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    return failures;
}

struct Screen {
    QString name;
    int width = 480;
    // A new view each time: the same screen is built once per appearance.
    std::function<QWidget*()> make;
};

// build/screens/<folder>, or the folder given as the program's first argument.
inline QString screensDirectory(const QString& folder, int argc, char* argv[])
{
    return argc > 1 ? QString::fromLocal8Bit(argv[1]) : buildBinaryDir() + QStringLiteral("/screens/") + folder;
}

// Each screen on a padded page of its width, light and dark. The number of images that could not be written.
inline int saveScreens(const QString& outDir, const QList<Screen>& screens)
{
    int failures = 0;
    for (const Screen& screen : screens) {
        failures += saveInAppearances(outDir, screen.name, lightAndDarkAppearances(), [&screen] {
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
            // adjustSize measures wrapped text at the hint's width, not the fixed one.
            if (page->hasHeightForWidth())
                page->resize(screen.width, std::max(page->height(), page->heightForWidth(screen.width)));
            // Lazy views build what came into view while painting; their new rows lay out a turn later.
            for (int i = 0; i < 4; ++i) {
                QApplication::processEvents();
                page->grab();
            }
            // A view that drew more in those turns (a price the store told, a sentence under the button) gets the
            // room it now needs.
            if (page->hasHeightForWidth() && page->heightForWidth(screen.width) > page->height()) {
                page->resize(screen.width, page->heightForWidth(screen.width));
                QApplication::processEvents();
            }
            return page->grab();
        });
    }
    return failures;
}

} // namespace orvane
