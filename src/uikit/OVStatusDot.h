#pragma once

#include "uikit/OVPalette.h"

#include <QWidget>

namespace orvane {

// `live` when live, `inkFaint` otherwise.
const OVColor& statusDotColor(bool live);

// A round status dot.
class OVStatusDot : public QWidget {
    Q_OBJECT
public:
    OVStatusDot(bool live, qreal size, QWidget* parent = nullptr);

    bool isLive() const { return m_live; }
    void setLive(bool live);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_live;
    qreal m_size;
};

} // namespace orvane
