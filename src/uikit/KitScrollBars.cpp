/*
 * Styles the scroll bars of an area through a helper object that lives as a child of that area.
 * The helper watches hover events and value changes, reduces them to one shown-or-not answer, and
 * rewrites the bars' style sheet when that answer or the appearance changes. The free functions
 * find the helper again by searching the area's children, so no separate registry is kept.
 */
#include "uikit/KitScrollBars.h"

#include "uikit/AppAppearance.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace orvane {

namespace {

constexpr int kBarThickness = 8;
constexpr int kShownAfterScrollMs = 900;

QString barStyleSheet(bool shown)
{
    // At rest the handle is only made transparent. The bar keeps its 8 pixels, so showing the
    // handle does not shift the content.
    const QColor handle = shown ? withOpacity(OVPalette::inkFaint().color(), 0.7) : QColor(Qt::transparent);
    return QStringLiteral(
               "QScrollBar { background: transparent; border: none; margin: 0; }"
               "QScrollBar:vertical { width: %1px; }"
               "QScrollBar:horizontal { height: %1px; }"
               "QScrollBar::handle { background: %2; border-radius: 3px; }"
               "QScrollBar::handle:vertical { min-height: 24px; margin: 2px 2px 2px 0; }"
               "QScrollBar::handle:horizontal { min-width: 24px; margin: 0 2px 2px 2px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(kBarThickness)
        .arg(handle.name(QColor::HexArgb));
}

// Keeps one area's bars in the kit's look and shows their handles while the content moves or the pointer is over.
class ScrollBarLook : public QObject {
public:
    // The area is the parent, which ties the helper's lifetime to it and is also how lookOf()
    // finds it.
    ScrollBarLook(QAbstractScrollArea* area, ScrollBarShowing showing)
        : QObject(area)
        , m_area(area)
        , m_always(showing == ScrollBarShowing::always)
    {
        m_settle.setSingleShot(true);
        m_settle.setInterval(kShownAfterScrollMs);
        connect(&m_settle, &QTimer::timeout, this, [this] {
            m_scrolling = false;
            restyle();
        });
        area->installEventFilter(this);
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            bar->installEventFilter(this);
            connect(bar, &QScrollBar::valueChanged, this, [this] {
                m_scrolling = true;
                // Starting a running timer restarts it, so the handle goes 900 ms after the last
                // movement, not the first.
                m_settle.start();
                restyle();
            });
        }
        // Forced, because the sheet holds a fixed colour value: a new appearance needs a new sheet
        // even though shown() has not changed.
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, [this] { restyle(true); });
        // Also forced: m_styledShown starts false, which equals the resting state, so an ordinary
        // restyle() would return without setting a sheet.
        restyle(true);
    }

    bool shown() const { return m_always || m_hovered || m_scrolling; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            // All three widgets are asked, since a pointer passing from the content to a bar
            // leaves one while it enters another.
            m_hovered = m_area->underMouse() || m_area->verticalScrollBar()->underMouse()
                        || m_area->horizontalScrollBar()->underMouse();
            restyle();
        }
        // The filter only observes; returning false lets the event reach its widget.
        return false;
    }

private:
    void restyle(bool force = false)
    {
        const bool now = shown();
        if (!force && now == m_styledShown)
            return;
        m_styledShown = now;
        const QString sheet = barStyleSheet(now);
        m_area->verticalScrollBar()->setStyleSheet(sheet);
        m_area->horizontalScrollBar()->setStyleSheet(sheet);
    }

    QAbstractScrollArea* m_area;
    bool m_always;
    bool m_hovered = false;
    bool m_scrolling = false;
    bool m_styledShown = false;
    QTimer m_settle;
};

} // namespace

namespace {

ScrollBarLook* lookOf(const QAbstractScrollArea* area)
{
    for (QObject* child : area->children()) {
        // ScrollBarLook has no Q_OBJECT macro, so dynamic_cast is used where qobject_cast would
        // not work.
        if (auto* look = dynamic_cast<ScrollBarLook*>(child))
            return look;
    }
    return nullptr;
}

} // namespace

void styleScrollBars(QAbstractScrollArea* area, ScrollBarShowing showing)
{
    // A second call for the same area changes nothing: the first helper stays, with the showing it
    // was given.
    if (!lookOf(area))
        new ScrollBarLook(area, showing);
}

bool scrollBarsShown(const QAbstractScrollArea* area)
{
    const ScrollBarLook* look = lookOf(area);
    return look && look->shown();
}

void setClearContent(QScrollArea* area, QWidget* content)
{
    // setWidget() takes ownership of the content and deletes the widget it replaces. It has to run
    // before the fill is switched off.
    area->setWidget(content);
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
}

} // namespace orvane
