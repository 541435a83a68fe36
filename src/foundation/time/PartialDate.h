#pragma once

#include <QString>

#include <optional>

namespace orvane {

// A date as precise as it was said: "2024", "2024-03" or "2024-03-05". No calendar check.
struct PartialDate {
    int year = 0;
    std::optional<int> month; // 1 to 12
    std::optional<int> day;   // 1 to 31, only with a month

    // Segments between "-" (empty ones dropped) of ASCII digits only; anything else reads nothing.
    static std::optional<PartialDate> parse(const QString& text);

    // "2024", "Mar 2024", "Mar 5, 2024".
    QString text() const;
    // "Mar 5–7, 2024" within one month, else "Mar 5, 2024 – Apr 2, 2024"; one date when they agree.
    static QString rangeText(const PartialDate& from, const std::optional<PartialDate>& to);

    bool operator==(const PartialDate&) const = default;
};

} // namespace orvane
