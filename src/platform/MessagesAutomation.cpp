#include "platform/MessagesAutomation.h"

#include "platform/Replaceable.h"

namespace orvane {

namespace {

class UnavailableMessagesAutomation final : public MessagesAutomation {
public:
    bool available() const override { return false; }
    std::optional<QString> scriptRunnerPath() const override { return std::nullopt; }
};

Replaceable<MessagesAutomation>& installedMessagesAutomation()
{
    static Replaceable<MessagesAutomation> automation(&MessagesAutomation::live);
    return automation;
}

} // namespace

std::shared_ptr<MessagesAutomation> MessagesAutomation::live()
{
    static const std::shared_ptr<MessagesAutomation> unavailable = std::make_shared<UnavailableMessagesAutomation>();
    return unavailable;
}

std::shared_ptr<MessagesAutomation> MessagesAutomation::current()
{
    return installedMessagesAutomation().get();
}

std::shared_ptr<MessagesAutomation> MessagesAutomation::setCurrent(std::shared_ptr<MessagesAutomation> automation)
{
    return installedMessagesAutomation().replace(std::move(automation));
}

} // namespace orvane
