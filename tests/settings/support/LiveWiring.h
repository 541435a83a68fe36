#pragma once

// A card's live calls over a fake network (what goes on the wire, answered by the test), and reaching a control
// on a scrolled settings page.

#include "session/HookedClientFixture.h"

#include "FakePipeline.h"

#include <QApplication>
#include <QScrollArea>

#include <memory>

namespace orvane::testing {

class LiveWiringFixture : public HookedClientFixture {
protected:
    std::unique_ptr<FakePipeline> net;

    void SetUp() override
    {
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);
    }
};

// Scrolls the page so that `widget` is on screen, where a click can reach it.
inline void scrollIntoView(QWidget* widget)
{
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(widget, 0, 40);
            QApplication::processEvents();
            return;
        }
    }
}

} // namespace orvane::testing
