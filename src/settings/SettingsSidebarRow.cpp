/*
 * Paints one sidebar row and describes it to assistive technology. Selection, hover and appearance
 * feed sidebarRowLook(), whose result gives the fill, the colours and the title's weight, so
 * measuring and painting work from the same look. A click or an accessible press runs only the
 * action given at construction; the row does not select itself, so its owner must call
 * setSelected(). Hover and keyboard focus are kept as flags by the event handlers, which then ask
 * for a repaint.
 */
#include "settings/SettingsSidebarRow.h"

#include "uikit/AppAppearance.h"
#include "uikit/OVPaint.h"
#include "uikit/SymbolImage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>

namespace orvane {

namespace {

// Assistive technology sees a button that reports whether its page is the selected one.
class SidebarRowAccessible final : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(SettingsSidebarRow* row)
        : QAccessibleWidget(row, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->isSelected();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return SettingsPages::title(row()->page());
        return QAccessibleWidget::text(t);
    }

    // Replaces the base class's list, so press is the one action on offer; doAction() ignores
    // other names.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            row()->click();
    }

private:
    SettingsSidebarRow* row() const { return static_cast<SettingsSidebarRow*>(widget()); }
};

QAccessibleInterface* sidebarRowAccessible(const QString& className, QObject* object)
{
    // Qt asks with each class name up the object's inheritance chain; a null answer lets it go on
    // to other factories.
    if (className == QLatin1String(SettingsSidebarRow::staticMetaObject.className()))
        return new SidebarRowAccessible(static_cast<SettingsSidebarRow*>(object));
    return nullptr;
}

} // namespace

SidebarRowLook sidebarRowLook(bool selected, bool hovered, Appearance appearance)
{
    SidebarRowLook look;
    if (selected)
        look.fill = OVPalette::sidebarSelectedFill().resolve(appearance);
    else if (hovered)
        look.fill = OVPalette::pressedFill().resolve(appearance);
    // Hover touches the fill alone: colour and weight follow selection, so moving the pointer does
    // not change the row's size.
    look.textColor = (selected ? OVPalette::ink() : OVPalette::inkSecondary()).resolve(appearance);
    look.titleWeight = selected ? FontWeight::medium : FontWeight::regular;
    return look;
}

SettingsSidebarRow::SettingsSidebarRow(SettingsPage page, bool selected, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_page(page)
    , m_selected(selected)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&sidebarRowAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setText(SettingsPages::title(page));
    setAccessibleName(SettingsPages::title(page));
    setCursor(Qt::ArrowCursor);
    // Reached by keyboard only, so clicking a row does not take focus from elsewhere.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    // Colours are resolved at each paint, so a repaint is enough to follow a new appearance.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void SettingsSidebarRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The title's weight changes with selection, and with it the text's width and the size hint.
    updateGeometry();
    update();
    QAccessible::State changed;
    // Marks which flag changed, not its new value; that is read from state(), so m_selected must
    // already be set.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

SidebarRowLook SettingsSidebarRow::currentLook() const
{
    return sidebarRowLook(m_selected, m_hovering, currentAppearance());
}

QFont SettingsSidebarRow::titleFont() const
{
    return OVFonts::sans(13, currentLook().titleWeight);
}

QSize SettingsSidebarRow::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    // With a font height of 16 and a title 60 wide, the height is 16 + 12 = 28 and the width 20 +
    // 18 + 8 + 60 = 106.
    const int height = qMax(metrics.height(), kSymbolSize) + 2 * kPaddingV;
    const int width = 2 * kPaddingH + kSymbolColumn + kSpacing + metrics.horizontalAdvance(text());
    return {width, height};
}

void SettingsSidebarRow::paintEvent(QPaintEvent*)
{
    const SidebarRowLook look = currentLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (look.fill)
        paintShape(p, bounds, kRadius, look.fill, std::nullopt);

    const qreal dpr = devicePixelRatioF();
    const QPixmap symbol = symbolPixmap(SettingsPages::symbol(m_page), look.textColor, kSymbolSize, dpr);
    // (18 - 13) / 2.0 is 2.5, so the symbol starts at 12.5; integer division would put it at 12,
    // off centre.
    const qreal symbolX = kPaddingH + (kSymbolColumn - kSymbolSize) / 2.0;
    const qreal symbolY = (height() - kSymbolSize) / 2.0;
    if (!symbol.isNull())
        p.drawPixmap(QPointF(symbolX, symbolY), symbol);

    p.setFont(titleFont());
    p.setPen(look.textColor);
    // Starts at 10 + 18 + 8 = 36; in a row 200 wide it is 154 wide and ends at 190, leaving the
    // right padding.
    const QRectF textRect(kPaddingH + kSymbolColumn + kSpacing, 0, width() - (kPaddingH * 2 + kSymbolColumn + kSpacing),
                          height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (m_keyboardFocus)
        paintFocusRing(p, bounds, kRadius);
}

void SettingsSidebarRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void SettingsSidebarRow::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    update();
}

void SettingsSidebarRow::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    m_keyboardFocus = false;
    update();
}

void SettingsSidebarRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

} // namespace orvane
