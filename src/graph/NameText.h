#pragma once

#include <QString>

namespace orvane {

// A person's name as every view shows it: the name as stored (or "Unknown"), after an envelope
// symbol when the name is an e-mail address.
struct NameText {
    bool emailIcon = false;
    QString text;

    bool operator==(const NameText&) const = default;
};

} // namespace orvane
