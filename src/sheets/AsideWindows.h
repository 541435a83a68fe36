#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace orvane {

// The windows a sheet controller has set aside, each still showing the purchase the user was in the middle of when
// another came, with what keeps its model alive. They stay until the user closes them.
template <class Window, class Model>
class AsideWindows {
public:
    struct Aside {
        std::unique_ptr<Window> window;
        Model model;
    };

    // From now on the model's own close (its Dismiss, a finished purchase) closes the window set aside.
    void add(std::unique_ptr<Window> window, Model model)
    {
        const QPointer<Window> shown(window.get());
        model->setOnClose([shown] {
            if (shown)
                shown->close();
        });
        m_asides.push_back({std::move(window), std::move(model)});
    }

    // The ones still open, oldest first.
    QList<QWidget*> open() const
    {
        QList<QWidget*> windows;
        for (const Aside& aside : m_asides) {
            if (aside.window && aside.window->isVisible())
                windows.append(aside.window.get());
        }
        return windows;
    }

    // Lets go of the ones the user has closed, once the event loop is back: the closing may have come from one of
    // their own buttons.
    void releaseClosed()
    {
        std::erase_if(m_asides, [](Aside& aside) {
            if (aside.window && aside.window->isVisible())
                return false;
            if (aside.window)
                aside.window.release()->deleteLater();
            return true;
        });
    }

    // After the application has gone its windows can no longer be deleted.
    void abandon()
    {
        for (Aside& aside : m_asides)
            (void)aside.window.release();
    }

    bool empty() const { return m_asides.empty(); }
    const std::vector<Aside>& all() const { return m_asides; }

private:
    std::vector<Aside> m_asides;
};

} // namespace orvane
