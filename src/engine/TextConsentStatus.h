#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The user's consent to suggestion texts by SMS, as the server keeps it.
struct TextConsentStatus {
    bool offered = false;
    bool consented = false;
    std::optional<QString> phone;
    bool texted_line = false;
    bool opted_out = false;
    std::optional<QString> line;
    std::optional<QString> provider;
    bool active = false;

    bool operator==(const TextConsentStatus&) const = default;

    static json::Decoded<TextConsentStatus> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
