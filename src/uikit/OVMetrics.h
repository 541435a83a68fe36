#pragma once

#include <QSize>

namespace orvane::OVMetrics {

// Spacing steps and corner radii, in pixels (the design's points).
inline constexpr qreal space4 = 4;
inline constexpr qreal space6 = 6;
inline constexpr qreal space8 = 8;
inline constexpr qreal space10 = 10;
inline constexpr qreal space12 = 12;
inline constexpr qreal space14 = 14;
inline constexpr qreal space16 = 16;
inline constexpr qreal space20 = 20;
inline constexpr qreal space24 = 24;

inline constexpr qreal radius4 = 4;
inline constexpr qreal radius8 = 8;
inline constexpr qreal radius10 = 10;
inline constexpr qreal radius12 = 12;
inline constexpr qreal radius14 = 14;
inline constexpr qreal radius16 = 16;

inline constexpr int toolbarHeight = 48;
inline constexpr int subbarHeight = 56;
inline constexpr int sidePanelWidth = 302;
inline constexpr int drawerWidth = 300;
// The drawer's list is inset this much on each side; its rows have the rest.
inline constexpr int drawerListInset = 8;
inline constexpr int drawerRowWidth = drawerWidth - 2 * drawerListInset;
inline constexpr int pageMaxWidth = 640;
inline constexpr int buyBarWidth = 560;
inline constexpr QSize canvasWindowMinSize{1040, 640};
inline constexpr QSize canvasWindowIdealSize{1280, 780};
inline constexpr int menuPanelWidth = 300;
inline constexpr QSize wizardWindowSize{560, 640};
inline constexpr QSize settingsWindowSize{720, 560};
inline constexpr int settingsSidebarWidth = 190;
inline constexpr int commandPaletteWidth = 520;
inline constexpr int reorderWindowWidth = 400;
inline constexpr QSize buyerWindowIdealSize{1240, 760};
inline constexpr QSize buyerWindowMinSize{900, 600};
inline constexpr int buyerChatWidth = 300;
inline constexpr int buyerWideMinWidth = 1240;
inline constexpr int markWrongColumnWidth = 96;
inline constexpr int markWrongGutter = int(space10);

// The opening size of a window with an ideal size: the ideal size limited to the screen's visible
// frame less 40 in each dimension, and never below the minimum size.
QSize openingWindowSize(QSize ideal, QSize minimum, QSize visibleScreen);

} // namespace orvane::OVMetrics
