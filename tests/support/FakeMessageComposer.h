#pragma once

#include "platform/gui/MessageComposer.h"

#include <QList>

#include <memory>

namespace orvane {

// A compose-message service that is there or not and takes texts or not; records each draft it opened.
// Install it for a test with FakeMessageComposer::Installed (restores the previous one when it goes).
class FakeMessageComposer final : public MessageComposer {
public:
    struct Draft {
        QStringList recipients;
        QStringList items;
        bool operator==(const Draft&) const = default;
    };

    bool available = true;
    bool takesItems = true;
    QList<Draft> drafts;

    bool isAvailable() const override { return available; }
    bool canPerform(const QStringList&) const override { return takesItems; }
    void perform(const QStringList& recipients, const QStringList& items) override
    {
        drafts.append({recipients, items});
    }

    struct Installed {
        std::shared_ptr<FakeMessageComposer> fake = std::make_shared<FakeMessageComposer>();
        std::shared_ptr<MessageComposer> previous = MessageComposer::setCurrent(fake);
        ~Installed() { MessageComposer::setCurrent(previous); }
    };
};

} // namespace orvane
