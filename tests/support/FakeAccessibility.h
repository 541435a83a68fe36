#pragma once

#include "platform/Accessibility.h"

#include <memory>

namespace orvane {

// Accessibility settings a test sets by hand; a change emits like the desktop's. Install it for a test
// with FakeAccessibility::Installed (restores the previous settings when it goes).
class FakeAccessibility final : public Accessibility {
public:
    bool reduceMotion() const override { return m_reduceMotion; }

    void setReduceMotion(bool on)
    {
        if (on == m_reduceMotion)
            return;
        m_reduceMotion = on;
        emit reduceMotionChanged(on);
    }

    struct Installed {
        std::shared_ptr<FakeAccessibility> fake = std::make_shared<FakeAccessibility>();
        std::shared_ptr<Accessibility> previous = Accessibility::setCurrent(fake);
        ~Installed() { Accessibility::setCurrent(previous); }
    };

private:
    bool m_reduceMotion = false;
};

} // namespace orvane
