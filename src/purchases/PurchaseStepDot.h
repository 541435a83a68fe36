#pragma once

#include "checkout/PurchaseBlockProgress.h"
#include "uikit/OVPalette.h"

#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace orvane {

// What a step dot looks like at one moment.
struct StepDotLook {
    struct Halo {
        qreal opacity = 0;
        qreal lineWidth = 0;
        qreal scale = 1;
        bool operator==(const Halo&) const = default;
    };

    std::optional<OVColor> fill; // none: clear
    OVColor ring;
    std::optional<Halo> halo; // only for an active dot with motion allowed

    bool operator==(const StepDotLook&) const = default;
};

// `phase` runs from 0 (pulse off) to 1 (pulse on), already eased.
StepDotLook stepDotLook(PurchaseBlockProgress::Status status, bool reduceMotion, qreal phase);

// The status dot of one progress line: 9 across, centred in a square wide enough for the halo that pulses around an
// active dot. The pulse starts only when the dot is first shown active with motion allowed, and then repeats.
class PurchaseStepDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 9;
    static constexpr int kSide = 17;
    static constexpr int kPulseMs = 1200;

    explicit PurchaseStepDot(PurchaseBlockProgress::Status status, QWidget* parent = nullptr);

    PurchaseBlockProgress::Status status() const { return m_status; }
    void setStatus(PurchaseBlockProgress::Status status);
    bool isPulsing() const;
    StepDotLook currentLook() const;

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    PurchaseBlockProgress::Status m_status;
    bool m_shownOnce = false;
    QVariantAnimation* m_pulse = nullptr;
};

} // namespace orvane
