#pragma once

#include "uikit/OVPalette.h"

#include <QWidget>

#include <optional>

class QTimer;

namespace orvane {

// The indeterminate progress indicator: twelve spokes whose brightness turns while the spinner is shown.
class OVSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRegularSize = 20;
    static constexpr int kSmallSize = 14;

    explicit OVSpinner(int size = kRegularSize, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_size, m_size}; }

    // The spokes' colour; the secondary ink unless set (a spinner on a filled button takes the button's text colour).
    void setColor(const OVColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_step = 0;
    QTimer* m_timer = nullptr;
    std::optional<OVColor> m_color;
};

} // namespace orvane
