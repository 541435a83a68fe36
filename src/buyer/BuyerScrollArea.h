#pragma once

class QScrollArea;
class QWidget;

namespace orvane {

// A frameless, vertically scrolling area over the screen's own ground: the content keeps the viewport's width
// and its height follows its layout.
QScrollArea* buyerScrollArea(QWidget* content);

} // namespace orvane
