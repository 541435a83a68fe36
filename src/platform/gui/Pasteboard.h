#pragma once

#include <QString>

#include <memory>

namespace orvane {

// The general pasteboard (the desktop's clipboard).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Replaces the pasteboard's contents with `text`.
    virtual void setText(const QString& text) = 0;

    // The desktop's own (QClipboard).
    static std::shared_ptr<Pasteboard> live();

    // The process-wide pasteboard; the live one unless replaced.
    static std::shared_ptr<Pasteboard> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<Pasteboard> setCurrent(std::shared_ptr<Pasteboard> pasteboard);
};

} // namespace orvane
