#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace orvane {

// What started this process, in place of the Apple event the launch is handling.
// A start whose arguments carry URLs is "another event", and so is the session bus's start for KRunner
// ("--krunner"); the login item's autostart entry passes "--login-item"; a plain start opens the
// application. Other arguments are ignored.
struct LaunchEvent {
    enum class Kind { None, OpenApplication, Other };

    Kind kind = Kind::None;
    bool loginItem = false; // only meaningful for OpenApplication

    static constexpr const char* kLoginItemArgument = "--login-item";
    // KRunner asked the app's runner while the app was not running: it starts quietly to answer.
    static constexpr const char* kRunnerStartArgument = "--krunner";

    static LaunchEvent fromArguments(const QStringList& arguments); // arguments without the program name
    // The arguments that are URLs, in order: what the desktop asks this start to open.
    static QList<QUrl> urlsFromArguments(const QStringList& arguments);

    // The event of this process, recorded once at start-up; None before that.
    static LaunchEvent current();
    static void setCurrent(const LaunchEvent& event);
};

} // namespace orvane
