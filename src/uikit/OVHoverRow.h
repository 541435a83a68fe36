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
    // Lets the content's controls take their own clicks; a click anywhere else still runs the row's action.
    void setContentInteractive(bool interactive);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void hoveringChanged(bool hovering);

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

// Shows `control` only while the pointer is over `row`. While hidden it is not drawn and takes no clicks (a click there
// is the row's), and it keeps its space unless `keepsItsPlace` is false: then the text beside it has the room until the
// pointer comes, so it is cut only while the control is there to need the place.
void showOnlyWhileHovering(OVHoverRow& row, QWidget& control, bool keepsItsPlace = true);

} // namespace orvane
