#pragma once

#include "uikit/OVPalette.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace orvane {

// How a panel card looks: a 1-px outline while hovered and, from the button style, a fill over the whole
// card while pressed; both on the same rounded rectangle.
struct MenuCardLook {
    std::optional<OVColor> outline;
    std::optional<OVColor> pressFill;
    qreal radius = 0;
};
MenuCardLook menuCardLook(bool hovering, bool pressed);

// The press feedback of the panel's cards.
struct MenuCardButtonStyle {
    static std::optional<OVColor> pressFill(bool pressed);
    static qreal radius();
};

// One line of a card shrinks down to this share of its font size before it is cut.
inline constexpr qreal kMenuCardMinimumScale = 0.85;
// The font scale at which a line `textWidth` wide fits `available`, never below the minimum.
qreal menuCardTextScale(qreal textWidth, qreal available);

// The larger two-line card of the menu-bar panel (Open Canvas, purchases), as a button: the leading
// view, the title over the subtitle, and the shortcut as a key chip, on a tile.
class MenuCard : public QAbstractButton {
    Q_OBJECT
public:
    MenuCard(const QString& title, const QString& subtitle, const std::optional<QString>& shortcut,
             const std::function<QWidget*()>& leading, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setSubtitle(const QString& subtitle);
    const std::optional<QString>& shortcut() const { return m_shortcut; }
    bool isHovering() const { return m_hovering; }
    MenuCardLook look() const { return menuCardLook(m_hovering, isDown()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class FittedLine;
    class Overlay;

    std::optional<QString> m_shortcut;
    bool m_hovering = false;
    QWidget* m_tile = nullptr;
    FittedLine* m_title = nullptr;
    FittedLine* m_subtitle = nullptr;
    Overlay* m_overlay = nullptr;
};

} // namespace orvane
