#pragma once

#include <QUrl>

#include <memory>

namespace orvane {

// The desktop's workspace: hands URLs to the user's default handlers.
class Workspace {
public:
    virtual ~Workspace() = default;

    // True when the desktop accepted the URL.
    virtual bool openUrl(const QUrl& url) = 0;

    // The desktop's own (QDesktopServices).
    static std::shared_ptr<Workspace> live();

    // The process-wide workspace the application opens URLs through; the live one unless replaced.
    static std::shared_ptr<Workspace> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<Workspace> setCurrent(std::shared_ptr<Workspace> workspace);
};

} // namespace orvane
