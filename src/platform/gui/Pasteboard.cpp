/*
 * Puts text on the desktop clipboard through one process-wide pasteboard that setCurrent() can
 * swap for another.
 */
#include "platform/gui/Pasteboard.h"

#include "platform/Replaceable.h"

#include <QClipboard>
#include <QGuiApplication>

namespace orvane {

namespace {

class DesktopPasteboard final : public Pasteboard {
public:
    void setText(const QString& text) override
    {
        // The Clipboard mode leaves the X11 middle-click selection as it was. With no clipboard to
        // write to, the text is dropped silently.
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text, QClipboard::Clipboard);
    }
};

Replaceable<Pasteboard>& installedPasteboard()
{
    // Made on first use, with live() handed over as the source of the default.
    static Replaceable<Pasteboard> pasteboard(&Pasteboard::live);
    return pasteboard;
}

} // namespace

std::shared_ptr<Pasteboard> Pasteboard::live()
{
    static const std::shared_ptr<Pasteboard> desktop = std::make_shared<DesktopPasteboard>();
    return desktop;
}

std::shared_ptr<Pasteboard> Pasteboard::current()
{
    return installedPasteboard().get();
}

std::shared_ptr<Pasteboard> Pasteboard::setCurrent(std::shared_ptr<Pasteboard> pasteboard)
{
    return installedPasteboard().replace(std::move(pasteboard));
}

} // namespace orvane
