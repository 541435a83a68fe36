#include "platform/gui/MessageComposer.h"

#include "platform/Replaceable.h"

namespace orvane {

namespace {

class UnavailableMessageComposer final : public MessageComposer {
public:
    bool isAvailable() const override { return false; }
    bool canPerform(const QStringList&) const override { return false; }
    void perform(const QStringList&, const QStringList&) override {}
};

Replaceable<MessageComposer>& installedMessageComposer()
{
    static Replaceable<MessageComposer> composer(&MessageComposer::live);
    return composer;
}

} // namespace

std::shared_ptr<MessageComposer> MessageComposer::live()
{
    static const std::shared_ptr<MessageComposer> unavailable = std::make_shared<UnavailableMessageComposer>();
    return unavailable;
}

std::shared_ptr<MessageComposer> MessageComposer::current()
{
    return installedMessageComposer().get();
}

std::shared_ptr<MessageComposer> MessageComposer::setCurrent(std::shared_ptr<MessageComposer> composer)
{
    return installedMessageComposer().replace(std::move(composer));
}

} // namespace orvane
