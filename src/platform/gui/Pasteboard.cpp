#include "platform/gui/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <mutex>

namespace orvane {

namespace {

class DesktopPasteboard final : public Pasteboard {
public:
    void setText(const QString& text) override
    {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text, QClipboard::Clipboard);
    }
};

std::mutex currentMutex;
std::shared_ptr<Pasteboard> currentPasteboard;

} // namespace

std::shared_ptr<Pasteboard> Pasteboard::live()
{
    static const std::shared_ptr<Pasteboard> desktop = std::make_shared<DesktopPasteboard>();
    return desktop;
}

std::shared_ptr<Pasteboard> Pasteboard::current()
{
    std::lock_guard lock(currentMutex);
    return currentPasteboard ? currentPasteboard : live();
}

std::shared_ptr<Pasteboard> Pasteboard::setCurrent(std::shared_ptr<Pasteboard> pasteboard)
{
    std::lock_guard lock(currentMutex);
    std::shared_ptr<Pasteboard> previous = currentPasteboard ? currentPasteboard : live();
    currentPasteboard = std::move(pasteboard);
    return previous;
}

} // namespace orvane
