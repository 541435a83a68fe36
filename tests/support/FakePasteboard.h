#pragma once

#include "platform/gui/Pasteboard.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace orvane {

// Records every text put on the pasteboard. Install it for a test with FakePasteboard::Installed
// (restores the previous pasteboard when it goes).
class FakePasteboard final : public Pasteboard {
public:
    void setText(const QString& text) override
    {
        std::lock_guard lock(m_mutex);
        m_texts.append(text);
    }

    QStringList texts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

    struct Installed {
        std::shared_ptr<FakePasteboard> fake = std::make_shared<FakePasteboard>();
        std::shared_ptr<Pasteboard> previous = Pasteboard::setCurrent(fake);
        ~Installed() { Pasteboard::setCurrent(previous); }
    };

private:
    mutable std::mutex m_mutex;
    QStringList m_texts;
};

} // namespace orvane
