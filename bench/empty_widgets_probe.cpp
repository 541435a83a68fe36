// The floor of a Qt Widgets program's start for app_startup_bench: one shown widget and one zero timer, then the
// first idle turn of the event loop, printed on the monotonic clock as the application's start-up probe prints it.
// Linked against Qt alone, so it loads what any Widgets program loads and nothing of ours.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <utility>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(320, 200);
    window.show();
    QTimer::singleShot(0, &window, [] {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
            static bool printed = false;
            if (std::exchange(printed, true))
                return;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
            std::printf("first-idle %lld\n", static_cast<long long>(ns));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
    return app.exec();
}
