#pragma once

#include "platform/gui/AlertPresenter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

namespace orvane {

class CodeTrust;

// A copy started from a mounted volume or a translocated folder runs nothing of its own: it tells the
// user where the installed copy is (or how to install one), opens that or the Applications folder, and
// quits.
namespace InstallPrompt {

enum class Row { installedCopyFound, noInstalledCopy, openFailed };
Alert alert(Row row);

inline constexpr const char* kApplicationsFolder = "/Applications";

struct Environment {
    std::function<QStringList()> candidates;
    std::function<std::shared_ptr<CodeTrust>()> trust;
    std::function<QString()> bundlePath; // the running bundle
    // Brings this application to the front, as a regular application.
    std::function<void()> activate;
    std::function<int(const Alert&)> runModal;
    std::function<bool(const QString& folder)> openFolder;
    // Starts the application of a bundle, activated; true once it started.
    std::function<bool(const QString& bundlePath)> openApplication;
    std::function<void(const QString& path)> reveal;
    std::function<void()> terminateApplication;

    static Environment live();
};

// Checks the candidates off the GUI thread, then shows the prompt on it. Answers reach `context` only
// while it lives.
void show(QObject* context, const Environment& env);
// The prompt for a target (the installed copy, or the first candidate when `installed` is false).
void run(QObject* context, const QString& target, const QString& runningBundle, bool installed, const Environment& env);

} // namespace InstallPrompt
} // namespace orvane
