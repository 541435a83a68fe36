#pragma once

// The purchase sheet's text rules: channel names, prices, confidence levels and the status pill. All pure.

#include <QString>

#include <optional>

namespace orvane {

class OVColor;

// The named colours the sheet's texts are drawn in; `sheetColor` resolves them.
enum class SheetColor { primary, secondary, accent, blue, green, orange, purple, red };

const OVColor& sheetColor(SheetColor role);

// "Text" (a texted ask), "WhatsApp", "Gmail" by their lower-cased identifiers; any other identifier as received with
// its first character upper-cased; none for an empty one.
std::optional<QString> channelDisplayName(const QString& identifier);

// "$12.50" for USD in any case; "GBP 12.50" for another code; the bare "12.50" for an empty code. Always a point and
// two decimals, whatever the locale. The caller names the currency by the sheet's one rule (sheetPriceCurrency): a
// price that names none is never taken for dollars here.
QString formattedPrice(double amount, const QString& currency);

struct ConfidenceLevel {
    QString word;
    SheetColor color = SheetColor::secondary;
    bool operator==(const ConfidenceLevel&) const = default;
};

// "High" from 0.75, "Medium" from 0.55, "Low" above 0, else (and for NaN) "Unknown".
ConfidenceLevel confidenceLevel(double confidence);

struct SheetPillLook {
    QString text;
    SheetColor color = SheetColor::secondary;
    bool operator==(const SheetPillLook&) const = default;
};

// "Ready" in green for exactly "ready", else "Paused" in orange.
SheetPillLook statusPill(const QString& status);

} // namespace orvane
