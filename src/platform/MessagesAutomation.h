#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace orvane {

// Sending texts from the user's own Messages account, through the system's script runner.
class MessagesAutomation {
public:
    virtual ~MessagesAutomation() = default;

    // Whether this system can send texts through Messages at all.
    virtual bool available() const = 0;
    // The script runner that drives Messages; absent where there is none.
    virtual std::optional<QString> scriptRunnerPath() const = 0;

    // This desktop has no Messages: not available, no runner.
    static std::shared_ptr<MessagesAutomation> live();
    // The process-wide layer: the live one unless replaced.
    static std::shared_ptr<MessagesAutomation> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<MessagesAutomation> setCurrent(std::shared_ptr<MessagesAutomation> automation);
};

} // namespace orvane
