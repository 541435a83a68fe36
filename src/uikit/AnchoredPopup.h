#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace orvane {

// Where a popup of `size` goes under an anchor whose frame on the screen is `anchor`: its leading edge on the
// anchor's, `gap` below; above the anchor when it does not fit below; moved sideways to stay inside `area`.
QPoint anchoredPopupPosition(const QRect& anchor, const QSize& size, const QRect& area, int gap);

// A popup window that hangs from an anchor widget and closes when the user clicks anywhere else. A click on
// the anchor only closes it (it is not passed on, so it cannot open the popup again). `dismissed` follows
// every closing. It belongs to the anchor's window, so it stays usable while the anchor is disabled.
class AnchoredPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 6;

    explicit AnchoredPopup(QWidget* anchor);

    QWidget* anchor() const { return m_anchor; }
    // Shows it at anchoredPopupPosition() on the anchor's screen.
    void popUp();

signals:
    void dismissed();

protected:
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_anchor;
};

} // namespace orvane
