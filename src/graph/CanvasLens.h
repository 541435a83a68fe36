#pragma once

#include <QString>

#include <array>
#include <optional>

namespace orvane {

// The lenses of the rings, in the order of their pills. The raw value is also
// the lens's identity.
enum class CanvasLens { now, fading, quiet };

inline constexpr std::array<CanvasLens, 3> kAllCanvasLenses{CanvasLens::now, CanvasLens::fading, CanvasLens::quiet};

QString rawValue(CanvasLens lens);
// Exactly "now", "fading" or "quiet"; anything else (other case included) is no
// lens.
std::optional<CanvasLens> canvasLensFromRawValue(const QString& raw);

} // namespace orvane
