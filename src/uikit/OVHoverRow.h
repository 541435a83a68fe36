#pragma once

#include "uikit/OVPalette.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace orvane {

// Selection wins over hover; neither gives no fill.
std::optional<OVColor> hoverRowFill(bool selected, bool hovering);

// A full-width clickable row: the content padded 10 × 8 on a rounded fill for hover and selection.
class OVHoverRow : public QAbstractButton {
    Q_OBJECT
public:
    OVHoverRow(bool selected, std::function<void()> action, QWidget* content, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    QWidget* content() const { return m_content; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_selected;
    bool m_hovering = false;
    bool m_keyboardFocus = false;
    std::function<void()> m_action;
    QWidget* m_content;
};

} // namespace orvane
