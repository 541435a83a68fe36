#include "platform/gui/WindowPlacement.h"

#include "platform/gui/ActivationPolicy.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMargins>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include <algorithm>

namespace orvane {

namespace {

// Closes its window on an Escape that reached the window itself: controls that use Escape (a dialog, an open
// popup, a router that consumed it) never let it get that far.
class EscapeCloses final : public QObject {
public:
    explicit EscapeCloses(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        if (press->key() != Qt::Key_Escape || press->modifiers() != Qt::NoModifier)
            return false;
        m_window->close();
        return true;
    }

private:
    QWidget* m_window;
};

bool isQuitKey(const QEvent* event)
{
    const auto* press = static_cast<const QKeyEvent*>(event);
    return press->key() == Qt::Key_Q && press->modifiers() == Qt::ControlModifier;
}

// Watches the application's key presses for Ctrl+Q. The shortcut check of the key is claimed so that no window's
// own shortcut takes it; the press itself then quits.
class QuitKeys final : public QObject {
public:
    QuitKeys(QObject* owner, std::function<void()> quit)
        : QObject(owner)
        , m_quit(std::move(quit))
    {
        qApp->installEventFilter(this);
    }
    ~QuitKeys() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride && isQuitKey(event)) {
            event->accept();
            return false;
        }
        if (event->type() != QEvent::KeyPress || !isQuitKey(event))
            return false;
        if (m_quit)
            m_quit();
        return true;
    }

private:
    std::function<void()> m_quit;
};

} // namespace

QRect centredFrame(QSize size, const QRect& available)
{
    const QSize fitted = size.boundedTo(available.size());
    return {QPoint(available.x() + (available.width() - fitted.width()) / 2,
                   available.y() + (available.height() - fitted.height()) / 2),
            fitted};
}

QScreen* screenForWindowFrom(const QWidget* origin)
{
    if (origin) {
        if (QScreen* screen = origin->window()->screen())
            return screen;
    }
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QPoint besidePosition(const QWidget* other, QSize size, const QRect& available)
{
    // Far enough that the title bar of the one below still shows.
    constexpr int kStep = 48;
    const QPoint at = other->pos() + QPoint(kStep, kStep);
    return {std::max(available.left(), std::min(at.x(), available.right() + 1 - size.width())),
            std::max(available.top(), std::min(at.y(), available.bottom() + 1 - size.height()))};
}

void placeBeside(QWidget* window, const QWidget* other)
{
    if (QScreen* screen = screenForWindowFrom(other))
        window->move(besidePosition(other, window->size(), screen->availableGeometry()));
}

void placeWindowFrom(QWidget* window, const QWidget* origin)
{
    if (!origin) {
        const QWidget* active = QApplication::activeWindow();
        origin = active && active != window ? active : nullptr;
    }
    QScreen* screen = screenForWindowFrom(origin);
    if (!screen)
        return;
    // A window nobody sized yet takes its layout's size now, so it is that size that gets centred.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    // The window manager's frame is known only once a window is shown: that of the window it comes from
    // stands in for it.
    QMargins frame;
    if (origin && origin->isVisible()) {
        const QRect outer = origin->window()->frameGeometry();
        const QRect inner = origin->window()->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QRect outer = centredFrame(window->size() + frameExtra, screen->availableGeometry());
    if (window->screen() != screen)
        window->setScreen(screen);
    if (outer.size() - frameExtra != window->size())
        window->resize(outer.size() - frameExtra);
    // A window's position is that of its frame.
    window->move(outer.topLeft());
}

void presentWindow(QWidget* window, const QWidget* origin)
{
    if (!window)
        return;
    if (!window->isVisible())
        placeWindowFrom(window, origin);
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    ActivationPolicy::shared().activateIgnoringOtherApps(window);
}

void addCloseKeys(QWidget* window, bool escape)
{
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    close->setContext(Qt::WindowShortcut);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    if (escape)
        new EscapeCloses(window);
}

void addQuitKeys(QObject* owner, std::function<void()> quit)
{
    if (qApp)
        new QuitKeys(owner, std::move(quit));
}

void quitApplication()
{
    QCoreApplication::exit(0);
}

} // namespace orvane
