#pragma once

#include "settings/SettingsPage.h"
#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace orvane {

// Everything a sidebar row looks like in one state.
struct SidebarRowLook {
    std::optional<QColor> fill;
    QColor textColor; // the symbol's and the title's
    FontWeight titleWeight = FontWeight::regular;
};

// The selected fill wins over the hover fill; an idle row has none.
SidebarRowLook sidebarRowLook(bool selected, bool hovered, Appearance appearance);

// One page's row in the settings sidebar: symbol and title, painted; the whole padded rectangle
// is the hit area. Its accessible state says whether it is the selected page.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSymbolSize = 13;
    static constexpr int kSymbolColumn = 18;
    static constexpr int kSpacing = 8;
    static constexpr int kPaddingH = 10;
    static constexpr int kPaddingV = 6;
    static constexpr qreal kRadius = 8;

    SettingsSidebarRow(SettingsPage page, bool selected, std::function<void()> action, QWidget* parent = nullptr);

    SettingsPage page() const { return m_page; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    SidebarRowLook currentLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QFont titleFont() const;

    SettingsPage m_page;
    bool m_selected;
    bool m_hovering = false;
    bool m_keyboardFocus = false;
};

} // namespace orvane
