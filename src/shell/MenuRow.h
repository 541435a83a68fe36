#pragma once

#include "uikit/OVPalette.h"

#include <QAbstractButton>

#include <optional>

class QLabel;

namespace orvane {

// How a panel row looks: a rounded fill while the pointer is over it.
struct MenuRowLook {
    std::optional<OVColor> fill;
    qreal radius = 0;
};
MenuRowLook menuRowLook(bool hovering);

// A text row of the menu-bar panel (Restart to Update, Settings, Quit): the title at the leading edge,
// the optional shortcut text at the trailing edge; the whole padded row is the hit area.
class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(const QString& title, const std::optional<QString>& shortcut, QWidget* parent = nullptr);

    QString title() const { return text(); }
    const std::optional<QString>& shortcut() const { return m_shortcut; }
    bool isHovering() const { return m_hovering; }
    MenuRowLook look() const { return menuRowLook(m_hovering); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<QString> m_shortcut;
    bool m_hovering = false;
};

} // namespace orvane
