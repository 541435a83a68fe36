#pragma once

#include <QStringList>

#include <memory>

namespace orvane {

// The desktop's compose-message service: opens a message draft that the user reviews and sends
// themselves. Used on the GUI thread only.
class MessageComposer {
public:
    virtual ~MessageComposer() = default;

    // Whether the desktop has such a service at all.
    virtual bool isAvailable() const = 0;
    // Whether the service can take these items (texts) into a draft.
    virtual bool canPerform(const QStringList& items) const = 0;
    // Opens the draft to `recipients` (phone numbers or e-mail addresses; none leaves it open) with the items.
    virtual void perform(const QStringList& recipients, const QStringList& items) = 0;

    // This desktop has no compose-message service: never available, performs nothing.
    static std::shared_ptr<MessageComposer> live();
    // The process-wide service: the live one unless replaced.
    static std::shared_ptr<MessageComposer> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<MessageComposer> setCurrent(std::shared_ptr<MessageComposer> composer);
};

} // namespace orvane
