#pragma once

#include <QString>

class QLabel;

namespace orvane {

// A person's name as every view shows it: the name as stored (or "Unknown"), after an envelope
// symbol when the name is an e-mail address.
struct NameText {
    bool emailIcon = false;
    QString text;

    bool operator==(const NameText&) const = default;
};

// Shows `name` in `label`, the text literally (markup in a name is shown, never read). With the
// symbol the label holds rich text and keeps the symbol in its text colour and size as they change;
// its accessible name reads the symbol as "email address". GUI thread only.
void showNameText(QLabel& label, const NameText& name);

} // namespace orvane
